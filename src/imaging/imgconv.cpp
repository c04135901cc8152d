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
#include <cerrno>
#include <exception>
#include <limits>
#include <new>

#include <stdio.h>
#include <unistd.h>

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
        result.errorString = error.message();
    } catch (const std::bad_alloc &error) {
        WriteExceptionReport(error, QString());
        result.errorString = QStringLiteral("Not enough memory to convert the image");
    } catch (const std::exception &error) {
        WriteExceptionReport(error, QString());
        result.errorString = QString::fromLocal8Bit(error.what());
    }
    return result;
}

// A fax image is made in a work file beside the file it becomes, readable by its owner alone
// (a fax image is a private document; libtiff reads back what it wrote while it links the pages,
// so the file is open for reading and writing). It takes its name in one step, once complete
// and on disk: a failed conversion never leaves a partial fax image, nor replaces the previous
// one, and nothing is copied.
class FaxImageWork
{
public:
    explicit FaxImageWork(const QString &path)
        : fShownPath(quoted(path)), fPath(finalPath(path)), fFile(fPath + QStringLiteral(".XXXXXX"))
    {
        const QFileInfo existing(fPath);
        if (existing.exists() && !existing.isWritable())
            throw VelquinError(u"Cannot write " + fShownPath + u": the file is read-only");
        if (!fFile.open() || !fFile.setPermissions(PrivateFile::FileMode))
            throw VelquinError(u"Cannot write " + fShownPath + u": " + fFile.errorString());
    }

    QIODevice &Device() { return fFile; }

    void Publish()
    {
        if (!fFile.flush())
            throw VelquinError(u"Cannot write " + fShownPath + u": " + fFile.errorString());
        if (::fdatasync(fFile.handle()) != 0 ||
            ::rename(QFile::encodeName(fFile.fileName()).constData(),
                     QFile::encodeName(fPath).constData()) != 0)
            throw VelquinError(u"Cannot write " + fShownPath + u": " + qt_error_string(errno));
        fFile.setAutoRemove(false);
    }

private:
    // Where the name is a symbolic link, the file it points to is replaced, not the link.
    static QString finalPath(const QString &path)
    {
        QFileInfo info(path);
        for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
            info.setFile(info.symLinkTarget());
        return info.isSymLink() ? path : info.filePath();
    }

    QString fShownPath;
    QString fPath;
    QTemporaryFile fFile;
};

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
        ClientFile::openDevice(sourcePath, checked, source);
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
        FaxImageWork work(targetPath);
        const int pages = FaxConvert::convert(
            source, quoted(sourcePath), QFileInfo(sourcePath).suffix().toLatin1(), work.Device(),
            quoted(targetPath), FaxConvert::Filter::Projection);
        work.Publish();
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
        ClientFile::openDevice(imagePath, checked, image);
        const FaxLimits limits;
        JoinedDocument joined(
            ImageDocument::open(firstInput, QStringLiteral("the first page"), QByteArray(), limits),
            ImageDocument::open(image, quoted(imagePath), QFileInfo(imagePath).suffix().toLatin1(),
                                limits));
        FaxImageWork work(targetPath);
        const int pages =
            FaxConvert::convert(joined, quoted(imagePath), work.Device(), quoted(targetPath),
                                FaxConvert::Filter::Projection, limits);
        work.Publish();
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
    ClientFile::openDevice(path, checked, file);
    return TiffPages::count(file, quoted(path));
}

void ExtractTiffPage(const QString &sourcePath, const QString &targetPath, int pageIndex)
{
    RegularFile checked;
    QFile source;
    ClientFile::openDevice(sourcePath, checked, source);
    QSaveFile target(targetPath);
    if (!target.open(QIODevice::WriteOnly))
        throw VelquinError(u"Cannot write " + quoted(targetPath) + u": " + target.errorString());
    TiffPages::extract(source, quoted(sourcePath), pageIndex, target, quoted(targetPath));
    if (!target.commit())
        throw VelquinError(u"Cannot write " + quoted(targetPath) + u": " + target.errorString());
}
