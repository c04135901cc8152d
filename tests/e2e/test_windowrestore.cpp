// A window's opening steps run once per opening. Each of the seven windows is opened, changed as
// a user would, then minimised and restored in every way a window comes back (the window
// manager, the hand-off bringing the open dialog to the front, the window system's own show
// events); what the user changed stays, and only a real reopening runs the steps again. Then the
// path where it mattered, end to end: a Send Fax dialog with its cover chosen, minimised, a
// second document printed, and Send.
#include "cabinet/cabinetcore.h"
#include "cabinet/faxlistmodel.h"
#include "cabinet/frmqueue.h"
#include "cabinet/jobqueue.h"
#include "cabinet/printjob.h"
#include "cabinet/sendfaxjobdialogs.h"
#include "common/faxfiles.h"
#include "common/folders.h"
#include "contacts/addressbookfile.h"
#include "dialogs/frmabook.h"
#include "dialogs/frmaddcontact.h"
#include "dialogs/frmcvpage.h"
#include "dialogs/frmsettings.h"
#include "dialogs/radiogroup.h"
#include "dialogs/textoncvfrm.h"
#include "dialogs/windowopening.h"
#include "faketrayicon.h"
#include "faxfixture.h"
#include "faxsimprocess.h"
#include "foldersandstore.h"
#include "imaging/imgconv.h"
#include "manualclock.h"
#include "messageboxes.h"
#include "register/faxregister.h"
#include "sendfax/frmsendfax.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHideEvent>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <functional>

using TestSupport::readFile;
using TestSupport::waitFor;
using TestSupport::writeFile;
using namespace std::chrono_literals;

namespace {

const QString OldKey = QStringLiteral("FEDCBA9876543210FEDCBA9876543210");

template <typename T> T *child(QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Delivers the event as the window system's (sendEvent() would make it the program's).
void sendSpontaneous(QWidget &window, QEvent &event)
{
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(&window, &event);
}

// The ways a window on screen comes back without being opened again.
struct Restore
{
    const char *name;
    std::function<void(QWidget &)> run;
};

bool minimise(QWidget &window)
{
    window.showMinimized();
    return waitFor([&] { return window.isMinimized(); }, 2000);
}

const Restore Restores[] = {
    {"minimised and restored",
     [](QWidget &w) {
         ASSERT_TRUE(minimise(w));
         w.showNormal();
     }},
    {"minimised and restored through the window state",
     [](QWidget &w) {
         w.setWindowState(Qt::WindowMinimized);
         ASSERT_TRUE(waitFor([&] { return w.isMinimized(); }, 2000));
         w.setWindowState(Qt::WindowNoState);
     }},
    {"minimised and brought to the front by the hand-off",
     [](QWidget &w) {
         ASSERT_TRUE(minimise(w));
         BringToFront(&w);
     }},
    {"minimised and restored through its native window",
     [](QWidget &w) {
         w.windowHandle()->showMinimized();
         ASSERT_TRUE(waitFor([&] { return w.isMinimized(); }, 2000));
         w.windowHandle()->showNormal();
     }},
    {"hidden and shown by the window system",
     [](QWidget &w) {
         QHideEvent hide;
         sendSpontaneous(w, hide);
         QShowEvent show;
         sendSpontaneous(w, show);
     }},
    {"shown again while on screen",
     [](QWidget &w) {
         w.show();
         w.raise();
     }},
};

// Plays the user in the modal dialogs of a job's turn: each step runs once the active modal
// window is the one it names and its act returns true (an act returns false to wait).
class User : public QObject
{
public:
    struct Step
    {
        QString window;
        std::function<bool(QWidget &)> act;
    };

    explicit User(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start(20);
    }
    bool done() const { return m_next == m_steps.size(); }
    // The step that was not done, for a failure message.
    QString waitingFor() const { return done() ? QString() : m_steps[m_next].window; }

private:
    void tick()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (done() || !modal || modal->objectName() != m_steps[m_next].window)
            return;
        if (m_steps[m_next].act(*modal))
            ++m_next;
    }

    QList<Step> m_steps;
    qsizetype m_next = 0;
    QTimer m_timer;
};

// Clicks a button that opens a modal dialog from the event loop, so the user's next step runs
// inside that dialog's loop.
void clickLater(QAbstractButton *button)
{
    QTimer::singleShot(0, button, [button] { button->click(); });
}

} // namespace

