// Times the sent-fax register at 1,000, 10,000 and 100,000 rows: opening the file, recording
// one fax and giving one fax its status. A change takes effect in memory on the caller's thread
// and the file is saved on a thread of its own: each change is timed both ways, the caller's
// part alone and with its save waited for (insert plus the atomic save). Prints the median of
// several runs and the file's size per row.
#include "mediantime.h"
#include "register/faxregister.h"
#include "registerrows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fax/faxdata.xml"));
    FaxRegister empty(path);
    empty.CreateFaxDataFile();
    const qint64 emptySize = QFileInfo(path).size();

    std::printf("%8s %10s %9s %10s %10s %12s %10s %12s\n", "rows", "file KiB", "B/row", "load ms",
                "insert", "insert+save", "status", "status+save");
    for (const int rows : {1000, 10000, 100000}) {
        const qint64 size = writeRegister(path, makeRegister(rows));
        FaxRegister faxData(path);
        const double load = medianMs([&] { faxData.LoadFaxData(); });
        double insert = 0;
        const double insertSave = medianMs([&] {
            insert += medianMs([&] { faxData.append(newFax()); }, 1);
            faxData.flush();
        });
        const FaxRegister::RowId middle = faxData.rows()[faxData.rows().size() / 2].id;
        qint32 status = 1;
        double change = 0;
        const double statusSave = medianMs([&] {
            change += medianMs([&] { faxData.setStatus(middle, ++status); }, 1);
            faxData.flush();
        });
        std::printf("%8d %10.0f %9.1f %10.1f %10.2f %12.1f %10.2f %12.1f\n", rows,
                    double(size) / 1024.0, double(size - emptySize) / rows, load, insert / 5,
                    insertSave, change / 5, statusSave);
    }
    std::printf(
        "insert, status: the caller's part of recording a fax or changing a status (mean);\n"
        "+save: the same with its save waited for (the file rewritten atomically: fsync,\n"
        "rename), which the caller's thread does not wait for.\n");
    return 0;
}
