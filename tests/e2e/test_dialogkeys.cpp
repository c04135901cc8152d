// Every dialog from the keyboard alone: it opens with the focus where a user starts, Tab walks its
// controls in the order they are laid out, Enter has one default button to press, and Escape
// closes it.
#include "common/folders.h"
#include "contacts/addressbookfile.h"
#include "dialogs/contactentry.h"
#include "dialogs/frmabook.h"
#include "dialogs/frmaddcontact.h"
#include "dialogs/frmcvpage.h"
#include "dialogs/frmsettings.h"
#include "dialogs/radiogroup.h"
#include "dialogs/textoncvfrm.h"
#include "foldersandstore.h"
#include "messageboxes.h"
#include "sendfax/frmsendfax.h"
#include "sendfaxfixture.h"
#include "testsupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>

#include <functional>

using TestSupport::waitFor;
using TestSupport::writeFile;

namespace {

// The controls Tab stops at, in the order Tab visits them, starting at the first in reading
// order. A group of radio buttons is one stop in Qt, but each of its buttons is listed.
QList<QWidget *> tabChain(QDialog &dialog)
{
    // Follows nextInFocusChain from the dialog until it comes round to the dialog again. It keeps
    // only widgets of this window that accept Tab focus and would show when the dialog does. The
    // loop ends because the focus chain is a ring through the dialog.
    QList<QWidget *> chain;
    QWidget *w = &dialog;
    do {
        w = w->nextInFocusChain();
        // The dialog itself is skipped, and window() drops widgets of other top-level windows that
        // share the chain.
        if (w != &dialog && w->window() == &dialog && (w->focusPolicy() & Qt::TabFocus) &&
            w->isVisibleTo(&dialog))
            chain.append(w);
    } while (w != &dialog);
    return chain;
}

QRect placeOf(QDialog &dialog, QWidget *w)
{
    // Maps the top-left corner to dialog coordinates, so controls inside group boxes compare on
    // one grid.
    return QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size());
}

// Whether b comes after a in reading order: lower down, or beside it to the right.
bool readsAfter(const QRect &a, const QRect &b)
{
    // QRect::bottom() is top plus height minus one. So a at top 10 with height 20 ends at 29, and
    // b starting at 29 or lower reads after it.
    if (b.top() >= a.bottom())
        return true;
    // b ending at or above a's first row reads before it.
    if (b.bottom() <= a.top())
        return false;
    // The rows overlap here, so the one further right reads after. Equal left edges count as not
    // after.
    return b.left() > a.left();
}

QString names(const QList<QWidget *> &widgets)
{
    // Unnamed widgets show their class name, so a failure message still lists every stop.
    QStringList list;
    for (const QWidget *w : widgets)
        list << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                           : w->objectName());
    return list.join(u' ');
}

} // namespace

class DialogKeysTest : public TestSupport::FoldersAndStoreTest
{
protected:
    void SetUp() override
    {
        FoldersAndStoreTest::SetUp();
        // Keeps the application running each time a dialog is closed with Escape.
        QApplication::setQuitOnLastWindowClosed(false);
        Folders::checkDataFolders();
        // Writes a two-entry country list and four white previews at the paths
        // TFrmCVPage::PreviewFileName gives, for the dialogs below to read.
        writeFile(path(QStringLiteral("program/cprefix.txt")),
                  "United States - 1\r\nUnited Kingdom - 44\r\n");
        QDir(path(QStringLiteral("program"))).mkpath(QStringLiteral("dib"));
        QImage preview(40, 50, QImage::Format_RGB32);
        preview.fill(Qt::white);
        for (int index = 0; index < 4; ++index)
            ASSERT_TRUE(preview.save(TFrmCVPage::PreviewFileName(index), "BMP"));
    }

    // The fixture keeps each dialog alive until the test ends; the case works with the returned
    // raw pointer.
    template <typename Window> Window *own(std::unique_ptr<Window> window)
    {
        Window *raw = window.get();
        m_windows.push_back(std::move(window));
        return raw;
    }

    SendFaxFixture::RecordingCabinet m_cabinet;
    TTextOnCVFrm m_noteForm;
    // Takes m_noteForm by reference, so m_noteForm is declared first and is built before it.
    TFrmCVPage m_cover{m_noteForm};
    std::vector<std::unique_ptr<QDialog>> m_windows;
    // Records every message box raised; the test requires none.
    TestSupport::MessageBoxes m_boxes;
};