class WindowRestoreTest : public TestSupport::FoldersAndStoreTest
{
protected:
    void SetUp() override
    {
        FoldersAndStoreTest::SetUp();
        QApplication::setQuitOnLastWindowClosed(false);
        Folders::checkDataFolders();
        writeFile(path(QStringLiteral("program/cprefix.txt")),
                  "United States - 1\r\nUnited Kingdom - 44\r\n");
        writeFile(Folders::DataDir() + QStringLiteral("params.ini"),
                  "[SETT]\r\nUSERNAME=anna\r\nNAME=Anna Example\r\nCOMPANY=Example Ltd\r\n");
        m_store->entries.insert(QStringLiteral("anna"), QStringLiteral("secret"));
        // The cover backgrounds, which are also the choice's previews.
        QDir(path(QStringLiteral("program"))).mkpath(QStringLiteral("dib"));
        QImage background(1728, 2150, QImage::Format_Mono);
        background.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        background.fill(0);
        for (const char *name : {"donot", "General", "Urgent", "Conf"})
            ASSERT_TRUE(background.save(
                path(QStringLiteral("program/dib/%1.bmp").arg(QLatin1String(name))), "BMP"));

        makeCabinet(CabinetCore::JobDialogsFactory());
    }

    void makeCabinet(CabinetCore::JobDialogsFactory jobDialogs)
    {
        m_cabinet.reset();
        m_core.reset();
        auto tray = std::make_unique<FakeTrayIcon>();
        m_tray = tray.get();
        m_core = std::make_unique<CabinetCore>(std::move(jobDialogs), std::move(tray), m_clock);
        m_cabinet = std::make_unique<TfrmQueue>(*m_core);
    }
    void TearDown() override
    {
        m_windows.clear();
        m_cabinet.reset();
        m_core.reset();
        FoldersAndStoreTest::TearDown();
    }

    // Every window's title, "<window> <generation>": a window shows the generation of the
    // translation its opening steps read.
    void translate(int generation)
    {
        QByteArray text;
        for (const char *form : {"frmSendFax", "frmQueue", "frmSettings", "frmABook",
                                 "frmAddContact", "FrmCVPage", "TextOnCVFrm"})
            text += QByteArray("[") + form + "]\r\n" + form + ".Caption=" + form + ' ' +
                    QByteArray::number(generation) + "\r\n";
        // Memo lines are translated by position, over whatever the note holds.
        if (generation > 1)
            text += "[TextOnCVFrm]\r\nTextOnCVFrm.cvTextMemo.lines[0]=Translated\r\n";
        writeFile(path(QStringLiteral("program/translation.ini")), text);
    }

    template <typename Window> Window *own(std::unique_ptr<Window> window)
    {
        Window *raw = window.get();
        m_windows.push_back(std::move(window));
        return raw;
    }

    // A fax of the register with its image, as an earlier submission left it.
    void recordSentFax(const QString &key, int cptype = 0)
    {
        const QString printed = path(QStringLiteral("sent.tif"));
        ASSERT_TRUE(FaxFixture::writeTiff(printed, {FaxFixture::Picture::bilevel(1728, 300)}));
        ASSERT_TRUE(ConvertTiffToFax(printed, *faxImagePath(Folders::DataDir(), key)));
        FaxRecord record;
        record.recip = QStringLiteral("15550100123@Anna");
        record.subject = QStringLiteral("Invoice");
        record.status = FaxStatus::InProgress;
        record.correlation = key;
        record.serverip = QStringLiteral("127.0.0.1");
        record.cptype = cptype;
        record.driver = 1;
        m_core->saveFaxInfo(record, QString());
    }

    // A printed page and its job file, as the printer driver leaves them.
    QString printJob(const QString &name, int height)
    {
        QDir().mkpath(path(QStringLiteral("spool")));
        const QString tiff = path(QStringLiteral("spool/%1.tif").arg(name));
        EXPECT_TRUE(FaxFixture::writeTiff(tiff, {FaxFixture::Picture::bilevel(1728, height)}));
        const QString job = path(QStringLiteral("spool/%1.job").arg(name));
        writeFile(job, "[TIFF]\r\nFile0=" + tiff.toUtf8() + "\r\n");
        return job;
    }

