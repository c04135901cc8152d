// Times the cabinet's fax list shown in a tree view at 1,000, 10,000 and 100,000 rows: filling
// it from the register, and what one recorded fax or one status answer costs the user's thread
// once the list follows the register (the file is saved on a thread of its own, waited for
// outside the timing). Prints the median of several runs.
#include "cabinet/faxlistmodel.h"
#include "cabinet/savefaxinfo.h"
#include "mediantime.h"
#include "registerrows.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

namespace {

class NoBalloons : public TrayBalloons
{
public:
    void ShowTrayBalloon(const QString &, const QString &) override {}
};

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
    FaxRegister(path).CreateFaxDataFile();

    std::printf("%8s %12s %12s %12s\n", "rows", "fill ms", "saveFaxInfo", "status ms");
    NoBalloons balloons;
    for (const int rows : {1000, 10000, 100000}) {
        writeRegister(path, makeRegister(rows));
        FaxRegister faxData(path);
        faxData.LoadFaxData();
        FaxListModel model(faxData, statusIni);
        QTreeView view;
        view.setUniformRowHeights(true);
        view.setRootIsDecorated(false);
        view.setModel(&model);
        view.resize(800, 600);
        view.show();
        const double fill = medianMs([&] {
            model.fill();
            QCoreApplication::processEvents();
        });
        double saveFaxInfo = 0;
        for (int i = 0; i < 5; ++i) {
            saveFaxInfo += medianMs(
                [&] {
                    SaveFaxInfo(faxData, balloons, newFax(), QStringLiteral("Sent"));
                    QCoreApplication::processEvents();
                },
                1);
            faxData.flush();
        }
        saveFaxInfo /= 5;
        const FaxRegister::RowId middle = faxData.rows()[faxData.rows().size() / 2].id;
        qint32 status = 1;
        double statusChange = 0;
        for (int i = 0; i < 5; ++i) {
            statusChange += medianMs(
                [&] {
                    faxData.setStatus(middle, ++status);
                    QCoreApplication::processEvents();
                },
                1);
            faxData.flush();
        }
        statusChange /= 5;
        std::printf("%8d %12.1f %12.1f %12.1f\n", rows, fill, saveFaxInfo, statusChange);
    }
    std::printf("fill: the list rebuilt and repainted; saveFaxInfo: one fax recorded and listed;\n"
                "status: one row's status changed and its line repainted (means; the saves run\n"
                "on their own thread and are not in these figures).\n");
    return 0;
}
