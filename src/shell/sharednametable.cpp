/*
 * Reads and writes the shared table of waiting file names laid out in the header. Count sits at
 * offset 0 as a little-endian 16-bit number. Append fills the slots just past the counted ones and
 * raises Count only after every name of the call is in place. TakeAll reads the counted slots back
 * and sets Count to 0. Paths go to and from the file system's own bytes through QFile, so a name
 * comes back as it went in.
 */
#include "sharednametable.h"

#include "common/velquinerror.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

int TSharedNameTable::Count() const
{
    return qFromLittleEndian<quint16>(fMemory);
}

void TSharedNameTable::SetCount(int count)
{
    qToLittleEndian<quint16>(static_cast<quint16>(count), fMemory);
}

QByteArray TSharedNameTable::EncodeName(const QString &name)
{
    return QFile::encodeName(name);
}

qsizetype TSharedNameTable::Append(const QStringList &names, qsizetype first)
{
    const int count = Count();
    // Room is held at 0 or more, so a Count above Capacity writes nothing. Example: with Count 126
    // and five names from first 0, room is 2 and written is 2, so the caller gets 2 back and must
    // pass the other three again later.
    const qsizetype room = std::max(0, Capacity - count);
    const qsizetype written = std::min(room, names.size() - first);
    for (qsizetype i = 0; i < written; ++i) {
        const QByteArray name = EncodeName(names[first + i]);
        // A throw here leaves the slots of this call that were already written beyond Count, so
        // TakeAll never reads them.
        if (name.size() > MaxNameLength)
            throw VelquinError(QStringLiteral("The path \"%1\" is longer than %2 bytes")
                                   .arg(names[first + i])
                                   .arg(MaxNameLength));
        uchar *slot = Slot(count + static_cast<int>(i));
        slot[0] = static_cast<uchar>(name.size());
        std::memcpy(slot + 1, name.constData(), name.size());
    }
    // Count last: a writer that dies half-way leaves only whole names behind it.
    if (written > 0)
        SetCount(count + static_cast<int>(written));
    return written;
}

QStringList TSharedNameTable::TakeAll()
{
    // Only this program writes the table; the bound keeps a damaged Count inside it anyway.
    const int count = std::min(Count(), Capacity);
    QStringList names;
    names.reserve(count);
    for (int k = 0; k < count; ++k) {
        const uchar *slot = Slot(k);
        names.append(
            QFile::decodeName(QByteArray(reinterpret_cast<const char *>(slot + 1), slot[0])));
    }
    SetCount(0);
    return names;
}
