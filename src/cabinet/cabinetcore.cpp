#include "cabinetcore.h"

#include "cabinet/faxlistmodel.h"
#include "cabinet/jobdialogs.h"
#include "cabinet/jobintake.h"
#include "cabinet/jobqueue.h"
#include "cabinet/jobscheduler.h"
#include "cabinet/reportwriter.h"
#include "cabinet/savefaxinfo.h"
#include "cabinet/statuspoll.h"
#include "cabinet/trayicon.h"
#include "common/faxfiles.h"
#include "common/folders.h"
#include "common/printspool.h"
#include "common/savefile.h"
#include "common/velquinerror.h"
#include "dialogs/inilang.h"
#include "dialogs/shellseams.h"
#include "platform/codepage.h"
#include "register/datetimetext.h"
#include "register/statuscaptions.h"
#include "report/transmissionreport.h"
#include "sending/connectionsettings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>

namespace {

const QString CabinetCaption = QStringLiteral("Fax File Cabinet");
const QString PreparingText = QStringLiteral("Preparing %1 for faxing ...");
const QString DamagedRegisterText =
    QStringLiteral("The list of sent faxes could not be read from %1 (%2), so it starts empty. "
                   "The old file was kept as %3.");
const QString DamagedRegisterTitle = QStringLiteral("The list of sent faxes could not be read");
const QString DamagedRegisterBalloon =
    QStringLiteral("It starts empty. The old file was kept as %1.");

// A tab or line break inside a value would split its line into the wrong columns.
QString exportField(QString value)
{
    for (QChar &c : value) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    return value;
}

void removeFiles(const QString &dataDir, const QStringList &keys)
{
    // A key that is not a correlation key names no file, so nothing outside "temp" is touched.
    for (const QString &key : keys) {
        for (const std::optional<QString> &path :
             {faxImagePath(dataDir, key), coverNotePath(dataDir, key),
              coverImagePath(dataDir, key)}) {
            if (path)
                QFile::remove(*path);
        }
    }
}

} // namespace

CabinetCore::PollPause::PollPause(Timer &poll) : m_poll(poll), m_wasActive(poll.isActive())
{
    m_poll.stop();
}

CabinetCore::PollPause::~PollPause()
{
    if (m_wasActive)
        m_poll.start();
}

