/*
 * Tests the translation loader on a window built in code whose object names match the keys in
 * translation.ini. TranslateForm reads the file from the folder given first to
 * Folders::runStartupSteps. It applies the entries in the form's own section to the form and its
 * children by object name, matching names without regard to case. GetLangMessage answers from the
 * [Misc] entries of the copy read at the last TranslateForm, with "*|*" turned into CRLF and the
 * given default for missing keys. SetStringProperty maps the file's property names onto Qt
 * properties and is tested on its own.
 */
#include "common/folders.h"
#include "common/velquinerror.h"
#include "dialogs/inilang.h"
#include "dialogs/radiogroup.h"
#include "testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

using TestSupport::writeFile;

// A window shaped like the address book and the cover dialog, built in code.
struct SampleForm
{
    // form must stay the first member, because members are built in declaration order and each
    // widget below takes &form as its parent and is deleted with it.
    QWidget form;
    QPushButton *newButton = new QPushButton(QStringLiteral("&New"), &form);
    QGroupBox *group = new QGroupBox(QStringLiteral(" Cover Page "), &form);
    QPlainTextEdit *memo = new QPlainTextEdit(&form);
    // Its items are set by index, like the combo box's, so out-of-range indexes can be checked.
    RadioGroup *cover = new RadioGroup(&form);
    QComboBox *combo = new QComboBox(&form);
    // An action rather than a widget, to show that form children that are not widgets are
    // translated by name too.
    QAction *show = new QAction(QStringLiteral("Show"), &form);

    SampleForm()
    {
        form.setObjectName(QStringLiteral("frmABook"));
        form.setWindowTitle(QStringLiteral("Address Book"));
        newButton->setObjectName(QStringLiteral("NewButton"));
        group->setObjectName(QStringLiteral("GroupBox1"));
        memo->setObjectName(QStringLiteral("cvTextMemo"));
        memo->setPlainText(QStringLiteral("one\ntwo\nthree"));
        cover->setObjectName(QStringLiteral("CoverPageRG"));
        cover->setItems({QStringLiteral("None"), QStringLiteral("General"),
                         QStringLiteral("Urgent"), QStringLiteral("Confidential")});
        combo->setObjectName(QStringLiteral("CountryCB"));
        combo->addItems({QStringLiteral("A"), QStringLiteral("B")});
        show->setObjectName(QStringLiteral("Show1"));
    }
};

class IniLangTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        // The test folder is given as the first folder, which is where translation.ini is looked
        // for.
        Folders::runStartupSteps(path(), path(QStringLiteral("docs")));
    }
    // Removes only the translation file, so each test writes its own.
    void TearDown() override { QFile::remove(path(QStringLiteral("translation.ini"))); }
    void writeTranslation(const QByteArray &text)
    {
        writeFile(path(QStringLiteral("translation.ini")), text);
    }
};

