#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Yields page i (from 0) of the fax image as the server receives it, a single-page fax TIFF,
// or throws VelquinError saying why it could not be made. Called on the event loop's thread, one
// page at a time, as the transfer needs it.
using PageProvider = std::function<QByteArray(int page)>;

// Page `page` (from 0) of the fax image file as the server receives it, a one-page fax TIFF:
// extracted into a new, uniquely named temporary file ("tmp" prefix, in the user's temporary
// folder), read into memory, and the file removed again, also when something failed. Throws
// VelquinError naming the file and the reason when it cannot.
QByteArray ReadFaxPage(const QString &imageFile, int page);

// The pages of the fax image file for the submission client, read one at a time as it sends.
PageProvider FaxImagePages(const QString &imageFile);
