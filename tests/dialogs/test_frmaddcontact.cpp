/*
 * Tests CheckContactEntry, the check that turns typed contact fields into a stored contact, and
 * then the TfrmAddContact dialog built on it. The first test runs a table of typed numbers, area
 * codes and country entries through the check and compares each verdict and stored fax number. The
 * fixture writes a three-entry country list; its open() prepares the dialog either for a new
 * contact or for editing a fixed contact, then shows it. The dialog tests type into the named line
 * edits, press OK, and read the recorded message boxes, okPressed and enteredContact().
 */
#include "common/folders.h"
#include "dialogs/contactentry.h"
#include "dialogs/frmaddcontact.h"
#include "messageboxes.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using TestSupport::writeFile;
using Verdict = ContactCheck::Verdict;

TEST(ContactEntry, OkAcceptsOnlyADigitNumberAndComposesNewNumbers)
{
    const QString us = QStringLiteral("United States - 1");
    // The country entry's code is the part after the dash with its blanks removed, as "United
    // Kingdom - 4 4" gives 44; "OTHER" and an empty entry add nothing. The stored number is that
    // code, then the area code, then the number, each without blanks.
    const struct
    {
        const char *name;
        QString number;
        QString areaCode;
        std::optional<QString> country; // nothing: an edited contact
        Verdict verdict;
        QString stored; // the fax number stored when accepted
    } cases[] = {
        {"blanks leave the number",
         QStringLiteral("555 01 00"),
         {},
         std::nullopt,
         Verdict::Accepted,
         QStringLiteral("5550100")},
        {"a hyphen is refused", QStringLiteral("555-01"), {}, us, Verdict::OnlyNumbers, {}},
        {"empty", QString(), QStringLiteral("206"), us, Verdict::EnterNumber, {}},
        {"blanks alone are empty", QStringLiteral("   "), {}, us, Verdict::EnterNumber, {}},
        {"digits of another script",
         QString::fromUtf16(u"\u0665\u0665"),
         {},
         us,
         Verdict::OnlyNumbers,
         {}},
        {"composed", QStringLiteral("555"), QStringLiteral("206"), us, Verdict::Accepted,
         QStringLiteral("1206555")},
        {"the area code is not checked", QStringLiteral("555"), QStringLiteral("2O 6"), us,
         Verdict::Accepted, QStringLiteral("12O6555")},
        {"a code with a blank",
         QStringLiteral("946"),
         {},
         QStringLiteral("United Kingdom - 4 4"),
         Verdict::Accepted,
         QStringLiteral("44946")},
        {"no code", QStringLiteral("1"), QStringLiteral("30"), QStringLiteral("Other - OTHER"),
         Verdict::Accepted, QStringLiteral("301")},
        {"no country list", QStringLiteral("1"), QStringLiteral("30"), QString(), Verdict::Accepted,
         QStringLiteral("301")},
        {"the separator in the area code",
         QStringLiteral("1"),
         QStringLiteral("$@#"),
         us,
         Verdict::CannotStore,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Contact typed{QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"),
                            c.number};
        // Only digits 0 to 9 pass in the number. The area code is not checked for digits, only for
        // "$@#", so "2O 6" becomes 2O6.
        const ContactCheck check = CheckContactEntry(typed, c.areaCode, c.country);
        EXPECT_EQ(check.verdict, c.verdict);
        if (c.verdict == Verdict::Accepted) {
            // An accepted check keeps the typed names and company and replaces only the fax
            // number.
            EXPECT_EQ(check.contact,
                      (Contact{typed.firstName, typed.lastName, typed.company, c.stored}));
        }
    }
    // The check also refuses "$@#" in the first name of an edited contact, and storeError names
    // the field that holds it.
    const ContactCheck separator =
        CheckContactEntry({QStringLiteral("A$@#B"), {}, {}, QStringLiteral("1")}, {}, std::nullopt);
    EXPECT_EQ(separator.verdict, Verdict::CannotStore);
    EXPECT_TRUE(separator.storeError.contains(QStringLiteral("first name")));
}

class FrmAddContactTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        QDir().mkpath(path(QStringLiteral("program")));
        Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
        // Three countries; index 2 is the United Kingdom entry with the blank inside its code.
        writeFile(path(QStringLiteral("program/cprefix.txt")),
                  "United States - 1\r\nOther - OTHER\r\nUnited Kingdom - 4 4\r\n");
    }

    TfrmAddContact &open(bool newContact)
    {
        m_form = std::make_unique<TfrmAddContact>();
        if (newContact)
            m_form->PrepareNew();
        else
            m_form->PrepareEdit({QStringLiteral("Ann"), QStringLiteral("Lee"),
                                 QStringLiteral("Acme"), QStringLiteral("44 20 7946")});
        m_form->show();
        return *m_form;
    }
    QLineEdit *edit(const char *name) const
    {
        return m_form->findChild<QLineEdit *>(QString::fromLatin1(name));
    }
    QComboBox *countries() const
    {
        return m_form->findChild<QComboBox *>(QStringLiteral("CountryCB"));
    }
    void set(const char *name, const QString &text) { edit(name)->setText(text); }
    void ok() { m_form->findChild<QPushButton *>(QStringLiteral("btnOK"))->click(); }

    TestSupport::MessageBoxes m_boxes;
    std::unique_ptr<TfrmAddContact> m_form;
};

