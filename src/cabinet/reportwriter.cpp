#include "reportwriter.h"

#include <QCursor>
#include <QGuiApplication>

ReportWriter::ReportWriter(QObject *parent) : QObject(parent) {}

ReportWriter::~ReportWriter()
{
    // The report under way is waited for as m_tasks goes; its outcome is not delivered.
    if (isRunning())
        QGuiApplication::restoreOverrideCursor();
}

void ReportWriter::start(const TransmissionReport &report, const QString &fileName)
{
    if (isRunning())
        return;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    m_tasks.run([report, fileName] { report.write(fileName); },
                [this, fileName](const Outcome<void> &outcome) {
                    QGuiApplication::restoreOverrideCursor();
                    Q_EMIT finished(fileName, outcome.errorString());
                });
}