TEST_F(IniLangTest, FormTextsAreReplacedFromTheirOwnSectionOnly)
{
    // Checks several rules together: entries under another form's section are ignored; keys
    // without the form name are ignored; the form name's case does not matter; values are trimmed;
    // out-of-range indexes are ignored; unknown widgets are ignored; properties a widget lacks are
    // ignored.
    writeTranslation("[frmQueue]\r\n"
                     "frmABook.NewButton.Caption=Wrong section\r\n"
                     "[frmABook]\r\n"
                     "NewButton.Caption=No form name\r\n"
                     "frmabook.caption=  Carnet d'adresses  \r\n"
                     "frmABook.NewButton.Caption=Nouveau\r\n"
                     "frmABook.NewButton.Hint=Cr\xE9"
                     "er un contact\r\n"
                     "frmABook.GroupBox1.Caption=  Page de garde  \r\n"
                     "frmABook.Show1.Caption=Afficher\r\n"
                     "frmABook.cvTextMemo.lines[0]=un\r\n"
                     "frmABook.cvTextMemo.lines[1]=\r\n"
                     "frmABook.cvTextMemo.lines[2]=fsdef\r\n"
                     "frmABook.cvTextMemo.lines[3]=added?\r\n"
                     "frmABook.CoverPageRG.items[0]=Aucune\r\n"
                     "frmABook.CoverPageRG.items[3]=Confidentielle\r\n"
                     "frmABook.CoverPageRG.items[4]=Ignored\r\n"
                     "frmABook.CountryCB.items[1]=Be\r\n"
                     "frmABook.NoSuchThing.Caption=x\r\n"
                     "frmABook.CountryCB.Caption=combo boxes have no caption\r\n");
    SampleForm f;
    TranslateForm(&f.form);

    EXPECT_EQ(f.form.windowTitle(), QStringLiteral("Carnet d'adresses"));
    EXPECT_EQ(f.newButton->text(), QStringLiteral("Nouveau"));
    // The single byte in this file without a byte-order mark is read as the matching character.
    EXPECT_EQ(f.newButton->toolTip(), QString::fromUtf16(u"Cr\u00E9er un contact"));
    EXPECT_EQ(f.group->title(), QStringLiteral("Page de garde")); // blanks cannot be given
    EXPECT_EQ(f.show->text(), QStringLiteral("Afficher"));
    EXPECT_EQ(f.memo->toPlainText(), QStringLiteral("un\n\nthree"));
    // items[4] is past the end, so the group keeps its four items, and the untranslated item 1
    // keeps its text.
    ASSERT_EQ(f.cover->itemCount(), 4);
    EXPECT_EQ(f.cover->itemText(0), QStringLiteral("Aucune"));
    EXPECT_EQ(f.cover->itemText(1), QStringLiteral("General"));
    EXPECT_EQ(f.cover->itemText(3), QStringLiteral("Confidentielle"));
    EXPECT_EQ(f.combo->itemText(1), QStringLiteral("Be"));
    EXPECT_EQ(f.combo->count(), 2);
}

TEST_F(IniLangTest, EmptyCaptionKeepsTheDesignTextAndDuplicatesTakeTheLaterEntry)
{
    // An entry before any section belongs to no form. A section repeated in another case is merged
    // with the first, and the later value wins.
    writeTranslation("; comment\r\n"
                     "frmABook.NewButton.Caption=before any section\r\n"
                     "[frmABook]\r\n"
                     "frmABook.NewButton.Caption=first\r\n"
                     "frmABook.GroupBox1.Caption=\r\n"
                     "[FRMABOOK]\r\n"
                     "FRMABOOK.NEWBUTTON.CAPTION=second\r\n");
    SampleForm f;
    TranslateForm(&f.form);
    EXPECT_EQ(f.newButton->text(), QStringLiteral("second"));
    // An empty caption keeps the design text, unlike an empty memo line above.
    EXPECT_EQ(f.group->title(), QStringLiteral(" Cover Page "));
}

TEST_F(IniLangTest, MessagesWithLineBreakMarks)
{
    // The file starts with a byte-order mark, which must not stop the [Misc] section from being
    // found.
    writeTranslation("\xEF\xBB\xBF[Misc]\r\n"
                     "DeleteFax=Supprimer*|*ce fax ?\r\n"
                     "Three=A*|*B*|*C\r\n"
                     "Leading=*|*A\r\n"
                     "LeadingThenTwo=*|*A*|*B\r\n"
                     "Trailing=A*|*\r\n"
                     "Empty=\r\n"
                     "Unicode=\xC3\xA9t\xC3\xA9\r\n");
    SampleForm f;
    // The message copy is loaded by TranslateForm, so it has to run before GetLangMessage sees the
    // file.
    TranslateForm(&f.form);
    struct Case
    {
        const char *key;
        QString expected;
    };
    const Case cases[] = {
        {"DeleteFax", QStringLiteral("Supprimer\r\nce fax ?")},
        {"Three", QStringLiteral("A\r\nB\r\nC")},
        {"Leading", QStringLiteral("\r\nA")},
        {"LeadingThenTwo", QStringLiteral("A\r\nB")},
        {"Trailing", QStringLiteral("A\r\n")},
        {"Empty", QString()},
        {"Unicode", QString::fromUtf16(u"\u00E9t\u00E9")},
        {"Missing", QStringLiteral("default\r\ntext")},
    };
    // An empty value returns an empty string, but a missing key returns the default unchanged.
    for (const Case &c : cases)
        EXPECT_EQ(GetLangMessage(QStringLiteral("default\r\ntext"), QString::fromLatin1(c.key)),
                  c.expected)
            << c.key;
}

