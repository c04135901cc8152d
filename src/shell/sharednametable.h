#pragma once

#include <QByteArray>
#include <QStringList>

// The table of file names waiting for the server instance, laid over 32770 bytes of shared
// memory. Offset 0: Count, unsigned 16-bit little-endian, the number of names waiting. Then
// 128 slots of 256 bytes at 2 + 256 * k: byte 0 is the length L (0 to 255), bytes 1 to L the
// path as the file system spells it (QFile::encodeName: UTF-8 on Linux), so every path that fits
// arrives byte for byte; bytes after the name are left as they were. The waiting names are always
// the slots 0 to Count - 1. Callers hold the server lock around every use.
class TSharedNameTable
{
public:
    static constexpr int Capacity = 128;
    static constexpr int SlotSize = 256;
    static constexpr int MaxNameLength = SlotSize - 1;
    static constexpr int Size = 2 + Capacity * SlotSize;

    explicit TSharedNameTable(uchar *memory) : fMemory(memory) {}

    int Count() const;
    void SetCount(int count);

    // The bytes a slot holds for a path.
    static QByteArray EncodeName(const QString &name);
    // Whether the path fits in a slot: at most MaxNameLength bytes. A path that does not fit is
    // never cut, since a cut path names another file.
    static bool Fits(const QString &name) { return EncodeName(name).size() <= MaxNameLength; }

    // Writes names[first], names[first + 1], ... into the free slots, in order, as far as there
    // are free slots, then raises Count. Returns how many names were written (0 when the table
    // is full). Every name must fit; one that does not raises VelquinError, and no name of this
    // call is counted.
    qsizetype Append(const QStringList &names, qsizetype first);

    // The waiting names in slot order; empties the table.
    QStringList TakeAll();

private:
    uchar *Slot(int index) const { return fMemory + 2 + index * SlotSize; }

    uchar *fMemory;
};