TEST_F(FrmAddContactTest, ANewContactGetsItsNumberComposed)
{
    open(true);
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Add New Contact"));
    ASSERT_EQ(countries()->count(), 3);
    EXPECT_EQ(countries()->currentIndex(), 0);
    EXPECT_TRUE(countries()->isVisible());
    EXPECT_TRUE(edit("ACodeEdit")->isVisible());
    EXPECT_TRUE(m_form->findChild<QLabel *>(QStringLiteral("lblAreaCode"))->isVisible());

    set("FirstNameEdit", QStringLiteral("Carol"));
    // Index 2 gives the country code 44.
    countries()->setCurrentIndex(2);
    set("ACodeEdit", QStringLiteral("20 7"));
    set("NumberEdit", QStringLiteral("946 0000"));
    ok();
    EXPECT_TRUE(m_boxes.asked.isEmpty()) << m_boxes.texts().join(u'|').toStdString();
    EXPECT_TRUE(m_form->okPressed);
    EXPECT_FALSE(m_form->isVisible());
    // After OK the number field shows the number without its blanks.
    EXPECT_EQ(edit("NumberEdit")->text(), QStringLiteral("9460000"));
    // 44, then "20 7" as 207, then 9460000 gives 442079460000.
    EXPECT_EQ(m_form->enteredContact(),
              (Contact{QStringLiteral("Carol"), {}, {}, QStringLiteral("442079460000")}));
}

TEST_F(FrmAddContactTest, WrongNumbersAreAnsweredAndTheDialogStaysOpen)
{
    open(true);
    set("FirstNameEdit", QStringLiteral("Ann"));
    set("CompanyEdit", QStringLiteral("Acme"));
    set("ACodeEdit", QStringLiteral("206"));
    // No number has been typed yet, so the check's verdict is EnterNumber.
    ok();
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].title, QStringLiteral("ERROR"));
    EXPECT_EQ(m_boxes.asked[0].text, QStringLiteral("You have to enter a number first."));
    EXPECT_EQ(m_boxes.asked[0].type, MsgDlgType::Plain);
    // That first refusal leaves the area code as typed.
    EXPECT_EQ(edit("ACodeEdit")->text(), QStringLiteral("206"));

    set("NumberEdit", QStringLiteral("555-01"));
    // A hyphen is refused, and this answer empties both the area code and the number while keeping
    // the names and company.
    ok();
    ASSERT_EQ(m_boxes.asked.size(), 2);
    EXPECT_EQ(m_boxes.asked[1].title, QStringLiteral("ERROR"));
    EXPECT_EQ(m_boxes.asked[1].text, QStringLiteral("You can use only numbers in number field"));
    EXPECT_TRUE(edit("ACodeEdit")->text().isEmpty());
    EXPECT_TRUE(edit("NumberEdit")->text().isEmpty());
    EXPECT_EQ(edit("FirstNameEdit")->text(), QStringLiteral("Ann"));
    EXPECT_EQ(edit("CompanyEdit")->text(), QStringLiteral("Acme"));

    set("CompanyEdit", QStringLiteral("Acme $@# Ltd"));
    set("NumberEdit", QStringLiteral("555"));
    // "$@#" in the company is refused by name in the message, and the company text is left for the
    // user to correct.
    ok();
    ASSERT_EQ(m_boxes.asked.size(), 3);
    EXPECT_TRUE(m_boxes.asked[2].text.contains(QStringLiteral("$@#")));
    EXPECT_EQ(edit("CompanyEdit")->text(), QStringLiteral("Acme $@# Ltd"));
    EXPECT_FALSE(m_form->okPressed);
    EXPECT_TRUE(m_form->isVisible());
}

