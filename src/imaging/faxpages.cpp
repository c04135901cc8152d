/*
 * Supplies the transfer with fax pages one call at a time: each call extracts one page of the
 * image file into a fresh temporary file, reads it whole into memory and leaves the file to be
 * deleted when the temporary file object goes.
 */
#include "faxpages.h"

#include "common/clientfile.h"
#include "common/velquinerror.h"
#include "imaging/imgconv.h"

#include <QDir>
#include <QTemporaryFile>

#include <new>

QByteArray ReadFaxPage(const QString &imageFile, int page)
{
    // The temporary file object removes the file when it goes, whatever happened in between.
    QTemporaryFile temp(QDir::tempPath() + u"/tmpXXXXXX");
    if (!temp.open())
        throw VelquinError(
            QStringLiteral("Cannot create a temporary file in %1: %2")
                .arg(QDir::toNativeSeparators(QDir::tempPath()), temp.errorString()));
    // Only the unique name is kept and the handle is closed so the extraction can write the file
    // by path; the object still removes the file when the function returns or throws.
    const QString path = temp.fileName();
    temp.close();
    try {
        ExtractTiffPage(imageFile, path, page);
        ClientFile::Contents contents = ClientFile::read(path);
        if (!contents.bytes)
            throw VelquinError(QStringLiteral("Cannot read %1: the file %2")
                                   .arg(QDir::toNativeSeparators(path), contents.reason));
        return *std::move(contents.bytes);
    } catch (const std::bad_alloc &) {
        // The page the transfer could not read, where it is known.
        throw VelquinError(QStringLiteral("Not enough memory to read page %1 of %2")
                               .arg(page + 1)
                               .arg(QDir::toNativeSeparators(imageFile)));
    }
}

PageProvider FaxImagePages(const QString &imageFile)
{
    return [imageFile](int page) { return ReadFaxPage(imageFile, page); };
}
