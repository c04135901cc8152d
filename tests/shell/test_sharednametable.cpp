/*
 * Checks the byte layout and limits of a name table written straight into caller-given memory: a
 * two-byte little-endian count, then fixed slots of 256 bytes, each a length byte followed by the
 * name's UTF-8 bytes. The fixture lays the table over a buffer filled with 0xAA and followed by
 * guard bytes, so any byte the table writes or skips can be checked. Since 2 + 128 × 256 = 32770,
 * the 128 slots fill Size exactly. The tests cover appending from a start index, names too long
 * for a slot, a full table and a damaged count.
 */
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
    // The 0xAA fill marks every byte the table has not written.
    QByteArray m_memory = QByteArray(TSharedNameTable::Size + Guard, '\xAA');
    // m_memory is declared first, so it is built before the table takes its data pointer.
    TSharedNameTable m_table{reinterpret_cast<uchar *>(m_memory.data())};

    uchar at(int offset) const { return static_cast<uchar>(m_memory[offset]); }
    bool guardIntact() const { return m_memory.right(Guard) == QByteArray(Guard, '\xAA'); }
};

TEST_F(SharedNameTableTest, LayoutIsCountThenLengthPrefixedSlots)
{
    ASSERT_EQ(TSharedNameTable::Size, 32770);
    m_table.SetCount(0);
    // Start index 1 skips "skip", and the return value is how many names went in.
    EXPECT_EQ(m_table.Append({u"skip"_s, u"C:\\a.ini"_s, u"Bé"_s}, 1), 2);

    EXPECT_EQ(at(0), 2);
    EXPECT_EQ(at(1), 0);
    EXPECT_EQ(at(2), 8);
    EXPECT_EQ(m_memory.mid(3, 8), QByteArray("C:\\a.ini"));
    // The bytes after a name are left as they were.
    EXPECT_EQ(at(11), 0xAA);
    // The second slot starts 256 bytes after the first, and "Bé" takes 3 bytes because é is two
    // bytes in UTF-8.
    EXPECT_EQ(at(2 + 256), 3);
    EXPECT_EQ(m_memory.mid(3 + 256, 3), QByteArray("B\xC3\xA9"));
}

TEST_F(SharedNameTableTest, CountIsLittleEndian)
{
    m_memory[0] = '\x05';
    m_memory[1] = '\x00';
    EXPECT_EQ(m_table.Count(), 5);
    // 0x0102 stores its low byte 0x02 first.
    m_table.SetCount(0x0102);
    EXPECT_EQ(at(0), 0x02);
    EXPECT_EQ(at(1), 0x01);
}

TEST_F(SharedNameTableTest, NamesAreTheirFileSystemBytesAndOneThatDoesNotFitIsNeverCut)
{
    m_table.SetCount(0);
    // 255 bytes: 'Ж' and '€' are two and three bytes in UTF-8.
    const QString fits = u"Ж€"_s + QString(250, u'y');
    // 2 + 3 + 250 = 255 bytes, the most a length byte can hold.
    ASSERT_TRUE(TSharedNameTable::Fits(fits));
    ASSERT_EQ(m_table.Append({fits}, 0), 1);
    EXPECT_EQ(at(2), 255);
    EXPECT_EQ(m_memory.mid(3, 6), QByteArray("\xD0\x96\xE2\x82\xACy"));

    const QString tooLong = fits + u'y';
    EXPECT_FALSE(TSharedNameTable::Fits(tooLong));
    // "before" would fit, but the whole call fails.
    EXPECT_THROW(m_table.Append({u"before"_s, tooLong}, 0), VelquinError);
    // No name of the failed call is counted.
    EXPECT_EQ(m_table.Count(), 1);
    EXPECT_EQ(m_table.TakeAll(), QStringList({fits}));
}

TEST_F(SharedNameTableTest, FullTableTakesNoMoreAndNothingIsWrittenPastIt)
{
    QStringList names;
    for (int i = 0; i < 200; ++i)
        names.append(QStringLiteral("%1-").arg(i) + QString(250, u'z'));
    m_table.SetCount(0);
    // 200 names are offered, but only Capacity (128) slots exist.
    EXPECT_EQ(m_table.Append(names, 0), TSharedNameTable::Capacity);
    EXPECT_EQ(m_table.Count(), 128);
    // Starting at index 128 with the table full takes nothing.
    EXPECT_EQ(m_table.Append(names, 128), 0);
    EXPECT_TRUE(guardIntact());

    const QStringList taken = m_table.TakeAll();
    EXPECT_EQ(m_table.Count(), 0);
    ASSERT_EQ(taken.size(), 128);
    EXPECT_EQ(taken.first(), names.first());
    EXPECT_EQ(taken.last(), names[127]);
    // Room again: the rest goes in, in order.
    EXPECT_EQ(m_table.Append(names, 128), 72);
    EXPECT_EQ(m_table.TakeAll().first(), names[128]);
}

TEST_F(SharedNameTableTest, DamagedCountNeverReadsPastTheLastSlot)
{
    m_table.SetCount(0);
    ASSERT_EQ(m_table.Append({u"only"_s}, 0), 1);
    // TakeAll clamps the count 65535 to Capacity and then resets the count to 0.
    m_table.SetCount(0xFFFF);
    EXPECT_EQ(m_table.TakeAll().size(), TSharedNameTable::Capacity);
    EXPECT_EQ(m_table.Count(), 0);
}

} // namespace
