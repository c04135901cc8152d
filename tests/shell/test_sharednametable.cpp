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
    EXPECT_EQ(At(2 + 256), 2);
    EXPECT_EQ(fMemory.mid(3 + 256, 2), QByteArray("B\xE9"));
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

TEST_F(SharedNameTableTest, NamesAreCutTo255BytesAndForeignCharactersBecomeQuestionMarks)
{
    fTable.SetCount(0);
    const QString name = u"Ж€"_s + QString(298, u'y');
    ASSERT_EQ(fTable.Append({name}, 0), 1);
    EXPECT_EQ(At(2), 255);
    // '€' is 0x80 in Windows-1252.
    EXPECT_EQ(fMemory.mid(3, 3), QByteArray("?\x80y"));
    EXPECT_EQ(fTable.TakeAll(), QStringList({u"?€"_s + QString(253, u'y')}));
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
    EXPECT_EQ(taken.first(), names.first().left(255));
    EXPECT_EQ(taken.last(), names[127].left(255));
    // Room again: the rest goes in, in order.
    EXPECT_EQ(fTable.Append(names, 128), 72);
    EXPECT_EQ(fTable.TakeAll().first(), names[128].left(255));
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
