/*
 * Checks the recipient helpers. countryCode takes the code after the first " - " of a country list
 * item. NumberPart and NamePart split a "number@name" entry, and RecordedRecipient picks the
 * recorded text. RecipientList refuses entries that are equal ignoring case, also when
 * LoadBroadcastList reads lines holding a number with an optional "=name".
 */
#include "sending/recipientlist.h"

#include <gtest/gtest.h>

TEST(CountryCode, FromTheCountryListItem)
{
    struct Case
    {
        const char *item;
        const char *code;
    };
    // A code part of "OTHER" or "othe", and an empty item, give an empty code.
    const Case cases[] = {
        {"United States - 1", "1"},
        {"Some Islands - 1 684", "1684"}, // blanks inside are removed
        {"Oddland - 44 - 2", "44-2"},     // only the first separator counts
        {"NoSeparator", "Separator"},     // from the third character on
        {"Other - OTHER", ""},
        {"Other - othe", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(countryCode(QString::fromLatin1(c.item)), QString::fromLatin1(c.code)) << c.item;
}

TEST(RecipientEntry, PartsAndRecordedText)
{
    // The number loses its blanks and ends at the first '@'. The name is everything after that
    // '@', a second '@' included, and it is a null string when empty.
    EXPECT_EQ(NumberPart(QStringLiteral("1 555 0100123@Anna@Home")), QStringLiteral("15550100123"));
    EXPECT_EQ(NamePart(QStringLiteral("15550100123@Anna@Home")), QStringLiteral("Anna@Home"));
    EXPECT_EQ(NamePart(QStringLiteral("15550100123@")), QString());
    EXPECT_EQ(RecordedRecipient(1, QStringLiteral("15550100123"), QStringLiteral("Anna")),
              QStringLiteral("15550100123@Anna"));
    // With 3 recipients the count and "-Numbers@Broadcast" are recorded instead of the number and
    // name.
    EXPECT_EQ(RecordedRecipient(3, QStringLiteral("15550100123"), QStringLiteral("Anna")),
              QStringLiteral("3-Numbers@Broadcast"));
}

TEST(RecipientList, NoTwoEntriesEqualIgnoringCase)
{
    RecipientList list;
    EXPECT_TRUE(list.AddRecipient(QStringLiteral("15550100123@Anna")));
    // Same number with a name differing only in case is refused, while an empty name makes a
    // distinct entry.
    EXPECT_FALSE(list.AddRecipient(QStringLiteral("15550100123@ANNA")));
    EXPECT_TRUE(list.AddRecipient(QStringLiteral("15550100123@")));
    list.removeAt(0);
    EXPECT_TRUE(list.AddRecipient(QStringLiteral("15550100123@anna")));
    EXPECT_EQ(list.entries(),
              QStringList({QStringLiteral("15550100123@"), QStringLiteral("15550100123@anna")}));
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(list.AddRecipient(QStringLiteral("15550100123@Anna")));
}

TEST(RecipientList, BroadcastListRules)
{
    RecipientList list;
    // The second line normalises to the first number and is skipped, and the name is cut to 20
    // characters. A letter in the number, an empty number, an empty line and "1-555=Dashed" are
    // all dropped. Only the entries added are returned.
    const QStringList added = list.LoadBroadcastList(
        {QStringLiteral("1-555-010-0123"), QStringLiteral("\t1 (555) 0100 123  "),
         QStringLiteral("15550100123=Acme Sales Department Europe"), QStringLiteral("555a0100"),
         QStringLiteral(""), QStringLiteral("=Nameless"), QStringLiteral("1-555=Dashed")},
        false);
    EXPECT_EQ(added, QStringList({QStringLiteral("15550100123@"),
                                  QStringLiteral("15550100123@Acme Sales Departmen")}));
    EXPECT_EQ(list.count(), 2);
}

TEST(RecipientList, NoDuplicatesCheckAppendsBareLinesRaw)
{
    RecipientList list;
    // With true, bare lines are kept as given with '@' appended, repeats included, while "12=X"
    // after "12=x" is not added.
    list.LoadBroadcastList({QStringLiteral(""), QStringLiteral("abc"), QStringLiteral("abc"),
                            QStringLiteral("12=x"), QStringLiteral("12=X")},
                           true);
    EXPECT_EQ(list.entries(), QStringList({QStringLiteral("@"), QStringLiteral("abc@"),
                                           QStringLiteral("abc@"), QStringLiteral("12@x")}));
}

TEST(RecipientList, TenThousandLinesWithDuplicatesKeepOnePerNumber)
{
    QStringList lines;
    for (int i = 0; i < 10000; ++i)
        lines.append(QString::number(15550000000LL + i % 5000));
    RecipientList list;
    list.LoadBroadcastList(lines, false);
    EXPECT_EQ(list.count(), 5000);
}
