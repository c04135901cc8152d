/*
 * Tests how sent faxes reach the list the cabinet shows: FaxRegister holds the rows and writes
 * them to an XML file, FaxListModel sorts them newest first and looks up each status's caption and
 * icon in a Status.ini, and SaveFaxInfo records a sent fax and shows its balloon through a tray.
 * Each test builds a fresh register in a temporary folder, loads it, and lays the model over it. A
 * QAbstractItemModelTester stops the test at the first signal or index the model gets wrong.
 * Changes made straight to the register are expected to reach the list row by row, without a
 * refill.
 */
#include "cabinet/faxlistmodel.h"
#include "cabinet/savefaxinfo.h"
#include "common/velquinerror.h"
#include "recordingtray.h"
#include "registertestdata.h"
#include "testsupport.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QSignalSpy>

#include <memory>

using TestSupport::readFile;
using TestSupport::writeFile;

using namespace RegisterTestData;

namespace {

// A fixed day at the given time, two hours ahead of UTC (7200 seconds). The list shows the
// recorded wall time, so the expected texts do not depend on the machine's zone.
QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute, second), Qt::OffsetFromUTC, 7200);
}

} // namespace

class FaxListTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The German locale gives the "dd.MM.yy HH:mm:ss" texts the date checks expect; TearDown
        // puts the system locale back so later tests are not affected.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_faxData = std::make_unique<FaxRegister>(path(QStringLiteral("fax/faxdata.xml")));
        // The register is loaded before the model is built over it, so the model's first fill sees
        // what is on disk.
        m_faxData->LoadFaxData();
        m_list = std::make_unique<FaxListModel>(*m_faxData, statusIni());
        // Fatal mode aborts the test at the first broken model rule, such as a row count that
        // disagrees with the rows inserted or removed.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_list.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    QString statusIni() const { return path(QStringLiteral("ini/Status.ini")); }
    FaxRegister &faxData() { return *m_faxData; }
    FaxListModel &list() { return *m_list; }

    // The display text of each row in one column, top to bottom, for comparing whole columns at
    // once.
    QStringList column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < m_list->rowCount(); ++row)
            texts.append(m_list->index(row, column).data().toString());
        return texts;
    }
    // The icon's index in icons, -1 for none or one not in the list.
    int iconAt(int row, const QList<QIcon> &icons) const
    {
        const QVariant value =
            m_list->index(row, FaxListModel::StatusColumn).data(Qt::DecorationRole);
        if (!value.isValid())
            return -1;
        // Copies of a QIcon share its cache key, so a matching key identifies which of the test's
        // icons the model returned.
        const qint64 cacheKey = value.value<QIcon>().cacheKey();
        for (int i = 0; i < icons.size(); ++i) {
            if (icons[i].cacheKey() == cacheKey)
                return i;
        }
        return -1;
    }
    void save(const QString &correlation, qint32 status, const QString &serverip,
              const QString &messagetext, const QDateTime &submitted)
    {
        // The record's fields in order: recipient, submission time, subject, status, correlation,
        // server, then the values 0 and 1.
        SaveFaxInfo(*m_faxData, m_tray,
                    {QStringLiteral("15550100123@Anna"), submitted, QStringLiteral("Report"),
                     status, correlation, serverip, 0, 1},
                    messagetext);
    }

    // Collects each balloon SaveFaxInfo shows, so tests can count and read them.
    RecordingTray m_tray;

private:
    // Members are destroyed in reverse order: the tester goes first, then the model, and the
    // register it refers to goes last.
    std::unique_ptr<FaxRegister> m_faxData;
    std::unique_ptr<FaxListModel> m_list;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

TEST_F(FaxListTest, FirstStartListsNothing)
{
    EXPECT_EQ(list().rowCount(), 0);
    // Five columns even with no rows; the header is available before any fax is recorded.
    EXPECT_EQ(list().columnCount(), 5);
    EXPECT_EQ(list().headerData(FaxListModel::CorrelationColumn, Qt::Horizontal).toString(),
              QStringLiteral("Correlation"));
}

