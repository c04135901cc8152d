#pragma once

#include "report/transmissionreport.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

// Writes the cabinet's transmission reports off the UI thread, one at a time: a long fax takes
// far longer than the window may stand still. The busy cursor shows while a report is written.
class ReportWriter : public QObject
{
    Q_OBJECT
public:
    explicit ReportWriter(QObject *parent = nullptr);
    // Waits for a report under way: it ends when its last page is written.
    ~ReportWriter() override;

    // From Start until Finished is sent.
    bool IsRunning() const { return fRunning; }

    // Starts writing report to fileName. Nothing while another report is written.
    void Start(const TransmissionReport &report, const QString &fileName);

Q_SIGNALS:
    // The report is written, or error says why not (naming the file).
    void Finished(const QString &fileName, const QString &error);

private:
    void done();

    QFutureWatcher<QString> fWatcher;
    QString fFileName;
    bool fRunning = false;
};
