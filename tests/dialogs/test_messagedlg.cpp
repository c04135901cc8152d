/*
 * Checks two paths through the message-box seam. MessageDlg passes its text, type and buttons to
 * TestSupport::MessageBoxes and returns the answer that object was built with. RunGuarded catches
 * a VelquinError thrown in a handler, shows it as one Error box under the application title, and
 * skips the rest of the handler.
 */
#include "common/velquinerror.h"
#include "dialogs/messagedlg.h"
#include "messageboxes.h"

#include <QApplication>

#include <gtest/gtest.h>

TEST(MessageDlg, TheSeamAnswersAndSeesTheRequest)
{
    // Built with No, so MessageDlg returns No though Yes is offered too.
    TestSupport::MessageBoxes boxes(QMessageBox::No);
    EXPECT_EQ(MessageDlg(nullptr, QStringLiteral("Confirm"), QStringLiteral("Delete this fax?"),
                         MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
    ASSERT_EQ(boxes.asked.size(), 1);
    const MessageRequest &seen = boxes.asked[0];
    EXPECT_EQ(seen.text, QStringLiteral("Delete this fax?"));
    EXPECT_EQ(seen.type, MsgDlgType::Confirmation);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
}

TEST(RunGuarded, AnErrorIsShownAsAnErrorBoxAndGoesNoFurther)
{
    // Set first so the error box's title can be checked against it.
    SetApplicationTitle(QStringLiteral("Fax File Cabinet"));
    TestSupport::MessageBoxes boxes;
    const auto failingStep = [] {
        throw VelquinError(QStringLiteral("Unable to write to /x/y.ini"));
    };
    bool restOfHandlerRan = false;
    RunGuarded(nullptr, [&] {
        failingStep();
        restOfHandlerRan = true;
    });
    EXPECT_FALSE(restOfHandlerRan);
    ASSERT_EQ(boxes.asked.size(), 1);
    const MessageRequest &seen = boxes.asked[0];
    EXPECT_EQ(seen.type, MsgDlgType::Error);
    EXPECT_EQ(seen.title, QStringLiteral("Fax File Cabinet"));
    EXPECT_EQ(seen.text, QStringLiteral("Unable to write to /x/y.ini"));
}
