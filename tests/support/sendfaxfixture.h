#pragma once

#include "common/folders.h"
#include "faxfixture.h"
#include "imaging/imgconv.h"
#include "sending/cabinetlink.h"
#include "testsupport.h"

#include <QBuffer>
#include <QImage>
#include <QList>

#include <gtest/gtest.h>

// What the Send Fax tests share: the cabinet as a fax on its way sees it, fax images to send and
// plain cover pages. Header only; link velquin_sending and velquin_faxfixture.
namespace SendFaxFixture {

// Rows recorded, one stored row for resends, hides counted.
class RecordingCabinet : public CabinetLink
{
public:
    struct Saved
    {
        FaxRecord record;
        QString messagetext;
    };
    void saveFaxInfo(const FaxRecord &record, const QString &messagetext) override
    {
        saved.append({record, messagetext});
    }
    std::optional<FaxRecord> findFax(const QString &correlation) override
    {
        if (correlation == storedCorrelation)
            return storedRow;
        return std::nullopt;
    }
    void hideCabinet() override { ++hidden; }

    // The register's row of a fax sent earlier.
    void store(const QString &key, const QString &recip, const QString &subject, int cptype)
    {
        storedCorrelation = key;
        storedRow.recip = recip;
        storedRow.subject = subject;
        storedRow.cptype = cptype;
    }

    QList<Saved> saved;
    int hidden = 0;
    QString storedCorrelation;
    FaxRecord storedRow;
};

// A converted fax image of the given number of pages in the data folder, named by the key;
// printed is a scratch file for the pages before conversion.
inline QString writeFaxImage(const QString &printed, int pages, const QString &key,
                             int height = 300, int percentBlack = 2)
{
    std::vector<FaxFixture::Picture> pictures;
    for (int i = 0; i < pages; ++i) {
        FaxFixture::Picture page = FaxFixture::Picture::faxPage(height);
        page.scatter(unsigned(i + 7), percentBlack);
        pictures.push_back(page);
    }
    EXPECT_TRUE(FaxFixture::writeTiff(printed, pictures));
    const QString image = Folders::DataDir() + QStringLiteral("temp/") + key + u".TIF";
    EXPECT_TRUE(ConvertTiffToFax(printed, image));
    return image;
}

// A white cover page of the given height as a BMP image, as a composer gives it: at the fine
// fax resolution.
inline QByteArray whiteCover(int height)
{
    QImage cover(1728, height, QImage::Format_RGB32);
    cover.fill(Qt::white);
    cover.setDotsPerMeterX(qRound(204 / 0.0254));
    cover.setDotsPerMeterY(qRound(196 / 0.0254));
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "BMP");
    return bmp;
}

// Points the installation's [COMM] at the service on 127.0.0.1, plain TCP on port.
inline void pointAtPlainPort(const QString &programDir, quint16 port)
{
    TestSupport::writeFile(
        programDir + QStringLiteral("/ini/params.ini"),
        "[COMM]\r\nSERVERIP=127.0.0.1\r\nSSL=0\r\nPORT=" + QByteArray::number(port) + "\r\n");
}

} // namespace SendFaxFixture
