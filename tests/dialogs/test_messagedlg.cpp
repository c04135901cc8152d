#include "common/velquinerror.h"
#include "dialogs/messagedlg.h"

#include <QApplication>

#include <gtest/gtest.h>

TEST(MessageDlg, TheSeamAnswersAndSeesTheRequest)
{
    MessageRequest seen;
    MessageDlgSeam::setResponder([&seen](const MessageRequest &request) {
        seen = request;
        return QMessageBox::No;
    });
    EXPECT_EQ(MessageDlg(nullptr, QStringLiteral("Confirm"), QStringLiteral("Delete this fax?"),
                         MsgDlgType::Confirmation, QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
    EXPECT_EQ(seen.text, QStringLiteral("Delete this fax?"));
    EXPECT_EQ(seen.type, MsgDlgType::Confirmation);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    MessageDlgSeam::setResponder({});
}

TEST(RunGuarded, AnErrorIsShownAsAnErrorBoxAndGoesNoFurther)
{
    SetApplicationTitle(QStringLiteral("Fax File Cabinet"));
    MessageRequest seen;
    MessageDlgSeam::setResponder([&seen](const MessageRequest &request) {
        seen = request;
        return QMessageBox::Ok;
    });
    bool after = false;
    RunGuarded(nullptr, [] { throw VelquinError(QStringLiteral("Unable to write to /x/y.ini")); });
    after = true;
    EXPECT_TRUE(after);
    EXPECT_EQ(seen.type, MsgDlgType::Error);
    EXPECT_EQ(seen.title, QStringLiteral("Fax File Cabinet"));
    EXPECT_EQ(seen.text, QStringLiteral("Unable to write to /x/y.ini"));
    MessageDlgSeam::setResponder({});
}
