/*
 * Tests TFrmCVPage, the choice of a cover page kind, together with the note form TTextOnCVFrm it
 * opens and is built on. The fixture writes four one-colour BMP previews, so the colour of the
 * label's pixmap tells which preview is shown. A radio group with four items drives the preview
 * and the note button, and only OK stores the chosen index in iWithCoverPage. The note typed in
 * the note form comes back in sCVPageNote as lines, and the tests also cover the line count read
 * from the layout ini files, a missing preview, and choosing by keys.
 */
#include "common/folders.h"
#include "dialogs/frmcvpage.h"
#include "dialogs/radiogroup.h"
#include "dialogs/textoncvfrm.h"
#include "messageboxes.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

namespace {

// Each preview in its own colour, so the picture shown tells which file was loaded.
const QColor PreviewColours[] = {Qt::gray, Qt::green, Qt::red, Qt::blue};

} // namespace

class CoverPageChoiceTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
        // The previews are written into the dib folder, which is created here first.
        QDir().mkpath(Folders::ProgramDir() + u"dib");
        for (int index = 0; index < 4; ++index)
            writePreview(index);
        m_noteForm = std::make_unique<TTextOnCVFrm>();
        // The choice dialog keeps a reference to the note form, so it is built after that form.
        m_choice = std::make_unique<TFrmCVPage>(*m_noteForm);
    }
    void TearDown() override
    {
        // The choice dialog is destroyed first, while the note form it refers to still exists.
        m_choice.reset();
        m_noteForm.reset();
    }

    static void writePreview(int index)
    {
        QImage picture(40, 50, QImage::Format_RGB32);
        picture.fill(PreviewColours[index]);
        ASSERT_TRUE(picture.save(TFrmCVPage::PreviewFileName(index), "BMP"));
    }
    // Which of the four previews the box shows, -1 for another picture.
    int shownPreview() const
    {
        const QImage shown =
            m_choice->findChild<QLabel *>(QStringLiteral("ImagePreview"))->pixmap().toImage();
        if (shown.isNull())
            return -1;
        for (int index = 0; index < 4; ++index) {
            // Each preview is a single colour, so one pixel is enough to tell them apart.
            if (shown.pixelColor(1, 1) == PreviewColours[index])
                return index;
        }
        return -1;
    }
    void click(int item)
    {
        // Items are counted in the order of the group's radio button children; item 0 is "Do not
        // send".
        m_choice->CoverPageRG()->findChildren<QRadioButton *>().at(item)->click();
    }
    QPushButton *button(const char *name) const
    {
        return m_choice->findChild<QPushButton *>(QLatin1String(name));
    }
    bool noteButtonEnabled() const { return button("TextOnCVBtn")->isEnabled(); }
    // Presses "Text On Coverpage" and, while the note form is open, lets edit work on its memo
    // and close it.
    void editNote(const std::function<void(QPlainTextEdit *, TTextOnCVFrm *)> &edit)
    {
        bool opened = false;
        // The button's click blocks in the note form's modal loop; this timer runs inside it and
        // finds the form as the active modal widget.
        QTimer::singleShot(0, [&] {
            auto *form = qobject_cast<TTextOnCVFrm *>(QApplication::activeModalWidget());
            opened = form != nullptr;
            if (form)
                edit(form->cvTextMemo(), form);
        });
        button("TextOnCVBtn")->click();
        ASSERT_TRUE(opened);
    }

    std::unique_ptr<TTextOnCVFrm> m_noteForm;
    std::unique_ptr<TFrmCVPage> m_choice;
    TestSupport::MessageBoxes m_boxes;
};

TEST_F(CoverPageChoiceTest, TheNoteButtonAndPreviewFollowTheSelectionAndTheNoteStays)
{
    m_choice->show();
    // Item 0 is selected at first, so no note can be written.
    EXPECT_FALSE(noteButtonEnabled());
    EXPECT_EQ(shownPreview(), 0);

    click(1);
    EXPECT_TRUE(noteButtonEnabled());
    EXPECT_EQ(shownPreview(), 1);
    editNote([](QPlainTextEdit *memo, TTextOnCVFrm *form) {
        memo->setPlainText(QStringLiteral("Call me\nafter six"));
        form->close();
    });
    // The note is kept as one string for each line of the memo.
    EXPECT_EQ(m_choice->sCVPageNote,
              QStringList({QStringLiteral("Call me"), QStringLiteral("after six")}));

    click(0);
    EXPECT_FALSE(noteButtonEnabled());
    EXPECT_EQ(shownPreview(), 0);
    click(2);
    EXPECT_TRUE(noteButtonEnabled());
    EXPECT_EQ(shownPreview(), 2);
    // The note is the fax's, whatever kind is chosen, and the form opens with it.
    QString shownNote;
    editNote([&](QPlainTextEdit *memo, TTextOnCVFrm *form) {
        shownNote = memo->toPlainText();
        // Accepting the note form stores the note just as closing it does; the text shown is the
        // one kept before.
        form->accept();
    });
    EXPECT_EQ(shownNote, QStringLiteral("Call me\nafter six"));
    // Only "OK" confirms.
    EXPECT_EQ(m_choice->iWithCoverPage, 0);
    button("btnOK")->click();
    EXPECT_EQ(m_choice->iWithCoverPage, 2);
    EXPECT_FALSE(m_choice->isVisible());
}