TEST_F(FaxListTest, NewestFaxOnTheFirstLine)
{
    save(key(1), 1, QStringLiteral("fax.example"), QString(), at(10, 0));
    save(key(2), 1, QStringLiteral("fax.example"), QString(), at(10, 5));
    save(key(3), 1, QStringLiteral("fax.example"), QString(), at(10, 10));
    EXPECT_EQ(column(FaxListModel::DateColumn),
              (QStringList{QStringLiteral("01.05.24 10:10:00"), QStringLiteral("01.05.24 10:05:00"),
                           QStringLiteral("01.05.24 10:00:00")}));
    EXPECT_EQ(column(FaxListModel::CorrelationColumn), (QStringList{key(3), key(2), key(1)}));
    EXPECT_EQ(list().correlationAt(0), key(3));
    EXPECT_EQ(list().rowIdAt(2), faxData().findByCorrelation(key(1)));
    // A row past the end gives an empty correlation rather than failing.
    EXPECT_EQ(list().correlationAt(3), QString());

    // Order comes from the time, not from the order of recording; of two rows with the same
    // time the later recorded comes first. The list follows each row as it is added, and a
    // refill from the register gives the same order.
    faxData().append(record(key(4), 1, at(9, 0)));
    faxData().append(record(key(5), 1, at(10, 5)));
    faxData().append(record(key(6), 1, QDateTime()));
    faxData().append(record(key(7), 1, QDateTime()));
    // key(5) shares 10:05 with key(2) but was recorded later, so it comes first; rows with no time
    // sort after all timed rows, and of those key(7), recorded last, comes first.
    const QStringList order = {key(3), key(5), key(2), key(1), key(4), key(7), key(6)};
    EXPECT_EQ(column(FaxListModel::CorrelationColumn), order);
    // A full refill from the register must give the same order the incremental inserts built.
    list().fill();
    EXPECT_EQ(column(FaxListModel::CorrelationColumn), order);
    EXPECT_EQ(column(FaxListModel::ToColumn).front(), QStringLiteral("15550100123@Anna"));
    EXPECT_EQ(column(FaxListModel::SubjectColumn).front(), QStringLiteral("Report"));
}

TEST_F(FaxListTest, StatusCaptionsAndIconsWithTheStarFallback)
{
    writeFile(statusIni(), "[*]\r\nCaption=Unknown\r\nImageIndex=2\r\n"
                           "[1]\r\nCaption=Delivered\r\nImageIndex=1\r\n"
                           "[555]\r\nImageIndex=3\r\n"
                           "[42]\r\nCaption=Odd\r\nImageIndex=9\r\n");
    QList<QIcon> icons;
    for (const Qt::GlobalColor color : {Qt::red, Qt::green, Qt::blue, Qt::yellow}) {
        QPixmap pixmap(16, 16);
        pixmap.fill(color);
        icons.append(QIcon(pixmap));
    }
    // Codes 42, 555, 1888 (InProgress) and 1: one with its own section, one with an icon but no
    // caption, one with no section, and one fully defined.
    faxData().append(record(key(1), 42, at(10, 3)));
    faxData().append(record(key(2), FaxStatus::NoServer, at(10, 2)));
    faxData().append(record(key(3), FaxStatus::InProgress, at(10, 1)));
    faxData().append(record(key(4), 1, at(10, 0)));
    list().setStatusIcons(icons);

    // 555 has an icon but no caption of its own: both come from "*".
    EXPECT_EQ(column(FaxListModel::StatusColumn),
              (QStringList{QStringLiteral("Odd"), QStringLiteral("Unknown"),
                           QStringLiteral("Unknown"), QStringLiteral("Delivered")}));
    // The icon index 9 given for 42 is past the four icons, so the row gets no decoration at all.
    EXPECT_EQ(iconAt(0, icons), -1); // index 9 is not in the list
    EXPECT_EQ(iconAt(1, icons), 2);
    EXPECT_EQ(iconAt(2, icons), 2);
    EXPECT_EQ(iconAt(3, icons), 1);
    // A caption lent by "*" does not say which code it was: the row's tooltip does.
    const auto tooltip = [&](int row, int column) {
        return list().index(row, column).data(Qt::ToolTipRole).toString();
    };
    EXPECT_EQ(tooltip(0, FaxListModel::StatusColumn), QString());
    // The tooltip appears on every column of a row whose caption came from "*", naming the real
    // code; rows with their own caption get none.
    EXPECT_EQ(tooltip(1, FaxListModel::StatusColumn), QStringLiteral("Status code 555"));
    EXPECT_EQ(tooltip(1, FaxListModel::SubjectColumn), QStringLiteral("Status code 555"));
    EXPECT_EQ(tooltip(2, FaxListModel::ToColumn), QStringLiteral("Status code 1888"));
    EXPECT_EQ(tooltip(3, FaxListModel::DateColumn), QString());
    EXPECT_EQ(GetStatusCaption(FaxStatus::InProgress, statusIni()), QStringLiteral("Unknown"));
    EXPECT_EQ(GetStatusCaption(1, statusIni()), QStringLiteral("Delivered"));

    // Edits to the file show at the next fill and the next caption lookup.
    writeFile(statusIni(), "[1888]\r\nCaption=In progress\r\nImageIndex=3\r\n");
    EXPECT_EQ(GetStatusCaption(FaxStatus::InProgress, statusIni()), QStringLiteral("In progress"));
    EXPECT_EQ(GetStatusCaption(1, statusIni()), QString());
    list().fill();
    EXPECT_EQ(column(FaxListModel::StatusColumn),
              (QStringList{QString(), QString(), QStringLiteral("In progress"), QString()}));
    EXPECT_EQ(iconAt(0, icons), 0); // no caption anywhere: image 0
    EXPECT_EQ(iconAt(2, icons), 3);
    EXPECT_EQ(tooltip(0, FaxListModel::StatusColumn), QStringLiteral("Status code 42"));
    EXPECT_EQ(tooltip(2, FaxListModel::StatusColumn), QString());

    QFile::remove(statusIni());
    list().fill();
    // With no Status.ini, every caption is empty and every icon is image 0.
    EXPECT_EQ(column(FaxListModel::StatusColumn), QStringList(4, QString()));
    EXPECT_EQ(iconAt(2, icons), 0);
}