TEST_F(IniLangTest, RemovingTheFileRestoresDefaultsAtTheNextShow)
{
    writeTranslation("[Misc]\r\nDeleteFax=Supprimer ce fax ?\r\n");
    SampleForm f;
    TranslateForm(&f.form);
    EXPECT_EQ(GetLangMessage(QStringLiteral("Delete this fax?"), QStringLiteral("DeleteFax")),
              QStringLiteral("Supprimer ce fax ?"));
    QFile::remove(path(QStringLiteral("translation.ini")));
    // Removing the file changes nothing until the next TranslateForm, because messages come from
    // the copy already read.
    EXPECT_EQ(GetLangMessage(QStringLiteral("Delete this fax?"), QStringLiteral("DeleteFax")),
              QStringLiteral("Supprimer ce fax ?"));
    // A new TranslateForm with no file falls back to the defaults.
    TranslateForm(&f.form);
    EXPECT_EQ(GetLangMessage(QStringLiteral("Delete this fax?"), QStringLiteral("DeleteFax")),
              QStringLiteral("Delete this fax?"));
}

TEST_F(IniLangTest, AFileThatCannotBeReadRaisesAndKeepsThePreviousCopy)
{
    writeTranslation("[Misc]\r\nDeleteFax=Supprimer ce fax ?\r\n");
    SampleForm f;
    TranslateForm(&f.form);
    QFile::remove(path(QStringLiteral("translation.ini")));
    // A folder with the file's name exists but cannot be read as a file.
    QDir().mkdir(path(QStringLiteral("translation.ini"))); // exists, cannot be read as a file
    // A read failure raises VelquinError and leaves the earlier copy in place for messages.
    EXPECT_THROW(TranslateForm(&f.form), VelquinError);
    EXPECT_EQ(GetLangMessage(QStringLiteral("Delete this fax?"), QStringLiteral("DeleteFax")),
              QStringLiteral("Supprimer ce fax ?"));
    QDir().rmdir(path(QStringLiteral("translation.ini")));
}

TEST(SetStringProperty, OnlyExistingStringPropertiesAndNonEmptyValues)
{
    QPushButton button(QStringLiteral("Send"));
    // An empty value leaves the property as it was.
    SetStringProperty(&button, QStringLiteral("Caption"), QString());
    EXPECT_EQ(button.text(), QStringLiteral("Send"));
    // An unknown property name is ignored without raising.
    SetStringProperty(&button, QStringLiteral("NoSuchProperty"), QStringLiteral("x"));
    SetStringProperty(&button, QStringLiteral("Caption"), QStringLiteral("Senden"));
    EXPECT_EQ(button.text(), QStringLiteral("Senden"));

    QPlainTextEdit edit;
    // A widget without a text property is left unchanged by Caption, while Hint still sets its
    // tooltip.
    SetStringProperty(&edit, QStringLiteral("Caption"), QStringLiteral("no caption here"));
    EXPECT_TRUE(edit.toPlainText().isEmpty());
    SetStringProperty(&edit, QStringLiteral("Hint"), QStringLiteral("tip"));
    EXPECT_EQ(edit.toolTip(), QStringLiteral("tip"));
}
