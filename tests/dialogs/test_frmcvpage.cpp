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
        QDir().mkpath(Folders::ProgramDir() + u"dib");
        for (int index = 0; index < 4; ++index)
            writePreview(index);
        fNoteForm = std::make_unique<TTextOnCVFrm>();
        fChoice = std::make_unique<TFrmCVPage>(*fNoteForm);
    }
    void TearDown() override
    {
        fChoice.reset();
        fNoteForm.reset();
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
            fChoice->findChild<QLabel *>(QStringLiteral("ImagePreview"))->pixmap().toImage();
        if (shown.isNull())
            return -1;
        for (int index = 0; index < 4; ++index) {
            if (shown.pixelColor(1, 1) == PreviewColours[index])
                return index;
        }
        return -1;
    }
    void click(int item)
    {
        fChoice->CoverPageRG()->findChildren<QRadioButton *>().at(item)->click();
    }
    QPushButton *button(const char *name) const
    {
        return fChoice->findChild<QPushButton *>(QLatin1String(name));
    }
    bool noteButtonEnabled() const { return button("TextOnCVBtn")->isEnabled(); }
    // Presses "Text On Coverpage" and, while the note form is open, lets edit work on its memo
    // and close it.
    void editNote(const std::function<void(QPlainTextEdit *, TTextOnCVFrm *)> &edit)
    {
        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto *form = qobject_cast<TTextOnCVFrm *>(QApplication::activeModalWidget());
            opened = form != nullptr;
            if (form)
                edit(form->cvTextMemo(), form);
        });
        button("TextOnCVBtn")->click();
        ASSERT_TRUE(opened);
    }

    std::unique_ptr<TTextOnCVFrm> fNoteForm;
    std::unique_ptr<TFrmCVPage> fChoice;
    TestSupport::MessageBoxes fBoxes;
};

TEST_F(CoverPageChoiceTest, TheNoteButtonAndPreviewFollowTheSelectionAndTheNoteStays)
{
    fChoice->show();
    EXPECT_FALSE(noteButtonEnabled());
    EXPECT_EQ(shownPreview(), 0);

    click(1);
    EXPECT_TRUE(noteButtonEnabled());
    EXPECT_EQ(shownPreview(), 1);
    editNote([](QPlainTextEdit *memo, TTextOnCVFrm *form) {
        memo->setPlainText(QStringLiteral("Call me\nafter six"));
        form->close();
    });
    EXPECT_EQ(fChoice->sCVPageNote,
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
        form->accept();
    });
    EXPECT_EQ(shownNote, QStringLiteral("Call me\nafter six"));
    // Only "OK" confirms.
    EXPECT_EQ(fChoice->iWithCoverPage, 0);
    button("btnOK")->click();
    EXPECT_EQ(fChoice->iWithCoverPage, 2);
    EXPECT_FALSE(fChoice->isVisible());
}

TEST_F(CoverPageChoiceTest, ClosingByTheTitleBarKeepsTheChoiceButShowsTheSelectionAgain)
{
    fChoice->iWithCoverPage = 1;
    fChoice->setSelectedIndex(1);
    fChoice->show();
    click(3);
    fChoice->close();
    EXPECT_EQ(fChoice->iWithCoverPage, 1);

    fChoice->show();
    EXPECT_EQ(fChoice->CoverPageRG()->itemIndex(), 3);
    EXPECT_EQ(shownPreview(), 3);
    button("btnOK")->click();
    EXPECT_EQ(fChoice->iWithCoverPage, 3);
    EXPECT_TRUE(fBoxes.asked.isEmpty()) << fBoxes.texts().join(u'\n').toStdString();
}

TEST_F(CoverPageChoiceTest, TheNoteIsTakenAsTheBoxShowsIt)
{
    fChoice->show();
    click(1);
    const QString longLine = QStringLiteral("word ").repeated(60).trimmed();
    editNote([&](QPlainTextEdit *memo, TTextOnCVFrm *form) {
        memo->setPlainText(QStringLiteral("short\n") + longLine + u"\n\nend\n");
        form->close();
    });
    // The long line comes back in pieces that together are the line as typed.
    ASSERT_GT(fChoice->sCVPageNote.size(), 5);
    EXPECT_EQ(fChoice->sCVPageNote.first(), QStringLiteral("short"));
    EXPECT_EQ(fChoice->sCVPageNote.last(), QStringLiteral("end"));
    EXPECT_EQ(fChoice->sCVPageNote.at(fChoice->sCVPageNote.size() - 2), QString());
    const QStringList wrapped = fChoice->sCVPageNote.mid(1, fChoice->sCVPageNote.size() - 3);
    EXPECT_EQ(wrapped.join(QString()).trimmed(), longLine);

    editNote([](QPlainTextEdit *memo, TTextOnCVFrm *form) {
        memo->clear();
        form->close();
    });
    EXPECT_TRUE(fChoice->sCVPageNote.isEmpty());
}

