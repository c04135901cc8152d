#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// The files of one fax in the data folder's "temp" folder, named by its correlation key. A
// register row or a list item may hold any text in its correlation, so a key that is not 32
// hexadecimal digits gives no path at all. dataDir ends in a separator (Folders::DataDir()).
std::optional<QString> faxImagePath(const QString &dataDir, QStringView correlation);
std::optional<QString> coverNotePath(const QString &dataDir, QStringView correlation);
// The cover page as it went out, a one-page fax TIFF: the fax image holds only the document.
std::optional<QString> coverImagePath(const QString &dataDir, QStringView correlation);

// The functions below throw VelquinError with a message naming the file and why; a key that is
// not a correlation key is refused before any file is touched.

// Copies the fax image of fromKey to the image of toKey, replacing a file already there, and
// returns the copy's path. A fax sent again gets its own image, so deleting one row's files
// never takes another's.
QString copyFaxImage(const QString &dataDir, QStringView fromKey, QStringView toKey);

// The cover note sent with a fax, kept for sending it again: each line followed by CR LF, in the
// ANSI code page, and after them a line of four blanks that marks the note's end. The file is
// replaced whole or not at all.
void writeCoverNote(const QString &dataDir, QStringView correlation, const QStringList &lines);
// The cover page of a fax as it went out (a fax TIFF), kept for the fax's transmission report.
// The file is replaced whole or not at all.
void writeCoverImage(const QString &dataDir, QStringView correlation, const QByteArray &fax);
// The lines of a kept cover note as written, the closing line of blanks included.
QStringList readCoverNote(const QString &dataDir, QStringView correlation);
// The same, but no lines for a fax that has no note file: one sent without a cover page, or
// whose submission failed before the note was written. A key that is no key has no note.
QStringList keptCoverNote(const QString &dataDir, QStringView correlation);
