#include "common/velquinerror.h"
#include "shell/sharednametable.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace Qt::StringLiterals;

namespace {

// The table's 32770 bytes and a guard after them that no write may reach.
class SharedNameTableTest : public ::testing::Test
{
protected:
    static constexpr int Guard = 64;
    QByteArray fMemory = QByteArray(TSharedNameTable::Size + Guard, '\xAA');
    TSharedNameTable fTable{reinterpret_cast<uchar *>(fMemory.data())};

    uchar At(int offset) const { return static_cast<uchar>(fMemory[offset]); }
    bool GuardIntact() const { return fMemory.right(Guard) == QByteArray(Guard, '\xAA'); }
};

TEST_F(SharedNameTableTest, LayoutIsCountThenLengthPrefixedSlots)
{
    ASSERT_EQ(TSharedNameTable::Size, 32770);
    fTable.SetCount(0);
    EXPECT_EQ(fTable.Append({u"skip"_s, u"C:\\a.ini"_s, u"Bé"_s}, 1), 2);

    EXPECT_EQ(At(0), 2);
    EXPECT_EQ(At(1), 0);
    EXPECT_EQ(At(2), 8);
    EXPECT_EQ(fMemory.mid(3, 8), QByteArray("C:\\a.ini"));
    // The bytes after a name are left as they were.
    EXPECT_EQ(At(11), 0xAA);
    EXPECT_EQ(At(2 + 256), 3);
    EXPECT_EQ(fMemory.mid(3 + 256, 3), QByteArray("B\xC3\xA9"));
}

TEST_F(SharedNameTableTest, CountIsLittleEndian)
{
    fMemory[0] = '\x05';
    fMemory[1] = '\x00';
    EXPECT_EQ(fTable.Count(), 5);
    fTable.SetCount(0x0102);
    EXPECT_EQ(At(0), 0x02);
    EXPECT_EQ(At(1), 0x01);
}

TEST_F(SharedNameTableTest, NamesAreTheirFileSystemBytesAndOneThatDoesNotFitIsNeverCut)
{
    fTable.SetCount(0);
    // 255 bytes: 'Ж' and '€' are two and three bytes in UTF-8.
    const QString fits = u"Ж€"_s + QString(250, u'y');
    ASSERT_TRUE(TSharedNameTable::Fits(fits));
    ASSERT_EQ(fTable.Append({fits}, 0), 1);
    EXPECT_EQ(At(2), 255);
    EXPECT_EQ(fMemory.mid(3, 6), QByteArray("\xD0\x96\xE2\x82\xACy"));

    const QString tooLong = fits + u'y';
    EXPECT_FALSE(TSharedNameTable::Fits(tooLong));
    EXPECT_THROW(fTable.Append({u"before"_s, tooLong}, 0), VelquinError);
    // No name of the failed call is counted.
    EXPECT_EQ(fTable.Count(), 1);
    EXPECT_EQ(fTable.TakeAll(), QStringList({fits}));
}

TEST_F(SharedNameTableTest, FullTableTakesNoMoreAndNothingIsWrittenPastIt)
{
    QStringList names;
    for (int i = 0; i < 200; ++i)
        names.append(QStringLiteral("%1-").arg(i) + QString(250, u'z'));
    fTable.SetCount(0);
    EXPECT_EQ(fTable.Append(names, 0), TSharedNameTable::Capacity);
    EXPECT_EQ(fTable.Count(), 128);
    EXPECT_EQ(fTable.Append(names, 128), 0);
    EXPECT_TRUE(GuardIntact());

    const QStringList taken = fTable.TakeAll();
    EXPECT_EQ(fTable.Count(), 0);
    ASSERT_EQ(taken.size(), 128);
    EXPECT_EQ(taken.first(), names.first());
    EXPECT_EQ(taken.last(), names[127]);
    // Room again: the rest goes in, in order.
    EXPECT_EQ(fTable.Append(names, 128), 72);
    EXPECT_EQ(fTable.TakeAll().first(), names[128]);
}

TEST_F(SharedNameTableTest, DamagedCountNeverReadsPastTheLastSlot)
{
    fTable.SetCount(0);
    ASSERT_EQ(fTable.Append({u"only"_s}, 0), 1);
    fTable.SetCount(0xFFFF);
    EXPECT_EQ(fTable.TakeAll().size(), TSharedNameTable::Capacity);
    EXPECT_EQ(fTable.Count(), 0);
}

} // namespace