    void pointAtSim(const FaxSimProcess &sim)
    {
        writeFile(path(QStringLiteral("program/ini/params.ini")),
                  "[COMM]\r\nSERVERIP=127.0.0.1\r\nSSL=0\r\nPORT=" +
                      QByteArray::number(sim.plainPort()) + "\r\n");
    }

    // The real job dialogs with the shared cover choice, as the program sets them up.
    void useRealJobDialogs()
    {
        makeCabinet([this](CabinetLink &cabinet) {
            return std::make_unique<SendFaxJobDialogs>([this] { return m_cabinet.get(); }, cabinet,
                                                       m_cover);
        });
    }

    ManualClock m_clock;
    FakeTrayIcon *m_tray = nullptr;
    std::unique_ptr<CabinetCore> m_core;
    std::unique_ptr<TfrmQueue> m_cabinet;
    TTextOnCVFrm m_noteForm;
    TFrmCVPage m_cover{m_noteForm};
    std::vector<std::unique_ptr<QWidget>> m_windows;
    TestSupport::MessageBoxes m_boxes;
};

// One row per window: how it is made, what the user changes once it is open, and that the change
// is still there.
struct WindowCase
{
    const char *name;
    std::function<QWidget *()> open;
    std::function<void(QWidget *)> change;
    std::function<void(QWidget *)> kept;
};