TEST_F(CoverPageChoiceTest, ClosingByTheTitleBarKeepsTheChoiceButShowsTheSelectionAgain)
{
    m_choice->iWithCoverPage = 1;
    m_choice->setSelectedIndex(1);
    m_choice->show();
    click(3);
    // Closing by the title bar leaves iWithCoverPage at 1.
    m_choice->close();
    EXPECT_EQ(m_choice->iWithCoverPage, 1);

    m_choice->show();
    // The next showing keeps item 3, which was clicked last, not the confirmed 1.
    EXPECT_EQ(m_choice->CoverPageRG()->itemIndex(), 3);
    EXPECT_EQ(shownPreview(), 3);
    button("btnOK")->click();
    EXPECT_EQ(m_choice->iWithCoverPage, 3);
    EXPECT_TRUE(m_boxes.asked.isEmpty()) << m_boxes.texts().join(u'\n').toStdString();
}

TEST_F(CoverPageChoiceTest, TheNoteIsTakenAsTheBoxShowsIt)
{
    m_choice->show();
    click(1);
    // About 300 characters, long enough for the memo to wrap the line.
    const QString longLine = QStringLiteral("word ").repeated(60).trimmed();
    editNote([&](QPlainTextEdit *memo, TTextOnCVFrm *form) {
        memo->setPlainText(QStringLiteral("short\n") + longLine + u"\n\nend\n");
        form->close();
    });
    // The long line comes back in pieces that together are the line as typed.
    ASSERT_GT(m_choice->sCVPageNote.size(), 5);
    EXPECT_EQ(m_choice->sCVPageNote.first(), QStringLiteral("short"));
    EXPECT_EQ(m_choice->sCVPageNote.last(), QStringLiteral("end"));
    // The empty line before "end" is kept, but the final newline gives no extra line.
    EXPECT_EQ(m_choice->sCVPageNote.at(m_choice->sCVPageNote.size() - 2), QString());
    const QStringList wrapped = m_choice->sCVPageNote.mid(1, m_choice->sCVPageNote.size() - 3);
    EXPECT_EQ(wrapped.join(QString()).trimmed(), longLine);

    editNote([](QPlainTextEdit *memo, TTextOnCVFrm *form) {
        memo->clear();
        form->close();
    });
    // An emptied memo leaves no lines at all, not one empty line.
    EXPECT_TRUE(m_choice->sCVPageNote.isEmpty());
}

TEST_F(CoverPageChoiceTest, TheSendFaxDialogsSelectionIsAppliedOnlyWhenItDiffers)
{
    m_choice->show();
    m_choice->close();
    // The index already shown reloads nothing: a missing preview goes unnoticed.
    QFile::remove(TFrmCVPage::PreviewFileName(0));
    m_choice->setSelectedIndex(0);
    m_choice->show();
    EXPECT_TRUE(m_boxes.asked.isEmpty());
    EXPECT_EQ(shownPreview(), 0);
    m_choice->close();

    m_choice->setSelectedIndex(2);
    m_choice->show();
    EXPECT_EQ(m_choice->CoverPageRG()->itemIndex(), 2);
    EXPECT_EQ(shownPreview(), 2);
    EXPECT_TRUE(noteButtonEnabled());
}

TEST_F(CoverPageChoiceTest, AMissingPreviewIsReportedAndTheOldPictureStays)
{
    // Preview 3 is removed, so selecting item 3 must fail to load it.
    QFile::remove(TFrmCVPage::PreviewFileName(3));
    m_choice->show();
    click(1);
    click(3);
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_TRUE(m_boxes.asked.first().text.contains(TFrmCVPage::PreviewFileName(3)));
    // The selection moves to item 3 even though its picture failed to load.
    EXPECT_EQ(m_choice->CoverPageRG()->itemIndex(), 3);
    // Preview 1 stays shown.
    EXPECT_EQ(shownPreview(), 1);
    EXPECT_TRUE(noteButtonEnabled());
    // Back to "Do not send" everything is in order again.
    click(0);
    EXPECT_EQ(shownPreview(), 0);
    EXPECT_FALSE(noteButtonEnabled());
}

TEST_F(CoverPageChoiceTest, TheNoteViewerEmptiesItsBoxAfterwards)
{
    QString shown;
    QTimer::singleShot(0, [&] {
        if (auto *form = qobject_cast<TTextOnCVFrm *>(QApplication::activeModalWidget())) {
            shown = form->cvTextMemo()->toPlainText();
            form->cvTextMemo()->appendPlainText(QStringLiteral("typed"));
            form->close();
        }
    });
    // ViewNote shows the given lines joined by newlines in a modal form; the typed line is thrown
    // away.
    m_noteForm->ViewNote({QStringLiteral("one"), QStringLiteral("two")});
    EXPECT_EQ(shown, QStringLiteral("one\ntwo"));
    // After the viewer closes, its memo is empty.
    EXPECT_TRUE(m_noteForm->cvTextMemo()->toPlainText().isEmpty());
}