TEST_F(DialogKeysTest, EveryDialogStartsWhereAUserStartsAndFollowsItsLayout)
{
    const struct
    {
        const char *name;
        std::function<QDialog *()> open;
        QString focus;
        QString defaultButton;
    } cases[] = {
        {"Send Fax",
         [&] {
             return own(std::make_unique<TfrmSendFax>(
                 nullptr, m_cabinet, m_cover,
                 FaxToSend::printJob(QString(), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"),
                                     QStringLiteral("The document could not be converted"))));
         },
         QStringLiteral("ToEdit"), QStringLiteral("SendButton")},
        {"Settings, nothing filled in", [&] { return own(std::make_unique<TfrmSettings>()); },
         QStringLiteral("NameEdit"), QStringLiteral("btnSave")},
        {"Settings, name and company filled in",
         [&] {
             // With name and company saved, the dialog is expected to start on EmailEdit instead
             // of NameEdit.
             writeFile(Folders::DataDir() + QStringLiteral("params.ini"),
                       "[SETT]\r\nNAME=Anna Example\r\nCOMPANY=Example Ltd\r\n");
             return own(std::make_unique<TfrmSettings>());
         },
         QStringLiteral("EmailEdit"), QStringLiteral("btnSave")},
        {"Address book", [&] { return own(std::make_unique<TfrmABook>()); },
         QStringLiteral("StringGrid1"), QStringLiteral("RecipButton")},
        {"New contact",
         [&] {
             auto *entry = own(std::make_unique<TfrmAddContact>());
             entry->PrepareNew();
             return entry;
         },
         QStringLiteral("FirstNameEdit"), QStringLiteral("btnOK")},
        {"Contact without a company",
         [&] {
             auto *entry = own(std::make_unique<TfrmAddContact>());
             entry->PrepareEdit(Contact{QStringLiteral("Anna"), QStringLiteral("Example"),
                                        QString(), QStringLiteral("15550100123")});
             return entry;
         },
         QStringLiteral("CompanyEdit"), QStringLiteral("btnOK")},
        {"Cover page choice",
         [&] {
             auto *choice = own(std::make_unique<TFrmCVPage>(m_noteForm));
             // Choosing index 2 is expected to start the focus on the radio button whose text is
             // "Urgent !".
             choice->setSelectedIndex(2);
             return choice;
         },
         QStringLiteral("Urgent !"), QStringLiteral("btnOK")},
        {"Cover page note", [&] { return &m_noteForm; }, QStringLiteral("cvTextMemo"),
         QStringLiteral("OKBtn")},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDialog *dialog = c.open();
        ASSERT_NE(dialog, nullptr);
        dialog->show();
        // Lets queued calls run, so focus set after the show has taken effect.
        TestSupport::runQueued();
        QWidget *focus = dialog->focusWidget();
        ASSERT_NE(focus, nullptr);
        // A focused radio button is matched by its text, any other control by objectName.
        const auto *radio = qobject_cast<QRadioButton *>(focus);
        EXPECT_EQ((radio ? radio->text() : focus->objectName()).toStdString(),
                  c.focus.toStdString());

        QList<QPushButton *> defaults;
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->isDefault())
                defaults << button;
        // Exactly one default button, so Enter has just one button to press.
        ASSERT_EQ(defaults.size(), 1);
        EXPECT_EQ(defaults[0]->objectName().toStdString(), c.defaultButton.toStdString());

        // The chain is a ring: it starts at the control that reads first.
        QList<QWidget *> chain = tabChain(*dialog);
        ASSERT_GT(chain.size(), 0);
        // Finds the stop that reads first: a stop replaces the current pick whenever the pick
        // reads after it.
        qsizetype first = 0;
        for (qsizetype i = 1; i < chain.size(); ++i)
            if (readsAfter(placeOf(*dialog, chain[i]), placeOf(*dialog, chain[first])))
                first = i;
        // Rotating keeps Tab's circular order but starts it at that stop. After that, each stop
        // must read after the one before it.
        std::rotate(chain.begin(), chain.begin() + first, chain.end());
        for (qsizetype i = 1; i < chain.size(); ++i)
            EXPECT_TRUE(readsAfter(placeOf(*dialog, chain[i - 1]), placeOf(*dialog, chain[i])))
                << names(chain).toStdString();

        // Escape on the focused control must close the dialog within two seconds, with the result
        // Rejected.
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !dialog->isVisible(); }, 2000));
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
    // If any box was raised, its texts are printed with the failure.
    EXPECT_TRUE(m_boxes.asked.isEmpty()) << m_boxes.texts().join(u'\n').toStdString();
}