CabinetCore::CabinetCore(JobDialogsFactory jobDialogs, std::unique_ptr<TrayIcon> trayIcon,
                         Clock &clock, QObject *parent)
    : QObject(parent), m_trayIcon(trayIcon ? std::move(trayIcon) : MakeTrayIcon())
{
    Folders::checkDataFolders();
    m_dataDir = Folders::DataDir();
    m_statusIniPath = statusIniPath();
    m_faxData = std::make_unique<FaxRegister>(faxDataFilePath());
    m_faxList = std::make_unique<FaxListModel>(*m_faxData, m_statusIniPath);
    m_statusPoll = std::make_unique<StatusPoll>(*m_faxData, *this, m_statusIniPath,
                                                &ReadInstallationConnectionSettings, clock);
    m_jobs = std::make_unique<JobQueue>();
    m_intake = std::make_unique<JobIntake>(*m_jobs, clock);
    m_scheduler = std::make_unique<JobScheduler>(*m_jobs, jobDialogs ? jobDialogs(*this) : nullptr);
    m_reportWriter = std::make_unique<ReportWriter>();

    minimizeTimer = clock.createTimer([this] { minimizeTimerTimer(); });
    getStatusTimer = clock.createTimer([this] { refresh(); });
    sendFaxTimer = clock.createTimer([this] { sendFaxTimerTimer(); });
    enableButtonsTimer = clock.createTimer([this] { Q_EMIT buttonsDue(); });
    minimizeTimer->setInterval(50);
    getStatusTimer->setInterval(60000);
    sendFaxTimer->setInterval(1000);
    enableButtonsTimer->setInterval(500);
    minimizeTimer->start();

    // The cabinet cannot be brought up while a job's dialogs are open, and no other job is
    // served meanwhile.
    connect(m_scheduler.get(), &JobScheduler::turnStarted, this, [this] {
        sendFaxTimer->stop();
        getStatusTimer->stop();
        Q_EMIT stateChanged();
    });
    connect(m_scheduler.get(), &JobScheduler::turnEnded, this, [this] {
        sendFaxTimer->start();
        getStatusTimer->start();
        Q_EMIT stateChanged();
    });
    connect(m_scheduler.get(), &JobScheduler::failed, this, &CabinetCore::failed);
    connect(m_intake.get(), &JobIntake::failed, this, &CabinetCore::failed);
    connect(m_intake.get(), &JobIntake::preparing, this, [this](const QString &DocName) {
        ShowTrayBalloon(CabinetCaption,
                        GetLangMessage(PreparingText, QStringLiteral("PreparingDocument"))
                            .arg(QFileInfo(DocName).completeBaseName()));
    });
    connect(m_faxData.get(), &FaxRegister::damagedFileKept, this, &CabinetCore::registerDamaged);
    connect(m_faxData.get(), &FaxRegister::saved, this, &CabinetCore::saved);
    connect(m_statusPoll.get(), &StatusPoll::failed, this, &CabinetCore::failed);
    connect(m_statusPoll.get(), &StatusPoll::finished, this, &CabinetCore::statusPollFinished);
    connect(m_reportWriter.get(), &ReportWriter::finished, this,
            [this](const QString &, const QString &error) {
                if (!error.isEmpty())
                    Q_EMIT failed(error);
                Q_EMIT reportWritten();
                Q_EMIT buttonsDue();
            });
    // The register is saved in the background: a save that fails is told once it has. A poll
    // round gathers the failures of its answers into one message at its end.
    connect(m_faxData.get(), &FaxRegister::writeFailed, this, [this](const QString &message) {
        if (!m_statusPoll->isRunning())
            failLater(message);
    });

    // Nobody listens yet: a register that cannot be opened is told once the event loop runs.
    try {
        LoadFaxData();
    } catch (...) {
        failLater(failureMessage(std::current_exception()));
    }
}

CabinetCore::~CabinetCore()
{
    // The register waits for its last save as it goes; what it announces then finds no one.
    m_faxData->disconnect(this);
}

void CabinetCore::failLater(const QString &message)
{
    QMetaObject::invokeMethod(
        this, [this, message] { Q_EMIT failed(message); }, Qt::QueuedConnection);
}

void CabinetCore::registerDamaged(const QString &keptAs, const QString &reason)
{
    m_notice = GetLangMessage(DamagedRegisterText, QStringLiteral("DamagedRegister"))
                   .arg(m_faxData->fileName(), reason, keptAs);
    Q_EMIT stateChanged();
    // At start-up the window has not set up the tray icon yet, and a balloon shown now would not
    // appear: it waits for the event loop.
    QMetaObject::invokeMethod(
        this,
        [this, keptAs] {
            ShowTrayBalloon(
                GetLangMessage(DamagedRegisterTitle, QStringLiteral("DamagedRegisterTitle")),
                GetLangMessage(DamagedRegisterBalloon, QStringLiteral("DamagedRegisterBalloon"))
                    .arg(keptAs));
        },
        Qt::QueuedConnection);
}

void CabinetCore::dismissNotice()
{
    m_notice.clear();
    Q_EMIT stateChanged();
}

void CabinetCore::LoadFaxData()
{
    const auto startTimers = qScopeGuard([this] {
        minimizeTimer->start();
        sendFaxTimer->start();
        getStatusTimer->start();
        // Refresh has nothing to ask about without a register; a later poll turns it on again.
        m_refreshAllowed = m_faxData->isOpen();
        Q_EMIT stateChanged();
    });
    m_faxData->LoadFaxData();
}

void CabinetCore::FillFaxList()
{
    // The list follows the register row by row: only its texts may have changed.
    m_faxList->refresh();
}

