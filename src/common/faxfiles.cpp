/*
 * Builds and uses the paths of one fax's files in the temp folder. tempFile joins dataDir,
 * "temp/", the key and an extension only when the key passes isCorrelationKey. checkedPath turns a
 * refused key into a VelquinError for the functions that must have a path. Files are written
 * through a QSaveFile opened by PrivateFile, so the target changes only on commit. The image copy
 * reads its source through a RegularFile descriptor, so a pipe or a device in its place is
 * refused.
 */
#include "faxfiles.h"

#include "common/correlation.h"
#include "common/privatefile.h"
#include "common/savefile.h"
#include "common/textutil.h"
#include "common/velquinerror.h"
#include "platform/codepage.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QSaveFile>

namespace {

std::optional<QString> tempFile(const QString &dataDir, QStringView correlation,
                                QStringView extension)
{
    if (!isCorrelationKey(correlation))
        return std::nullopt;
    // No separator is added here: dataDir must already end in one, giving "<data>/temp/<key>.TIF".
    return dataDir + QStringLiteral("temp/") + correlation + extension;
}

QString checkedPath(std::optional<QString> path, QStringView correlation)
{
    if (!path)
        throw VelquinError(QStringLiteral("The fax's key \"%1\" is not valid.").arg(correlation));
    return *std::move(path);
}

} // namespace

std::optional<QString> faxImagePath(const QString &dataDir, QStringView correlation)
{
    return tempFile(dataDir, correlation, u".TIF");
}

std::optional<QString> coverNotePath(const QString &dataDir, QStringView correlation)
{
    return tempFile(dataDir, correlation, u".cvp");
}

std::optional<QString> coverImagePath(const QString &dataDir, QStringView correlation)
{
    return tempFile(dataDir, correlation, u".cover.TIF");
}

QString copyFaxImage(const QString &dataDir, QStringView fromKey, QStringView toKey)
{
    // Both keys are checked before any file is removed or opened, so an invalid key touches
    // nothing.
    const QString source = checkedPath(faxImagePath(dataDir, fromKey), fromKey);
    const QString copy = checkedPath(faxImagePath(dataDir, toKey), toKey);
    QFile::remove(copy);
    RegularFile checked;
    QFile image;
    // The reason comes from RegularFile when its check fails, otherwise from QFile when it cannot
    // use the descriptor. DontCloseHandle leaves the descriptor to checked.
    if (!checked.open(source, RegularFile::FinalLink::Follow) ||
        !image.open(checked.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw VelquinError(
            QStringLiteral("Cannot copy the fax image %1: the file %2")
                .arg(source, checked.isOpen() ? image.errorString() : checked.reason()));
    QSaveFile target(copy);
    bool ok = PrivateFile::openForWriting(target);
    // Copies in pieces of 1 MiB. An empty read before the end counts as a failure, so a read error
    // ends the loop instead of spinning.
    while (ok && !image.atEnd()) {
        const QByteArray chunk = image.read(qint64(1) << 20);
        ok = !chunk.isEmpty() && SaveFile::write(target, chunk);
    }
    // The message names the image's read error when there was one, otherwise the save file's.
    if (!ok || !SaveFile::commit(target))
        throw VelquinError(QStringLiteral("Cannot copy the fax image %1: %2")
                               .arg(source, image.error() != QFileDevice::NoError
                                                ? image.errorString()
                                                : SaveFile::errorString(target)));
    return copy;
}

void writeCoverNote(const QString &dataDir, QStringView correlation, const QStringList &lines)
{
    const QString fileName = checkedPath(coverNotePath(dataDir, correlation), correlation);
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    // The blank line comes after the last CR LF, so the lines "a" and "b" give "a\r\nb\r\n
    // \r\n", and an empty list gives only the blank line.
    text += QStringLiteral("    \r\n");
    // Converted to the 8-bit code page that start-up chose.
    const QByteArray bytes = CodePage::fromUnicode(text);
    QSaveFile file(fileName);
    if (!PrivateFile::openForWriting(file) || !SaveFile::write(file, bytes) ||
        !SaveFile::commit(file))
        throw VelquinError(QStringLiteral("Cannot create file \"%1\". %2")
                               .arg(fileName, SaveFile::errorString(file)));
}

void writeCoverImage(const QString &dataDir, QStringView correlation, const QByteArray &fax)
{
    const QString fileName = checkedPath(coverImagePath(dataDir, correlation), correlation);
    QSaveFile file(fileName);
    if (!PrivateFile::openForWriting(file) || !SaveFile::write(file, fax) ||
        !SaveFile::commit(file))
        throw VelquinError(QStringLiteral("Cannot create file \"%1\". %2")
                               .arg(fileName, SaveFile::errorString(file)));
}

QStringList readCoverNote(const QString &dataDir, QStringView correlation)
{
    return readTextFileLines(checkedPath(coverNotePath(dataDir, correlation), correlation));
}

QStringList keptCoverNote(const QString &dataDir, QStringView correlation)
{
    const std::optional<QString> path = coverNotePath(dataDir, correlation);
    // Unlike readCoverNote, an invalid key gives no lines instead of a VelquinError.
    return path && QFile::exists(*path) ? readTextFileLines(*path) : QStringList();
}
