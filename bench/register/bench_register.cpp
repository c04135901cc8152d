// Times the sent-fax register at 1,000, 10,000 and 100,000 rows: opening the file, recording
// one fax (insert plus atomic save) and giving one fax its status (change plus atomic save).
// Prints the median of several runs and the file's size per row.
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

    std::printf("%8s %10s %9s %12s %12s %12s\n", "rows", "file KiB", "B/row", "load ms",
                "insert+save", "status+save");
    for (const int rows : {1000, 10000, 100000}) {
        const qint64 size = writeRegister(path, makeRegister(rows));
        FaxRegister faxData(path);
        const double load = medianMs([&] { faxData.LoadFaxData(); });
        const double insertSave = medianMs([&] { faxData.Append(newFax()); });
        const FaxRegister::RowId middle = faxData.Rows()[faxData.Rows().size() / 2].id;
        qint32 status = 1;
        const double statusSave = medianMs([&] { faxData.SetStatus(middle, ++status); });
        std::printf("%8d %10.0f %9.1f %12.1f %12.1f %12.1f\n", rows, double(size) / 1024.0,
                    double(size - emptySize) / rows, load, insertSave, statusSave);
    }
    std::printf("insert+save: one row added and the file rewritten atomically (fsync, rename);\n"
                "status+save: one row's status changed and the file rewritten the same way.\n");
    return 0;
}