TEST_F(CoverPageChoiceTest, TheSendFaxDialogsSelectionIsAppliedOnlyWhenItDiffers)
{
    fChoice->show();
    fChoice->close();
    // The index already shown reloads nothing: a missing preview goes unnoticed.
    QFile::remove(TFrmCVPage::PreviewFileName(0));
    fChoice->setSelectedIndex(0);
    fChoice->show();
    EXPECT_TRUE(fBoxes.asked.isEmpty());
    EXPECT_EQ(shownPreview(), 0);
    fChoice->close();

    fChoice->setSelectedIndex(2);
    fChoice->show();
    EXPECT_EQ(fChoice->CoverPageRG()->itemIndex(), 2);
    EXPECT_EQ(shownPreview(), 2);
    EXPECT_TRUE(noteButtonEnabled());
}

TEST_F(CoverPageChoiceTest, AMissingPreviewIsReportedAndTheOldPictureStays)
{
    QFile::remove(TFrmCVPage::PreviewFileName(3));
    fChoice->show();
    click(1);
    click(3);
    ASSERT_EQ(fBoxes.asked.size(), 1);
    EXPECT_TRUE(fBoxes.asked.first().text.contains(TFrmCVPage::PreviewFileName(3)));
    EXPECT_EQ(fChoice->CoverPageRG()->itemIndex(), 3);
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
    fNoteForm->ViewNote({QStringLiteral("one"), QStringLiteral("two")});
    EXPECT_EQ(shown, QStringLiteral("one\ntwo"));
    EXPECT_TRUE(fNoteForm->cvTextMemo()->toPlainText().isEmpty());
}

// The note dialog says how many lines the chosen kind's cover page prints, from its layout, and
// how many the note has once it has more; the viewer of a sent note says nothing of it.
TEST_F(CoverPageChoiceTest, TheNoteDialogSaysHowManyLinesTheCoverPagePrints)
{
    QDir().mkpath(Folders::ProgramDir() + u"ini");
    // General: from 1000 to the company line at 1200, 4 lines; Urgent: to its end at 1100, 2.
    TestSupport::writeFile(Folders::ProgramDir() + u"ini/General.ini",
                           "[Coord]\r\nBodyText=100,1000\r\nCompanyLine=100,1200\r\n");
    TestSupport::writeFile(Folders::ProgramDir() + u"ini/Urgent.ini",
                           "[Coord]\r\nBodyText=100,1000\r\nBodyTextEnd=100,1100\r\n"
                           "CompanyLine=100,1200\r\n");
    const auto label = [&] {
        return fNoteForm->findChild<QLabel *>(QStringLiteral("lblLinesThatFit"));
    };
    fChoice->show();
    click(1);
    QString shown;
    bool shownVisible = false;
    QString afterTyping;
    editNote([&](QPlainTextEdit *memo, TTextOnCVFrm *form) {
        shown = label()->text();
        shownVisible = label()->isVisible();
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

    click(2);
    editNote([&](QPlainTextEdit *, TTextOnCVFrm *form) {
        shown = label()->text();
        form->close();
    });
    EXPECT_TRUE(shown.contains(QStringLiteral("prints: 2."))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("after line 2"))) << shown.toStdString();

    QTimer::singleShot(0, [&] {
        shownVisible = label()->isVisible();
        if (auto *form = qobject_cast<TTextOnCVFrm *>(QApplication::activeModalWidget()))
            form->close();
    });
    fNoteForm->ViewNote({QStringLiteral("one")});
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
        fChoice->iWithCoverPage = 3;
        fChoice->setSelectedIndex(c.shown);
        const QList<QRadioButton *> items = fChoice->CoverPageRG()->findChildren<QRadioButton *>();
        QWidget *focused = nullptr;
        QTimer::singleShot(0, fChoice.get(), [&] {
            // The keys go to the window the user works in.
            fChoice->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(fChoice.get()));
            focused = QApplication::focusWidget();
            for (const Qt::Key key : c.keys)
                QTest::keyClick(QApplication::focusWidget(), key);
        });
        EXPECT_EQ(fChoice->exec(), c.result);
        EXPECT_EQ(focused, items.at(std::max(c.shown, 0)));
        EXPECT_EQ(fChoice->iWithCoverPage, c.confirmed);
        EXPECT_FALSE(fChoice->isVisible());
    }
    EXPECT_TRUE(fBoxes.asked.isEmpty()) << fBoxes.texts().join(u'\n').toStdString();
}
