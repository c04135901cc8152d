/*
 * Tests new correlation ids, the check that tells a correlation key apart from other text, and
 * AllCharsIn with the Digits set.
 */
#include "common/correlation.h"
#include "common/textutil.h"

#include <QSet>

#include <gtest/gtest.h>

TEST(Correlation, NewIdsAre32UpperCaseHexDigitsAndNeverRepeat)
{
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        // Each of 1000 new ids must be 32 upper-case hex digits and differ from every id before
        // it.
        const QString id = NewCorrelationId();
        ASSERT_EQ(id.size(), 32);
        ASSERT_TRUE(isCorrelationKey(id));
        ASSERT_EQ(id, id.toUpper());
        ASSERT_FALSE(seen.contains(id));
        seen.insert(id);
    }
}

TEST(Correlation, KeysThatMayNotBecomePathsAreRecognised)
{
    EXPECT_TRUE(isCorrelationKey(u"0123456789ABCDEF0123456789abcdef"));
    EXPECT_FALSE(isCorrelationKey(u"0123456789ABCDEF0123456789ABCDE"));
    // This string is also 32 characters long, so it fails on its characters, not on its length.
    EXPECT_FALSE(isCorrelationKey(u"../../../../../../../../etc/pass"));
    EXPECT_FALSE(isCorrelationKey(u"0123456789ABCDEF0123456789ABCDEG"));
}

TEST(AllCharsIn, DigitRule)
{
    // An empty string passes, having no character outside the set.
    EXPECT_TRUE(AllCharsIn(u"", Digits));
    EXPECT_TRUE(AllCharsIn(u"15550100123", Digits));
    EXPECT_FALSE(AllCharsIn(u"12a4", Digits));
    // Only ASCII 0 to 9 count as Digits.
    EXPECT_FALSE(AllCharsIn(u"12\u0664", Digits)); // an Arabic-Indic digit
    EXPECT_FALSE(AllCharsIn(u"1 2", Digits));
}