TEST_F(FaxListTest, DateInRegionalFormatWithoutTheTimeAtMidnight)
{
    faxData().append(record(key(1), 1, at(0, 0)));
    // Exactly midnight drops the time; one second past midnight keeps it, and a null time shows as
    // empty text.
    faxData().append(record(key(2), 1, at(0, 0, 1)));
    faxData().append(record(key(3), 1, QDateTime()));
    // The time as recorded, whatever this machine's time zone.
    EXPECT_EQ(
        column(FaxListModel::DateColumn),
        (QStringList{QStringLiteral("01.05.24 00:00:01"), QStringLiteral("01.05.24"), QString()}));

    // The American locale uses month-first dates and a 12-hour clock, so the same formatter ends
    // in AM here.
    const QString american =
        DateTimeText(QLocale(QLocale::English, QLocale::UnitedStates)).text(at(10, 5, 7));
    EXPECT_TRUE(american.startsWith(QStringLiteral("5/1/24 10:05:07"))) << american.toStdString();
    EXPECT_TRUE(american.endsWith(QStringLiteral("AM"))) << american.toStdString();
}

TEST_F(FaxListTest, NoServerRowIsListedWithoutBalloon)
{
    save(key(1), FaxStatus::NoServer, QString(), QString(), at(10, 0));
    EXPECT_EQ(faxData().rowCount(), 1);
    // The empty server is stored as given, and a NoServer status shows no balloon.
    EXPECT_EQ(faxData().rows()[0].record().serverip, QString());
    EXPECT_EQ(column(FaxListModel::CorrelationColumn), QStringList{key(1)});
    EXPECT_TRUE(m_tray.shown.isEmpty());
}

TEST_F(FaxListTest, SubmittedRowIsSavedAndAnnounced)
{
    save(key(1), FaxStatus::InProgress, QStringLiteral("fax.example"),
         QStringLiteral("Fax to Anna, 3 pages"), at(10, 0));
    // Flushed first so the file is read back as written, not from the register's memory.
    ASSERT_TRUE(faxData().flush());
    const RegisterXml::ReadResult onDisk = RegisterXml::read(readFile(faxData().fileName()));
    ASSERT_EQ(onDisk.error, QString());
    ASSERT_EQ(onDisk.data.rows.size(), 1u);
    const FaxRecord expected{QStringLiteral("15550100123@Anna"),
                             at(10, 0),
                             QStringLiteral("Report"),
                             FaxStatus::InProgress,
                             key(1),
                             QStringLiteral("fax.example"),
                             0,
                             1};
    // Every field of the record must survive the write to XML and the read back.
    EXPECT_EQ(onDisk.data.rows[0].record(), expected);
    EXPECT_EQ(column(FaxListModel::CorrelationColumn), QStringList{key(1)});
    ASSERT_EQ(m_tray.shown.size(), 1u);
    EXPECT_EQ(m_tray.shown[0].title,
              QStringLiteral("Your fax has been successfully sent to the Network for faxing:"));
    // The balloon text is the message text passed to SaveFaxInfo, not built from the record.
    EXPECT_EQ(m_tray.shown[0].text, QStringLiteral("Fax to Anna, 3 pages"));
}

