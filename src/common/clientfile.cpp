/*
 * Reads client files through RegularFile, following a final symbolic link and capping the read at
 * maxSize bytes. read reports a missing file or a failure reason without throwing. readIfExists
 * and readExisting turn that report into an optional or a VelquinError. openDevice opens a QFile
 * on the checked file's descriptor.
 */
#include "clientfile.h"

#include "common/velquinerror.h"

#include <QFile>

namespace ClientFile {

Contents read(const QString &fileName, qint64 maxSize)
{
    RegularFile file;
    Contents contents;
    if (!file.open(fileName, RegularFile::FinalLink::Follow)) {
        // bytes stays empty here, so callers see a failure. missing tells a file that is not there
        // apart from one that cannot be opened.
        contents.missing = file.isMissing();
        contents.reason = file.reason();
        return contents;
    }
    contents.bytes = file.readAll(maxSize);
    // When readAll yields no bytes, its reason is kept for the error message.
    if (!contents.bytes)
        contents.reason = file.reason();
    return contents;
}

namespace {

QByteArray bytesOrThrow(const QString &fileName, Contents contents)
{
    if (!contents.bytes)
        throw VelquinError(
            QStringLiteral("Cannot open file \"%1\". The file %2.").arg(fileName, contents.reason));
    return *std::move(contents.bytes);
}

} // namespace

std::optional<QByteArray> readIfExists(const QString &fileName, qint64 maxSize)
{
    Contents contents = read(fileName, maxSize);
    // Only a missing file yields nullopt; every other failure still throws.
    if (contents.missing)
        return std::nullopt;
    return bytesOrThrow(fileName, std::move(contents));
}

QByteArray readExisting(const QString &fileName, qint64 maxSize)
{
    return bytesOrThrow(fileName, read(fileName, maxSize));
}

void openDevice(const QString &fileName, RegularFile &checked, QFile &device)
{
    if (!checked.open(fileName, RegularFile::FinalLink::Follow))
        throw VelquinError(u"Cannot open '" + fileName + u"': the file " + checked.reason());
    // With DontCloseHandle, the descriptor stays owned by checked, so checked must stay open while
    // device is used.
    if (!device.open(checked.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        throw VelquinError(u"Cannot open '" + fileName + u"': " + device.errorString());
}

} // namespace ClientFile