TEST_F(WindowRestoreTest, EveryWindowKeepsWhatTheUserChangedThroughARestore)
{
    QString resendKey;
    const QString contacts[] = {QStringLiteral("Bob"), QStringLiteral("Carol"),
                                QStringLiteral("Dave")};

    const WindowCase cases[] = {
        {"Send Fax",
         [&] {
             return own(std::make_unique<TfrmSendFax>(
                 nullptr, *m_core, m_cover,
                 FaxToSend::printJob(QString(), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"),
                                     QStringLiteral("The document could not be converted"))));
         },
         [&](QWidget *w) {
             child<QComboBox>(w, "CountryCB")->setCurrentIndex(1);
             // What the cover choice leaves once "General" and a note are confirmed.
             m_cover.setSelectedIndex(1);
             m_cover.iWithCoverPage = 1;
             m_cover.sCVPageNote = {QStringLiteral("Please call back")};
         },
         [&](QWidget *w) {
             EXPECT_EQ(child<QComboBox>(w, "CountryCB")->currentIndex(), 1);
             EXPECT_EQ(m_cover.selectedIndex(), 1);
             EXPECT_EQ(m_cover.iWithCoverPage, 1);
             EXPECT_EQ(m_cover.sCVPageNote, QStringList({QStringLiteral("Please call back")}));
             EXPECT_EQ(child<QListWidget>(w, "ListBox2")->count(), 1);
         }},
        {"Send Fax, resending",
         [&] {
             recordSentFax(OldKey, 2);
             return own(std::make_unique<TfrmSendFax>(nullptr, *m_core, m_cover,
                                                      FaxToSend::resendOf(OldKey)));
         },
         [&](QWidget *w) {
             resendKey = static_cast<TfrmSendFax *>(w)->Submission().correlation();
             child<QLineEdit>(w, "SubjectEdit")->setText(QStringLiteral("Invoice, again"));
         },
         [&](QWidget *w) {
             const auto *dialog = static_cast<TfrmSendFax *>(w);
             EXPECT_NE(resendKey, OldKey);
             EXPECT_EQ(dialog->Submission().correlation(), resendKey);
             EXPECT_EQ(dialog->Submission().imagePath(),
                       *faxImagePath(Folders::DataDir(), resendKey));
             EXPECT_TRUE(QFileInfo::exists(dialog->Submission().imagePath()));
             EXPECT_EQ(QDir(Folders::DataDir() + QStringLiteral("temp"))
                           .entryList({QStringLiteral("*.TIF")})
                           .size(),
                       2);
             EXPECT_EQ(child<QLineEdit>(w, "SubjectEdit")->text(),
                       QStringLiteral("Invoice, again"));
             EXPECT_EQ(m_cover.iWithCoverPage, 2);
         }},
        {"Fax File Cabinet",
         [&] {
             recordSentFax(QStringLiteral("00000000000000000000000000000001"));
             recordSentFax(QStringLiteral("00000000000000000000000000000002"));
             return m_cabinet.get();
         },
         [&](QWidget *w) {
             auto *list = child<QTreeView>(w, "ListView1");
             list->selectionModel()->select(list->model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
         },
         [&](QWidget *w) {
             const QModelIndexList rows =
                 child<QTreeView>(w, "ListView1")->selectionModel()->selectedRows();
             ASSERT_EQ(rows.size(), 1);
             EXPECT_EQ(rows[0].row(), 1);
             EXPECT_TRUE(child<QAction>(w, "btnDeleteFax")->isEnabled());
             EXPECT_TRUE(m_core->buttonTimerActive());
         }},
        {"Settings", [&] { return own(std::make_unique<TfrmSettings>()); },
         [&](QWidget *w) {
             child<QLineEdit>(w, "CompanyEdit")->setText(QStringLiteral("Changed Ltd"));
         },
         [&](QWidget *w) {
             EXPECT_EQ(child<QLineEdit>(w, "CompanyEdit")->text(), QStringLiteral("Changed Ltd"));
         }},
        {"Address book",
         [&] {
             QDir().mkpath(Folders::DataDir() + QStringLiteral("address"));
             QByteArray book;
             for (const QString &name : contacts)
                 book += name.toUtf8() + "$@#Example$@#$@#15550100123\r\n";
             writeFile(AddressBookFileName(), book);
             return own(std::make_unique<TfrmABook>());
         },
         [&](QWidget *w) {
             // The book is read beside the window; its rows come in the event loop.
             ASSERT_TRUE(waitFor(
                 [&] { return child<QTableView>(w, "StringGrid1")->model()->rowCount() > 1; }));
             child<QTableView>(w, "StringGrid1")->selectRow(1);
             // A contact added meanwhile that sorts first would move the selection's row, were
             // the book read again.
             SaveAddressToFile(QStringLiteral("Aaron"), QString(), QString(),
                               QStringLiteral("15550100999"));
         },
         [&](QWidget *w) {
             const QModelIndex current =
                 child<QTableView>(w, "StringGrid1")->selectionModel()->currentIndex();
             EXPECT_EQ(current.siblingAtColumn(0).data().toString(), contacts[1]);
             EXPECT_EQ(current.model()->rowCount(), 3);
         }},
        {"Contact entry",
         [&] {
             auto *entry = own(std::make_unique<TfrmAddContact>());
             entry->PrepareNew();
             return entry;
         },
         [&](QWidget *w) {
             child<QComboBox>(w, "CountryCB")->setCurrentIndex(1);
             child<QLineEdit>(w, "FirstNameEdit")->setText(QStringLiteral("Anna"));
         },
         [&](QWidget *w) {
             EXPECT_EQ(child<QComboBox>(w, "CountryCB")->currentIndex(), 1);
             EXPECT_EQ(child<QComboBox>(w, "CountryCB")->count(), 2);
             EXPECT_EQ(child<QLineEdit>(w, "FirstNameEdit")->text(), QStringLiteral("Anna"));
         }},
        {"Cover page choice",
         [&] {
             m_cover.setSelectedIndex(0);
             m_cover.iWithCoverPage = 0;
             m_cover.sCVPageNote.clear();
             return &m_cover;
         },
         [&](QWidget *w) {
             child<RadioGroup>(w, "CoverPageRG")->findChildren<QRadioButton *>()[2]->click();
         },
         [&](QWidget *w) {
             EXPECT_EQ(child<RadioGroup>(w, "CoverPageRG")->itemIndex(), 2);
             EXPECT_EQ(m_cover.selectedIndex(), 2);
             EXPECT_TRUE(child<QPushButton>(w, "TextOnCVBtn")->isEnabled());
         }},
        {"Cover page note", [&] { return &m_noteForm; },
         [&](QWidget *w) {
             child<QPlainTextEdit>(w, "cvTextMemo")->setPlainText(QStringLiteral("Please call"));
         },
         [&](QWidget *w) {
             EXPECT_EQ(child<QPlainTextEdit>(w, "cvTextMemo")->toPlainText(),
                       QStringLiteral("Please call"));
         }},
    };

    for (const WindowCase &window : cases) {
        SCOPED_TRACE(window.name);
        translate(1);
        QWidget *w = window.open();
        ASSERT_NE(w, nullptr);
        w->show();
        const QString opened = w->objectName() + QStringLiteral(" 1");
        EXPECT_EQ(w->windowTitle(), opened);
        window.change(w);
        window.kept(w);

        translate(2);
        for (const Restore &restore : Restores) {
            SCOPED_TRACE(restore.name);
            restore.run(*w);
            // A window manager restores in its own time, and sends its events after.
            EXPECT_TRUE(waitFor([&] { return !w->isMinimized(); }, 2000));
            TestSupport::runQueued();
            EXPECT_TRUE(w->isVisible());
            // The opening steps did not run again: the title is the first translation's.
            EXPECT_EQ(w->windowTitle(), opened);
            window.kept(w);
        }

        // A window hidden by the program and shown again is opened again.
        w->hide();
        w->show();
        EXPECT_EQ(w->windowTitle(), w->objectName() + QStringLiteral(" 2"));
        w->hide();
    }
    EXPECT_TRUE(m_boxes.asked.isEmpty()) << m_boxes.texts().join(u'\n').toStdString();
}

// The fault as a user met it: "General" and a note chosen for a printed document, the dialog
// minimised, a second document printed (the hand-off takes the job in and brings the open
// dialog to the front), Send. The fax goes out with its cover, under its own job's key.
TEST_F(WindowRestoreTest, ACoverChosenBeforeASecondPrintJobRestoresTheDialogGoesOut)
{
    FaxSimProcess sim;
    ASSERT_TRUE(sim.start());
    pointAtSim(sim);
    useRealJobDialogs();
    const QString firstJob = printJob(QStringLiteral("first"), 300);
    const QString firstKey = m_core->ReceivedBIFile(firstJob)->Correlation;
    ASSERT_TRUE(waitFor([&] {
        const TPrintJob *head = m_core->jobs().head();
        return head && head->State != TState::Printing;
    }));

    QString secondKey;
    User user({
        {QStringLiteral("frmSendFax"),
         [](QWidget &dialog) {
             child<QComboBox>(&dialog, "CountryCB")->setCurrentIndex(1);
             child<QLineEdit>(&dialog, "ToEdit")->setText(QStringLiteral("Bob"));
             child<QLineEdit>(&dialog, "NumberEdit")->setText(QStringLiteral("2079460000"));
             child<QPushButton>(&dialog, "AddButton")->click();
             clickLater(child<QPushButton>(&dialog, "CoverPageBtn"));
             return true;
         }},
        {QStringLiteral("FrmCVPage"),
         [](QWidget &choice) {
             child<RadioGroup>(&choice, "CoverPageRG")->findChildren<QRadioButton *>()[1]->click();
             clickLater(child<QPushButton>(&choice, "TextOnCVBtn"));
             return true;
         }},
        {QStringLiteral("TextOnCVFrm"),
         [](QWidget &note) {
             child<QPlainTextEdit>(&note, "cvTextMemo")
                 ->setPlainText(QStringLiteral("Please call back"));
             child<QPushButton>(&note, "OKBtn")->click();
             return true;
         }},
        {QStringLiteral("FrmCVPage"),
         [](QWidget &choice) {
             child<QPushButton>(&choice, "btnOK")->click();
             return true;
         }},
        {QStringLiteral("frmSendFax"),
         [](QWidget &dialog) {
             dialog.showMinimized();
             return true;
         }},
        // The hand-off's delivery: the job file, then the open dialog brought to the front.
        {QStringLiteral("frmSendFax"),
         [&](QWidget &dialog) {
             if (!dialog.isMinimized())
                 return false;
             secondKey =
                 m_core->ReceivedBIFile(printJob(QStringLiteral("second"), 200))->Correlation;
             BringToFront(QApplication::activeModalWidget());
             return true;
         }},
        {QStringLiteral("frmSendFax"),
         [](QWidget &dialog) {
             if (dialog.isMinimized())
                 return false;
             EXPECT_EQ(child<QComboBox>(&dialog, "CountryCB")->currentIndex(), 1);
             child<QPushButton>(&dialog, "SendButton")->click();
             return true;
         }},
    });
    m_clock.advance(1000ms);
    ASSERT_TRUE(waitFor([&] { return m_core->cdsfaxdata().rowCount() == 1; }, 20000))
        << "waiting for " << user.waitingFor().toStdString() << "\n"
        << m_boxes.texts().join(u'\n').toStdString();
    EXPECT_TRUE(user.done());

    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value(QStringLiteral("correlation")), firstKey);
    EXPECT_EQ(got->values(QStringLiteral("entry")),
              QStringList({QStringLiteral("442079460000@Bob")}));
    // The cover first, then the printed page.
    ASSERT_EQ(got->value(QStringLiteral("blocks")), QStringLiteral("2"));
    const std::vector<FaxFixture::FaxPage> cover = FaxFixture::readFax(got->block(1));
    ASSERT_EQ(cover.size(), 1u);
    EXPECT_EQ(cover[0].picture.height, 2150);
    const FaxRecord &row = m_core->cdsfaxdata().rows().front().record();
    EXPECT_EQ(row.correlation, firstKey);
    EXPECT_EQ(row.cptype, 1);
    EXPECT_EQ(readFile(*coverNotePath(Folders::DataDir(), firstKey)),
              QByteArray("Please call back\r\n    \r\n"));

    // The second document's dialog opens on a later tick with its own key and no cover yet.
    EXPECT_NE(secondKey, firstKey);
    User closer({{QStringLiteral("frmSendFax"), [&](QWidget &dialog) {
                      EXPECT_EQ(static_cast<TfrmSendFax &>(dialog).Submission().correlation(),
                                secondKey);
                      EXPECT_EQ(m_cover.iWithCoverPage, 0);
                      child<QPushButton>(&dialog, "CloseButton")->click();
                      return true;
                  }}});
    ASSERT_TRUE(waitFor([&] {
        m_clock.advance(1000ms);
        return closer.done();
    }));
    EXPECT_TRUE(m_boxes.asked.isEmpty()) << m_boxes.texts().join(u'\n').toStdString();
}