// A register that could not be opened at start-up is tried again for each fax: once its
// folder is put right the fax is recorded; until then the fax is announced and the error thrown.
TEST_F(FaxListTest, ClosedRegisterIsOpenedAgainToRecordAFax)
{
    save(key(1), FaxStatus::InProgress, QString(), QString(), at(10, 0));
    // Closing the register and then putting a file where its folder was keeps it from reopening.
    faxData().close();
    const QString fax = path(QStringLiteral("fax"));
    ASSERT_TRUE(QDir().rename(fax, path(QStringLiteral("fax-away"))));
    writeFile(fax, "in the way");
    EXPECT_THROW(save(key(2), FaxStatus::InProgress, QString(), QStringLiteral("sent"), at(10, 1)),
                 VelquinError);
    EXPECT_FALSE(faxData().isOpen());
    EXPECT_EQ(m_tray.shown.size(), 1u);
    // The failed fax is not listed: only key(1), recorded before the close, remains.
    EXPECT_EQ(column(FaxListModel::CorrelationColumn), QStringList{key(1)});

    QFile::remove(fax);
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("fax-away")), fax));
    // With the folder back, the next save reopens the register and records the fax; key(3) is
    // newer, so it leads the list.
    save(key(3), FaxStatus::InProgress, QString(), QStringLiteral("sent"), at(10, 2));
    EXPECT_EQ(column(FaxListModel::CorrelationColumn), (QStringList{key(3), key(1)}));
    ASSERT_TRUE(faxData().flush());
    EXPECT_EQ(RegisterXml::read(readFile(faxData().fileName())).data.rows.size(), 2u);
    EXPECT_EQ(m_tray.shown.size(), 2u);
}

TEST_F(FaxListTest, SentFaxIsListedAndAnnouncedWhenTheFileCannotBeWritten)
{
    const QString fax = path(QStringLiteral("fax"));
    ASSERT_TRUE(QDir().rename(fax, path(QStringLiteral("fax-away"))));
    writeFile(fax, "in the way");
    // Here the register stays open, so the save succeeds in memory and only the write to disk
    // fails.
    QSignalSpy failed(&faxData(), &FaxRegister::writeFailed);
    save(key(1), FaxStatus::InProgress, QString(), QStringLiteral("sent"), at(10, 0));
    EXPECT_FALSE(faxData().flush());
    // One writeFailed signal for the one failed flush, while the row stays in the register and the
    // list.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(faxData().rowCount(), 1);
    EXPECT_EQ(column(FaxListModel::CorrelationColumn), QStringList{key(1)});
    EXPECT_EQ(m_tray.shown.size(), 1u);
}

// One change in a long list touches only its own row: the view is never rebuilt for it.
TEST_F(FaxListTest, EachChangeOfTheRegisterTouchesOnlyItsRow)
{
    // Five faxes at 10:01 to 10:05, so key(5) is row 0 and key(1) is row 4.
    writeFile(statusIni(), "[1888]\r\nCaption=In progress\r\n[2]\r\nCaption=Sent\r\n");
    for (int i = 1; i <= 5; ++i)
        faxData().append(record(key(i), FaxStatus::InProgress, at(10, i)));
    QSignalSpy reset(&list(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(&list(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&list(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list(), &QAbstractItemModel::rowsRemoved);

    // key(4) is the second newest: row 1.
    ASSERT_TRUE(faxData().setStatus(*faxData().findByCorrelation(key(4)), 2));
    ASSERT_EQ(changed.count(), 1);
    // The dataChanged arguments are the top-left and bottom-right indexes; both are on row 1, so
    // no other row is repainted.
    const QModelIndex topLeft = changed[0][0].toModelIndex();
    const QModelIndex bottomRight = changed[0][1].toModelIndex();
    EXPECT_EQ(topLeft.row(), 1);
    EXPECT_EQ(bottomRight.row(), 1);
    EXPECT_EQ(topLeft.column(), FaxListModel::StatusColumn);
    EXPECT_EQ(column(FaxListModel::StatusColumn),
              (QStringList{QStringLiteral("In progress"), QStringLiteral("Sent"),
                           QStringLiteral("In progress"), QStringLiteral("In progress"),
                           QStringLiteral("In progress")}));

    ASSERT_TRUE(faxData().append(record(key(6), 2, at(10, 3, 30))));
    ASSERT_EQ(inserted.count(), 1);
    // 10:03:30 falls between key(4) at 10:04 and key(3) at 10:03, so the row goes in at position
    // 2; the signal's second and third arguments are the first and last rows inserted.
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(list().correlationAt(2), key(6));
    EXPECT_EQ(list().index(2, FaxListModel::StatusColumn).data().toString(),
              QStringLiteral("Sent"));

    ASSERT_TRUE(faxData().deleteByCorrelation(key(5)));
    ASSERT_EQ(removed.count(), 1);
    // key(5) was the newest, so row 0 is removed.
    EXPECT_EQ(removed[0][1].toInt(), 0);
    EXPECT_EQ(column(FaxListModel::CorrelationColumn),
              (QStringList{key(4), key(6), key(3), key(2), key(1)}));
    // No reset and no further dataChanged: each change was reported for its own row only.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(changed.count(), 1);

    // Opening the register anew, or emptying it, rebuilds the list.
    faxData().LoadFaxData();
    // Loading again replaces all rows, so the model resets; the five rows come back from the file.
    EXPECT_GE(reset.count(), 1);
    EXPECT_EQ(list().rowCount(), 5);
    faxData().deleteAll();
    EXPECT_EQ(list().rowCount(), 0);
}
