// Times the sent-fax register at 1,000, 10,000 and 100,000 rows: opening the file, recording
// one fax (insert plus atomic save, with and without the list refill), and filling the list
// shown in a tree view. Prints the median of several runs and the file's size per row.
#include "cabinet/faxlistmodel.h"
#include "cabinet/faxregister.h"
#include "cabinet/savefaxinfo.h"
#include "common/correlation.h"
#include "mediantime.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

namespace {

class NoBalloons : public ITrayBalloons
{
public:
    void ShowTrayBalloon(const QString &, const QString &) override {}
};

// Rows like the client's own: single recipients, a few broadcasts and failures, one a minute.
RegisterData makeRegister(int rows)
{
    RegisterData data;
    data.rows.reserve(rows);
    const QDateTime start = QDateTime(QDate(2023, 1, 2), QTime(8, 0)).toOffsetFromUtc(3600);
    const qint32 statuses[] = {1888, 1, 2, 555, 7373, 9999, 1, 1};
    for (int i = 0; i < rows; ++i) {
        RegisterRow row;
        row.record = {
            QStringLiteral("1555%1@Recipient %2").arg(i % 10000000, 7, 10, QChar(u'0')).arg(i),
            start.addSecs(60LL * i),
            QStringLiteral("Quarterly report %1").arg(i),
            statuses[i % 8],
            NewCorrelationId(),
            QStringLiteral("127.0.0.1"),
            i % 4,
            1};
        data.rows.push_back(std::move(row));
    }
    return data;
}

qint64 writeRegister(const QString &path, const RegisterData &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !RegisterXml::Write(file, data) || !file.commit())
        qFatal("cannot write %s", qPrintable(path));
    return QFileInfo(path).size();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString statusIni = dir.filePath(QStringLiteral("Status.ini"));
    QFile ini(statusIni);
    if (!ini.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(statusIni));
    ini.write("[*]\r\nCaption=Unknown\r\nImageIndex=0\r\n[1888]\r\nCaption=In progress\r\n"
              "ImageIndex=1\r\n[1]\r\nCaption=Delivered\r\nImageIndex=2\r\n[555]\r\n"
              "Caption=No server\r\nImageIndex=3\r\n");
    ini.close();

    const QString path = dir.filePath(QStringLiteral("fax/faxdata.xml"));
    TFaxRegister empty(path);
    empty.CreateFaxDataFile();
    const qint64 emptySize = QFileInfo(path).size();

    std::printf("%8s %10s %9s %12s %12s %12s %12s\n", "rows", "file KiB", "B/row", "load ms",
                "insert+save", "saveFaxInfo", "fill ms");
    NoBalloons balloons;
    for (const int rows : {1000, 10000, 100000}) {
        const qint64 size = writeRegister(path, makeRegister(rows));
        TFaxRegister faxData(path);
        const double load = medianMs([&] { faxData.LoadFaxData(); });

        TFaxListModel model(statusIni);
        QTreeView view;
        view.setUniformRowHeights(true);
        view.setRootIsDecorated(false);
        view.setModel(&model);
        view.resize(800, 600);
        view.show();
        const double fill = medianMs([&] {
            model.Fill(faxData);
            QCoreApplication::processEvents();
        });
        const double insertSave = medianMs([&] {
            faxData.Append({QStringLiteral("15550100123@Anna"), QDateTime::currentDateTime(),
                            QStringLiteral("Report"), 1888, NewCorrelationId(),
                            QStringLiteral("127.0.0.1"), 0, 1});
        });
        const double saveFaxInfo = medianMs([&] {
            SaveFaxInfo(faxData, model, balloons,
                        {QStringLiteral("15550100123@Anna"), QDateTime::currentDateTime(),
                         QStringLiteral("Report"), 1888, NewCorrelationId(),
                         QStringLiteral("127.0.0.1"), 0, 1},
                        QStringLiteral("Sent"));
            QCoreApplication::processEvents();
        });
        std::printf("%8d %10.0f %9.1f %12.1f %12.1f %12.1f %12.1f\n", rows, double(size) / 1024.0,
                    double(size - emptySize) / rows, load, insertSave, saveFaxInfo, fill);
    }
    std::printf("insert+save: one row added and the file rewritten atomically (fsync, rename);\n"
                "saveFaxInfo: the same plus the list refilled and repainted.\n");
    return 0;
}
