#pragma once

#include <QString>
#include <QStringView>

// A fax's correlation key: 32 upper-case hexadecimal digits from a new GUID. It names the
// fax's files in the temp folder, identifies it to the server and keys its register row.
QString NewCorrelationId();

// True for exactly 32 hexadecimal digits. A key read from a file or the network is checked with
// this before it becomes part of a path.
bool isCorrelationKey(QStringView text);
