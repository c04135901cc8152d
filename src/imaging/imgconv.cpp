#include "imgconv.h"

#include "common/clientfile.h"
#include "common/exceptionreport.h"
#include "common/privatefile.h"
#include "common/savefile.h"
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

// Every failed conversion passes here: an exception report is written here, on the thread that
// converted, while the stack of its throw is still the one recorded, and the failure goes on to
// the caller. Running out of memory goes on as the conversion's own failure, so the caller can
// say which work it could not finish.
template <typename Work> auto reportedConversion(Work &&work)
{
    try {
        return work();
    } catch (const std::bad_alloc &error) {
        WriteExceptionReport(error, QString());
        throw VelquinError(QStringLiteral("Not enough memory to convert the image"));
    } catch (const std::exception &error) {
        WriteExceptionReport(error, QString());
        throw;
    }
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
        : m_shownPath(quoted(path)), m_path(finalPath(path)),
          m_file(m_path + QStringLiteral(".XXXXXX"))
    {
        const QFileInfo existing(m_path);
        if (existing.exists() && !existing.isWritable())
            throw VelquinError(u"Cannot write " + m_shownPath + u": the file is read-only");
        if (!m_file.open() || !m_file.setPermissions(PrivateFile::FileMode))
            throw VelquinError(u"Cannot write " + m_shownPath + u": " + m_file.errorString());
    }

    QIODevice &device() { return m_file; }

    void publish()
    {
        if (!m_file.flush())
            throw VelquinError(u"Cannot write " + m_shownPath + u": " + m_file.errorString());
        if (::fdatasync(m_file.handle()) != 0 ||
            ::rename(QFile::encodeName(m_file.fileName()).constData(),
                     QFile::encodeName(m_path).constData()) != 0)
            throw VelquinError(u"Cannot write " + m_shownPath + u": " + qt_error_string(errno));
        m_file.setAutoRemove(false);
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

    QString m_shownPath;
    QString m_path;
    QTemporaryFile m_file;
};

// The pages of two documents, one after the other.
class JoinedDocument : public ImageDocument
{
public:
    JoinedDocument(std::unique_ptr<ImageDocument> first, std::unique_ptr<ImageDocument> second)
        : m_first(std::move(first)), m_second(std::move(second))
    {
        // Beyond what an int counts is beyond what a fax can carry too: the conversion refuses it.
        m_pageCount = int(std::min<qint64>(qint64(m_first->pageCount()) + m_second->pageCount(),
                                           std::numeric_limits<int>::max()));
    }

    std::unique_ptr<PageReader> nextPage() override
    {
        return m_taken++ < m_first->pageCount() ? m_first->nextPage() : m_second->nextPage();
    }

    bool independentPages() const override
    {
        return m_first->independentPages() && m_second->independentPages();
    }

private:
    std::unique_ptr<ImageDocument> m_first;
    std::unique_ptr<ImageDocument> m_second;
    qint64 m_taken = 0;
};

} // namespace

int convertFileToFax(const QString &sourcePath, const QString &targetPath)
{
    RegularFile checked;
    QFile source;
    reportedConversion([&] { ClientFile::openDevice(sourcePath, checked, source); });
    return convertDeviceToFax(source, sourcePath, targetPath);
}

int convertDeviceToFax(QIODevice &source, const QString &sourcePath, const QString &targetPath)
{
    return reportedConversion([&] {
        FaxImageWork work(targetPath);
        const int pages = FaxConvert::convert(
            source, quoted(sourcePath), QFileInfo(sourcePath).suffix().toLatin1(), work.device(),
            quoted(targetPath), FaxConvert::Filter::Projection);
        work.publish();
        return pages;
    });
}

QByteArray convertBytesToFax(const QByteArray &source)
{
    return reportedConversion([&] {
        QByteArray written;
        QBuffer input;
        input.setData(source);
        input.open(QIODevice::ReadOnly);
        QBuffer output(&written);
        output.open(QIODevice::ReadWrite);
        FaxConvert::convert(input, QStringLiteral("the image"), QByteArray(), output,
                            QStringLiteral("the fax image"), FaxConvert::Filter::Triangle);
        return written;
    });
}

int joinFaxImages(const QByteArray &first, const QString &imagePath, const QString &targetPath)
{
    return reportedConversion([&] {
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
            FaxConvert::convert(joined, quoted(imagePath), work.device(), quoted(targetPath),
                                FaxConvert::Filter::Projection, limits);
        work.publish();
        return pages;
    });
}

// The design's routines: the failure has been reported on its way out of the conversion, and
// ends here as the result.
bool ConvertTiffToFax(const QString &sourcePath, const QString &targetPath)
{
    try {
        convertFileToFax(sourcePath, targetPath);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool ConvertStreamToFax(const QByteArray &source, QByteArray &target)
{
    target.clear();
    try {
        target = convertBytesToFax(source);
        return true;
    } catch (const std::exception &) {
        return false;
    }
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
    if (!SaveFile::commit(target))
        throw VelquinError(u"Cannot write " + quoted(targetPath) + u": " +
                           SaveFile::errorString(target));
}