const TPrintJob *CabinetCore::ReceivedBIFile(const QString &FileName)
{
    // The printer hands a job over while a starting server instance takes the same job from the
    // print spool, or several starts hand over the same job at once: all but one find it taken.
    if (m_intake->receiving(FileName) || PrintSpool::isTaken(FileName))
        return nullptr;
    return &m_intake->receive(FileName);
}

void CabinetCore::saveFaxInfo(const FaxRecord &record, const QString &messagetext)
{
    FaxRecord stamped = record;
    stamped.submitted = QDateTime::currentDateTime();
    SaveFaxInfo(*m_faxData, *this, stamped, messagetext);
}

std::optional<FaxRecord> CabinetCore::findFax(const QString &correlation)
{
    const std::optional<RowId> id = m_faxData->findByCorrelation(correlation);
    return id ? m_faxData->record(*id) : std::nullopt;
}

void CabinetCore::hideCabinet()
{
    Q_EMIT hideRequested();
}

void CabinetCore::ShowTrayBalloon(const QString &title, const QString &text)
{
    m_trayIcon->showMessage(title, text, TrayBalloons::TimeoutMs);
}

void CabinetCore::minimizeTimerTimer()
{
    minimizeTimer->stop();
    Q_EMIT minimizeDue();
}

void CabinetCore::sendFaxTimerTimer()
{
    m_scheduler->serveHead();
}

void CabinetCore::refresh()
{
    if (!m_faxData->isOpen() || m_statusPoll->isRunning())
        return;
    getStatusTimer->stop();
    m_refreshAllowed = false;
    m_statusPoll->start();
    Q_EMIT stateChanged();
}

void CabinetCore::statusPollFinished()
{
    getStatusTimer->start();
    m_refreshAllowed = true;
    Q_EMIT stateChanged();
}

bool CabinetCore::showAllowed() const
{
    return !m_scheduler->inTurn();
}

bool CabinetCore::pollRunning() const
{
    return m_statusPoll->isRunning();
}

CabinetCore::Enabled CabinetCore::buttonStates(std::optional<RowId> selected) const
{
    Enabled enabled;
    const bool hasItems = m_faxData->isOpen() && m_faxList->rowCount() > 0;
    const bool hasSelection = hasItems && selected && m_faxData->row(*selected);
    enabled.deleteAll = hasItems;
    enabled.exportList = hasItems;
    enabled.resend = hasSelection && !m_statusPoll->isRunning();
    enabled.deleteFax = hasSelection;
    enabled.viewFax = hasSelection;
    return enabled;
}

void CabinetCore::windowShown()
{
    enableButtonsTimer->start();
}

void CabinetCore::windowHidden()
{
    enableButtonsTimer->stop();
}

QString CabinetCore::correlationOf(RowId id) const
{
    const RegisterRow *row = m_faxData->row(id);
    return row ? row->correlation() : QString();
}

void CabinetCore::deleteFax(RowId id)
{
    const RegisterRow *row = m_faxData->row(id);
    if (!row)
        return;
    const QString correlation = row->correlation();
    m_faxData->deleteRow(id);
    m_removals.push_back({m_faxData->changeCount(), {correlation}, nullptr});
}

void CabinetCore::deleteAll()
{
    if (!m_faxData->isOpen())
        return;
    std::shared_ptr<const RegisterData> rows = m_faxData->snapshot();
    m_faxData->deleteAll();
    m_removals.push_back({m_faxData->changeCount(), {}, std::move(rows)});
    minimizeTimer->start();
    sendFaxTimer->start();
}

