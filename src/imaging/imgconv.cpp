#include "imgconv.h"

#include "common/clientfile.h"
#include "common/exceptionreport.h"
#include "common/privatefile.h"
#include "common/velquinerror.h"
#include "imaging/faxconvert.h"
#include "imaging/tiffpages.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <exception>
#include <limits>
#include <new>

namespace {

QString quoted(const QString &path)
{
    return u'\'' + path + u'\'';
}

// Every failed conversion ends here: its error becomes the result, so no ordinary error leaves
// a conversion routine. This is the one place that reports a failed conversion, with an
// exception report written here, on the thread that converted, while the stack of its throw is
// still the one recorded.
template <typename Work> FaxConversionResult guardedConversion(Work &&work)
{
    FaxConversionResult result;
    try {
        result.pageCount = work();
        result.ok = true;
    } catch (const VelquinError &error) {
        WriteExceptionReport(error, QString());
        result.errorString = error.Message();
    } catch (const std::bad_alloc &error) {
        WriteExceptionReport(error, QString());
        result.errorString = QStringLiteral("Not enough memory to convert the image");
    } catch (const std::exception &error) {
        WriteExceptionReport(error, QString());
        result.errorString = QString::fromLocal8Bit(error.what());
    }
    return result;
}

// Replaces the file at path with the contents of work, atomically. A fax image is a private
// document: only its owner may read it.
void publish(QIODevice &work, const QString &path)
{
    QSaveFile target(path);
    bool ok = PrivateFile::openForWriting(target) && work.seek(0);
    while (ok && !work.atEnd()) {
        const QByteArray chunk = work.read(qint64(1) << 20);
        ok = !chunk.isEmpty() && target.write(chunk) == chunk.size();
    }
    if (!ok || !target.commit())
        throw VelquinError(u"Cannot write " + quoted(path) + u": " + target.errorString());
}

// The pages of two documents, one after the other.
class JoinedDocument : public ImageDocument
{
public:
    JoinedDocument(std::unique_ptr<ImageDocument> first, std::unique_ptr<ImageDocument> second)
        : fFirst(std::move(first)), fSecond(std::move(second))
    {
        // Beyond what an int counts is beyond what a fax can carry too: the conversion refuses it.
        fPageCount = int(std::min<qint64>(qint64(fFirst->PageCount()) + fSecond->PageCount(),
                                          std::numeric_limits<int>::max()));
    }

    std::unique_ptr<PageReader> nextPage() override
    {
        return fTaken++ < fFirst->PageCount() ? fFirst->nextPage() : fSecond->nextPage();
    }

    bool IndependentPages() const override
    {
        return fFirst->IndependentPages() && fSecond->IndependentPages();
    }

private:
    std::unique_ptr<ImageDocument> fFirst;
    std::unique_ptr<ImageDocument> fSecond;
    qint64 fTaken = 0;
};

} // namespace

FaxConversionResult ConvertFileToFaxResult(const QString &sourcePath, const QString &targetPath)
{
    RegularFile checked;
    QFile source;
    const FaxConversionResult opened = guardedConversion([&] {
        ClientFile::OpenDevice(sourcePath, checked, source);
        return 0;
    });
    if (!opened.ok)
        return opened;
    return ConvertDeviceToFaxResult(source, sourcePath, targetPath);
}

FaxConversionResult ConvertDeviceToFaxResult(QIODevice &source, const QString &sourcePath,
                                             const QString &targetPath)
{
    return guardedConversion([&] {
        // libtiff reads back what it wrote while it links the pages, so the TIFF is made in a
        // work file; the fax image then appears under its name in one step, and only when it
        // is complete.
        QTemporaryFile work;
        if (!work.open())
            throw VelquinError(u"Cannot create a work file: " + work.errorString());
        const int pages = FaxConvert::convert(source, quoted(sourcePath),
                                              QFileInfo(sourcePath).suffix().toLatin1(), work,
                                              quoted(targetPath), FaxConvert::Filter::Projection);
        publish(work, targetPath);
        return pages;
    });
}

FaxConversionResult ConvertStreamToFaxResult(const QByteArray &source, QByteArray &target)
{
    target.clear();
    QByteArray written;
    FaxConversionResult result = guardedConversion([&] {
        QBuffer input;
        input.setData(source);
        input.open(QIODevice::ReadOnly);
        QBuffer output(&written);
        output.open(QIODevice::ReadWrite);
        return FaxConvert::convert(input, QStringLiteral("the image"), QByteArray(), output,
                                   QStringLiteral("the fax image"), FaxConvert::Filter::Triangle);
    });
    if (result.ok)
        target = written;
    return result;
}

FaxConversionResult JoinFaxImagesResult(const QByteArray &first, const QString &imagePath,
                                        const QString &targetPath)
{
    return guardedConversion([&] {
        QBuffer firstInput;
        firstInput.setData(first);
        firstInput.open(QIODevice::ReadOnly);
        RegularFile checked;
        QFile image;
        ClientFile::OpenDevice(imagePath, checked, image);
        const FaxLimits limits;
        JoinedDocument joined(
            ImageDocument::open(firstInput, QStringLiteral("the first page"), QByteArray(), limits),
            ImageDocument::open(image, quoted(imagePath), QFileInfo(imagePath).suffix().toLatin1(),
                                limits));
        QTemporaryFile work;
        if (!work.open())
            throw VelquinError(u"Cannot create a work file: " + work.errorString());
        const int pages = FaxConvert::convert(joined, quoted(imagePath), work, quoted(targetPath),
                                              FaxConvert::Filter::Projection, limits);
        publish(work, targetPath);
        return pages;
    });
}

bool ConvertTiffToFax(const QString &sourcePath, const QString &targetPath)
{
    return ConvertFileToFaxResult(sourcePath, targetPath).ok;
}

bool ConvertStreamToFax(const QByteArray &source, QByteArray &target)
{
    return ConvertStreamToFaxResult(source, target).ok;
}

int CountTiffPages(const QString &path)
{
    RegularFile checked;
    QFile file;
    ClientFile::OpenDevice(path, checked, file);
    return TiffPages::count(file, quoted(path));
}

void ExtractTiffPage(const QString &sourcePath, const QString &targetPath, int pageIndex)
{
    RegularFile checked;
    QFile source;
    ClientFile::OpenDevice(sourcePath, checked, source);
    QSaveFile target(targetPath);
    if (!target.open(QIODevice::WriteOnly))
        throw VelquinError(u"Cannot write " + quoted(targetPath) + u": " + target.errorString());
    TiffPages::extract(source, quoted(sourcePath), pageIndex, target, quoted(targetPath));
    if (!target.commit())
        throw VelquinError(u"Cannot write " + quoted(targetPath) + u": " + target.errorString());
}
