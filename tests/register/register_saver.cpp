// Helper of test_registercrash: opens the register named on the command line and records rows
// without end, one a millisecond, keys counting up from the given number, so that
// rows arrive while the register is being saved. It prints each key's number once a save holding
// it has ended. The test kills it after a number of those.
#include "platform/platform.h"
#include "register/faxregister.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <deque>

int main(int argc, char **argv)
{
    Platform::ignoreFileSizeSignal();
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    FaxRegister faxData(QString::fromLocal8Bit(argv[1]));
    faxData.LoadFaxData();
    if (!faxData.damagedFileKeptAs().isEmpty()) {
        std::fprintf(stderr, "damaged: %s\n", qPrintable(faxData.damageReason()));
        return 3;
    }
    // Each recorded number with the change that recorded it.
    std::deque<std::pair<qint64, quint64>> unconfirmed;
    QObject::connect(&faxData, &FaxRegister::saved, &faxData, [&](quint64 changes) {
        while (!unconfirmed.empty() && unconfirmed.front().second <= changes) {
            std::printf("%lld\n", unconfirmed.front().first);
            unconfirmed.pop_front();
        }
        std::fflush(stdout);
    });
    QObject::connect(&faxData, &FaxRegister::writeFailed, &app, [](const QString &message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        QCoreApplication::exit(4);
    });
    qint64 n = QByteArray(argv[2]).toLongLong();
    QTimer next;
    QObject::connect(&next, &QTimer::timeout, &faxData, [&] {
        const QString key = QStringLiteral("%1").arg(n, 32, 16, QChar(u'0')).toUpper();
        faxData.append({QStringLiteral("15550100123@Anna"), QDateTime::currentDateTime(),
                        QStringLiteral("Report"), 1888, key, QStringLiteral("127.0.0.1"), 0, 1});
        unconfirmed.emplace_back(n++, faxData.changeCount());
    });
    next.start(1);
    return app.exec();
}
