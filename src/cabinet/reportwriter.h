#pragma once

#include "common/backgroundtasks.h"
#include "report/transmissionreport.h"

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

    // From start until finished is sent.
    bool isRunning() const { return m_tasks.isBusy(); }

    // Starts writing report to fileName. Nothing while another report is written.
    void start(const TransmissionReport &report, const QString &fileName);

Q_SIGNALS:
    // The report is written, or error says why not (naming the file).
    void finished(const QString &fileName, const QString &error);

private:
    BackgroundTasks m_tasks{this};
};