TEST_F(FrmAddContactTest, AnEditedNumberIsTakenWholeWithoutTheCountryList)
{
    open(false);
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Edit Contact"));
    // An edit shows neither the country list, the area code nor their labels.
    EXPECT_FALSE(countries()->isVisible());
    EXPECT_FALSE(edit("ACodeEdit")->isVisible());
    EXPECT_FALSE(m_form->findChild<QLabel *>(QStringLiteral("lblCountryCode"))->isVisible());
    EXPECT_EQ(edit("NumberEdit")->text(), QStringLiteral("44 20 7946"));
    ok();
    EXPECT_TRUE(m_form->okPressed);
    // The edited number is taken whole, without blanks and without any country or area code.
    EXPECT_EQ(m_form->enteredContact(),
              (Contact{QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("Acme"),
                       QStringLiteral("44207946")}));
}

TEST_F(FrmAddContactTest, WithoutTheCountryListTheDialogSaysSoAndStaysUsable)
{
    QFile::remove(path(QStringLiteral("program/cprefix.txt")));
    open(true);
    // The missing country list is reported once, when the dialog opens.
    ASSERT_EQ(m_boxes.asked.size(), 1);
    EXPECT_EQ(m_boxes.asked[0].title, QStringLiteral("Error"));
    EXPECT_EQ(m_boxes.asked[0].text, QStringLiteral("cprefix.txt not found."));
    EXPECT_FALSE(countries()->isEnabled());
    set("ACodeEdit", QStringLiteral("30"));
    set("NumberEdit", QStringLiteral("1234"));
    ok();
    EXPECT_TRUE(m_form->okPressed);
    // With no country list, the number is only the area code and the number, 30 and 1234.
    EXPECT_EQ(m_form->enteredContact().faxNumber, QStringLiteral("301234"));
}

TEST_F(FrmAddContactTest, ATranslatedTitleReplacesBothTitles)
{
    writeFile(path(QStringLiteral("program/translation.ini")),
              "[frmAddContact]\r\nfrmAddContact.Caption=Contact\r\n"
              "frmAddContact.btnOK.Caption=&Bien\r\n");
    // The same translated caption titles both the new-contact and the edit modes.
    for (const bool newContact : {true, false}) {
        open(newContact);
        EXPECT_EQ(m_form->windowTitle(), QStringLiteral("Contact"));
        EXPECT_EQ(m_form->findChild<QPushButton *>(QStringLiteral("btnOK"))->text(),
                  QStringLiteral("&Bien"));
    }
}

TEST_F(FrmAddContactTest, CancelLeavesOkPressedFalse)
{
    open(true);
    set("NumberEdit", QStringLiteral("1"));
    m_form->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    // Cancel hides the dialog without setting okPressed, even with a valid number typed.
    EXPECT_FALSE(m_form->okPressed);
    EXPECT_FALSE(m_form->isVisible());
}
