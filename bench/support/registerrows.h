#pragma once

#include "common/correlation.h"
#include "register/faxregister.h"
#include "register/registerxml.h"

#include <QDate>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>

// Registers like the client's own, for the benchmarks: single recipients, a few broadcasts and
// failures, one fax a minute.
inline RegisterData makeRegister(int rows)
{
    RegisterData data;
    data.rows.reserve(rows);
    const QDateTime start = QDateTime(QDate(2023, 1, 2), QTime(8, 0)).toOffsetFromUtc(3600);
    const qint32 statuses[] = {1888, 1, 2, 555, 7373, 9999, 1, 1};
    for (int i = 0; i < rows; ++i) {
        data.rows.emplace_back(FaxRecord{
            QStringLiteral("1555%1@Recipient %2").arg(i % 10000000, 7, 10, QChar(u'0')).arg(i),
            start.addSecs(60LL * i), QStringLiteral("Quarterly report %1").arg(i), statuses[i % 8],
            NewCorrelationId(), QStringLiteral("127.0.0.1"), i % 4, 1});
    }
    return data;
}

// Writes the register file; its size in bytes.
inline qint64 writeRegister(const QString &path, const RegisterData &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !RegisterXml::write(file, data) || !file.commit())
        qFatal("cannot write %s", qPrintable(path));
    return QFileInfo(path).size();
}

// A fax as the Send Fax dialog records it.
inline FaxRecord newFax()
{
    return {QStringLiteral("15550100123@Anna"),
            QDateTime::currentDateTime(),
            QStringLiteral("Report"),
            1888,
            NewCorrelationId(),
            QStringLiteral("127.0.0.1"),
            0,
            1};
}
