// Helper of test_registercrash: opens the register named on the command line and records rows
// without end, keys counting up from the given number, printing each key's number once its
// save has returned. The test kills it after a number of those.
#include "register/faxregister.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    FaxRegister faxData(QString::fromLocal8Bit(argv[1]));
    faxData.LoadFaxData();
    if (!faxData.DamagedFileKeptAs().isEmpty()) {
        std::fprintf(stderr, "damaged: %s\n", qPrintable(faxData.DamageReason()));
        return 3;
    }
    for (qint64 n = QByteArray(argv[2]).toLongLong();; ++n) {
        const QString key = QStringLiteral("%1").arg(n, 32, 16, QChar(u'0')).toUpper();
        faxData.Append({QStringLiteral("15550100123@Anna"), QDateTime::currentDateTime(),
                        QStringLiteral("Report"), 1888, key, QStringLiteral("127.0.0.1"), 0, 1});
        std::printf("%lld\n", n);
        std::fflush(stdout);
    }
}
