#include "reportwriter.h"

#include "common/velquinerror.h"

#include <QCursor>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <new>

ReportWriter::ReportWriter(QObject *parent) : QObject(parent)
{
    connect(&fWatcher, &QFutureWatcher<QString>::finished, this, &ReportWriter::done);
}

ReportWriter::~ReportWriter()
{
    if (fRunning) {
        fWatcher.waitForFinished();
        QGuiApplication::restoreOverrideCursor();
    }
}

void ReportWriter::Start(const TransmissionReport &report, const QString &fileName)
{
    if (IsRunning())
        return;
    fFileName = fileName;
    fRunning = true;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    fWatcher.setFuture(QtConcurrent::run([report, fileName]() -> QString {
        try {
            report.write(fileName);
        } catch (const VelquinError &error) {
            return error.message();
        } catch (const std::bad_alloc &) {
            return QStringLiteral("Cannot write the transmission report to %1: not enough memory")
                .arg(fileName);
        }
        return QString();
    }));
}

void ReportWriter::done()
{
    fRunning = false;
    QGuiApplication::restoreOverrideCursor();
    Q_EMIT Finished(fFileName, fWatcher.result());
}