void CabinetCore::saved(quint64 changes)
{
    const auto due =
        std::stable_partition(m_removals.begin(), m_removals.end(),
                              [changes](const Removal &r) { return r.changes > changes; });
    if (due == m_removals.end())
        return;
    std::vector<Removal> removals(std::make_move_iterator(due),
                                  std::make_move_iterator(m_removals.end()));
    m_removals.erase(due, m_removals.end());
    // A register file may hold one key twice, and a fax recorded since may use a deleted row's
    // key: the files stay while a row names them. After Delete all the register is short.
    QSet<QString> named;
    const bool wholeRegisters = std::any_of(removals.begin(), removals.end(),
                                            [](const Removal &r) { return r.rows != nullptr; });
    if (wholeRegisters) {
        for (const RegisterRow &row : m_faxData->rows())
            named.insert(row.correlation());
    }
    for (Removal &removal : removals)
        removal.keys.removeIf(
            [this](const QString &key) { return m_faxData->findByCorrelation(key).has_value(); });
    m_tasks.run(
        [removals = std::move(removals), named = std::move(named), dataDir = m_dataDir] {
            for (const Removal &removal : removals) {
                removeFiles(dataDir, removal.keys);
                if (!removal.rows)
                    continue;
                QStringList keys;
                for (const RegisterRow &row : removal.rows->rows) {
                    if (QString key = row.correlation(); !named.contains(key))
                        keys.append(std::move(key));
                }
                removeFiles(dataDir, keys);
            }
        },
        [](const Outcome<void> &) {});
}

void CabinetCore::exportList(const QString &fileName)
{
    if (!m_faxData->isOpen())
        return;
    m_tasks.run(
        [rows = m_faxData->snapshot(), statusIniPath = m_statusIniPath, fileName] {
            QSaveFile file(fileName);
            if (!file.open(QIODevice::WriteOnly) ||
                !SaveFile::write(file, exportText(*rows, statusIniPath)) || !SaveFile::commit(file))
                throw VelquinError(QStringLiteral("Cannot write the list to %1: %2")
                                       .arg(fileName, SaveFile::errorString(file)));
        },
        [this, fileName](const Outcome<void> &outcome) {
            if (outcome.ok())
                Q_EMIT exportWritten(fileName);
            else
                Q_EMIT failed(outcome.errorString());
        });
}

void CabinetCore::viewFax(RowId id)
{
    // The viewer's outcome is its own: a missing file or viewer leaves the cabinet as it is.
    if (const std::optional<QString> image = faxImagePath(m_dataDir, correlationOf(id)))
        ShellOpen(*image);
}

void CabinetCore::resend(RowId id)
{
    if (m_faxData->row(id))
        m_scheduler->startResend(correlationOf(id));
}

QStringList CabinetCore::coverNote(RowId id) const
{
    return keptCoverNote(m_dataDir, correlationOf(id));
}

bool CabinetCore::reportAllowed(const QList<RowId> &selected) const
{
    if (m_reportWriter->isRunning() || !m_faxData->isOpen() || selected.size() != 1)
        return false;
    const std::optional<QString> image = faxImagePath(m_dataDir, correlationOf(selected.first()));
    return image && QFileInfo(*image).isFile();
}

bool CabinetCore::reportRunning() const
{
    return m_reportWriter->isRunning();
}

void CabinetCore::writeReport(RowId id, const QString &fileName)
{
    if (m_reportWriter->isRunning() || !m_faxData->isOpen())
        return;
    // Made once the file is chosen: the row's status may have changed while the dialog was open.
    m_reportWriter->start(TransmissionReport::forFax(*m_faxData, correlationOf(id), m_dataDir,
                                                     StatusCaptions(m_statusIniPath)),
                          fileName);
    Q_EMIT buttonsDue();
}

QByteArray CabinetCore::exportText(const RegisterData &rows, const QString &statusIniPath)
{
    const StatusCaptions captions(statusIniPath);
    const DateTimeText dateText;
    QString text;
    for (const RegisterRow *row : orderedBySubmitted(rows.rows)) {
        const qint32 status = row->status();
        text += exportField(captionWithCode(captions.forStatus(status), status)) + u'\t' +
                exportField(row->recip()) + u'\t' + exportField(row->subject()) + u'\t' +
                dateText.text(row->submitted()) + QStringLiteral("\r\n");
    }
    return CodePage::fromUnicode(text);
}