// A resend minimised and restored keeps the key it copied the image to, so the fax is recorded
// under a key whose image exists.
TEST_F(WindowRestoreTest, AResendRestoredFromMinimisedIsRecordedUnderTheKeyOfItsImage)
{
    FaxSimProcess sim;
    ASSERT_TRUE(sim.start());
    pointAtSim(sim);
    useRealJobDialogs();
    recordSentFax(OldKey);
    m_cabinet->show();
    auto *list = m_cabinet->findChild<QTreeView *>(QStringLiteral("ListView1"));
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_cabinet->EnableDisableButtons();

    QString keyAtOpening;
    User user({
        {QStringLiteral("frmSendFax"),
         [&](QWidget &dialog) {
             keyAtOpening = static_cast<TfrmSendFax &>(dialog).Submission().correlation();
             dialog.showMinimized();
             return true;
         }},
        {QStringLiteral("frmSendFax"),
         [](QWidget &dialog) {
             if (!dialog.isMinimized())
                 return false;
             BringToFront(&dialog);
             return true;
         }},
        {QStringLiteral("frmSendFax"),
         [](QWidget &dialog) {
             if (dialog.isMinimized())
                 return false;
             child<QPushButton>(&dialog, "SendButton")->click();
             return true;
         }},
    });
    m_cabinet->findChild<QAction *>(QStringLiteral("ResendButton"))->trigger();
    ASSERT_TRUE(waitFor([&] { return m_core->cdsfaxdata().rowCount() == 2; }, 20000))
        << "waiting for " << user.waitingFor().toStdString() << "\n"
        << m_boxes.texts().join(u'\n').toStdString();

    const auto got = sim.waitForSubmission(1);
    ASSERT_TRUE(got);
    QStringList keys;
    for (const auto &row : m_core->cdsfaxdata().rows())
        keys.append(row.record().correlation);
    ASSERT_TRUE(keys.contains(keyAtOpening));
    EXPECT_NE(keyAtOpening, OldKey);
    EXPECT_EQ(got->value(QStringLiteral("correlation")), keyAtOpening);
    EXPECT_TRUE(QFileInfo::exists(*faxImagePath(Folders::DataDir(), keyAtOpening)));
    // The old image and its one copy: no image under a key that nothing records.
    QStringList images = QDir(Folders::DataDir() + QStringLiteral("temp"))
                             .entryList({QStringLiteral("*.TIF")}, QDir::Files);
    QStringList expected = {OldKey + u".TIF", keyAtOpening + u".TIF"};
    images.sort();
    expected.sort();
    EXPECT_EQ(images, expected);
    EXPECT_TRUE(m_boxes.asked.isEmpty()) << m_boxes.texts().join(u'\n').toStdString();
}