// The note dialog says how many lines the chosen kind's cover page prints, from its layout, and
// how many the note has once it has more; the viewer of a sent note says nothing of it.
TEST_F(CoverPageChoiceTest, TheNoteDialogSaysHowManyLinesTheCoverPagePrints)
{
    // Item 1 reads General.ini and item 2 reads Urgent.ini, as the line counts below show.
    QDir().mkpath(Folders::ProgramDir() + u"ini");
    // General: from 1000 to the company line at 1200, 4 lines; Urgent: to its end at 1100, 2.
    TestSupport::writeFile(Folders::ProgramDir() + u"ini/General.ini",
                           "[Coord]\r\nBodyText=100,1000\r\nCompanyLine=100,1200\r\n");
    TestSupport::writeFile(Folders::ProgramDir() + u"ini/Urgent.ini",
                           "[Coord]\r\nBodyText=100,1000\r\nBodyTextEnd=100,1100\r\n"
                           "CompanyLine=100,1200\r\n");
    const auto label = [&] {
        return m_noteForm->findChild<QLabel *>(QStringLiteral("lblLinesThatFit"));
    };
    m_choice->show();
    click(1);
    QString shown;
    bool shownVisible = false;
    QString afterTyping;
    editNote([&](QPlainTextEdit *memo, TTextOnCVFrm *form) {
        shown = label()->text();
        shownVisible = label()->isVisible();
        // Six lines, more than the four that General prints, so the label adds the note's count.
        memo->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6"));
        afterTyping = label()->text();
        form->close();
    });
    EXPECT_TRUE(shownVisible);
    EXPECT_TRUE(shown.contains(u'4')) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("left out"))) << shown.toStdString();
    EXPECT_TRUE(afterTyping.contains(QStringLiteral("The note has 6 lines")))
        << afterTyping.toStdString();
    EXPECT_TRUE(afterTyping.contains(QStringLiteral("after line 4"))) << afterTyping.toStdString();

    // Item 2's layout has a BodyTextEnd, which ends the body at 1100 instead of the company line.
    click(2);
    editNote([&](QPlainTextEdit *, TTextOnCVFrm *form) {
        shown = label()->text();
        form->close();
    });
    EXPECT_TRUE(shown.contains(QStringLiteral("prints: 2."))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("after line 2"))) << shown.toStdString();

    // In the viewer, the lines label is hidden.
    QTimer::singleShot(0, [&] {
        shownVisible = label()->isVisible();
        if (auto *form = qobject_cast<TTextOnCVFrm *>(QApplication::activeModalWidget()))
            form->close();
    });
    m_noteForm->ViewNote({QStringLiteral("one")});
    EXPECT_FALSE(shownVisible);
}

// The choice by keys alone: the dialog opens with the focus on the kind chosen, the arrows move
// the choice, Enter confirms it and Escape closes without it.
TEST_F(CoverPageChoiceTest, TheChoiceIsMadeByKeys)
{
    const struct
    {
        int shown;
        std::vector<Qt::Key> keys;
        int result;
        int confirmed;
    } cases[] = {
        {0, {Qt::Key_Down, Qt::Key_Return}, QDialog::Accepted, 1},
        {3, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Enter}, QDialog::Accepted, 1},
        {2, {Qt::Key_Return}, QDialog::Accepted, 2},
        {-1, {Qt::Key_Down, Qt::Key_Escape}, QDialog::Rejected, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        // Each case starts from a confirmed 3, so a rejected run shows that 3 is kept.
        m_choice->iWithCoverPage = 3;
        m_choice->setSelectedIndex(c.shown);
        const QList<QRadioButton *> items = m_choice->CoverPageRG()->findChildren<QRadioButton *>();
        QWidget *focused = nullptr;
        // exec() blocks, so the keys are sent from a timer that fires inside its modal loop.
        QTimer::singleShot(0, m_choice.get(), [&] {
            // The keys go to the window the user works in.
            m_choice->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(m_choice.get()));
            focused = QApplication::focusWidget();
            for (const Qt::Key key : c.keys)
                QTest::keyClick(QApplication::focusWidget(), key);
        });
        EXPECT_EQ(m_choice->exec(), c.result);
        // A selection of -1 puts the focus on item 0, hence the max.
        EXPECT_EQ(focused, items.at(std::max(c.shown, 0)));
        // Escape leaves the confirmed value at 3; each Return or Enter confirms the item the
        // arrows reached.
        EXPECT_EQ(m_choice->iWithCoverPage, c.confirmed);
        EXPECT_FALSE(m_choice->isVisible());
    }
    EXPECT_TRUE(m_boxes.asked.isEmpty()) << m_boxes.texts().join(u'\n').toStdString();
}
