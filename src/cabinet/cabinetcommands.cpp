/*
 * Carries out the fax cabinet's buttons against the register and the list model: deleting one fax
 * or all, exporting the list, viewing a fax or its cover note, resending and making a transmission
 * report. Commands that open dialogs or files stop the status poll while they run and restart it
 * afterwards through a scope guard. Deletions change the register at once, but the files kept for
 * a fax are removed only after the register reports a save that includes the change: each removal
 * waits in a queue with the register's change count until saved releases it. Export and file
 * removal run on the thread pool against a snapshot of the register, and their outcome comes back
 * on this object's thread.
 */
#include "cabinetcommands.h"

#include "cabinet/faxlistmodel.h"
#include "common/faxfiles.h"
#include "common/velquinerror.h"
#include "dialogs/inilang.h"
#include "dialogs/messagedlg.h"
#include "dialogs/shellseams.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "register/datetimetext.h"
#include "register/faxregister.h"
#include "register/statuscaptions.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>

#include <optional>

namespace {

// The English default of each message; GetLangMessage is given it together with a key.
const QString MakeSelectionText = QStringLiteral("Please make a selection first");
const QString DeleteFaxText = QStringLiteral("Delete this fax?");
const QString DeleteRowsText = QStringLiteral("Delete all rows?");
const QString ExportFilter = QStringLiteral("Excel files (*.xls);;All files (*.*)");
const QString ReportFilter = QStringLiteral("PDF files (*.pdf);;All files (*.*)");

// True only when the answer is Yes; No or closing the box counts as no.
bool confirmed(QWidget *parent, const QString &defaultText, const QString &key)
{
    return MessageDlg(parent, QStringLiteral("Confirm"), GetLangMessage(defaultText, key),
                      MsgDlgType::Confirmation,
                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Stops the status poll for the length of a command and starts it again afterwards, also when
// the command throws; a poll that was not running stays stopped.
auto pausePoll(Timer &poll)
{
    const bool wasActive = poll.isActive();
    poll.stop();
    // The guard keeps a reference to the timer, so the timer must outlive it; callers keep the
    // guard in a named variable so the poll is restarted only when the command returns.
    return qScopeGuard([&poll, wasActive] {
        if (wasActive)
            poll.start();
    });
}

// A tab or line break inside a value would split its line into the wrong columns.
QString exportField(QString value)
{
    // Export lines are tab-separated with CRLF ends, so these three characters become spaces.
    for (QChar &c : value) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    return value;
}

// Runs work on the shared pool and hands its result to done on context's thread; nothing when
// context is gone by then.
template <class Work, class Done> void runInBackground(QObject *context, Work work, Done done)
{
    // The promise is shared with the pool task, and the watcher, owned by context, reports its
    // future; with context deleted the watcher and the connection go too, so done is not called.
    auto promise = std::make_shared<QPromise<QString>>();
    auto *watcher = new QFutureWatcher<QString>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done] {
        // Deletion is deferred, so the result is still readable in the next line.
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(promise->future());
    QThreadPool::globalInstance()->start([promise, work] {
        promise->start();
        promise->addResult(work());
        promise->finish();
    });
}

void removeFiles(const QString &dataDir, const QStringList &keys)
{
    // A key that is not a correlation key names no file, so nothing outside "temp" is touched.
    for (const QString &key : keys) {
        for (const std::optional<QString> &path :
             {faxImagePath(dataDir, key), coverNotePath(dataDir, key),
              coverImagePath(dataDir, key)}) {
            // A key that names no file of that kind gives no path and is skipped; a file that is
            // not there is left as it is.
            if (path)
                QFile::remove(*path);
        }
    }
}

} // namespace

CabinetCommands::CabinetCommands(FaxRegister &faxData, FaxListModel &faxList,
                                 const QString &dataDir, const QString &statusIniPath,
                                 Timer &statusPoll, QWidget *dialogParent)
    : fFaxData(faxData), fFaxList(faxList), fDataDir(dataDir), fStatusIniPath(statusIniPath),
      fStatusPoll(statusPoll), fDialogParent(dialogParent)
{
    // Files of deleted faxes are removed only from this signal, so nothing goes before the
    // register file without their rows has been saved.
    connect(&fFaxData, &FaxRegister::saved, this, &CabinetCommands::saved);
}

CabinetCommands::~CabinetCommands() = default;

CabinetCommands::Enabled CabinetCommands::EnableDisableButtons(bool registerOpen, int itemCount,
                                                               int selectedRow) const
{
    Enabled enabled;
    const bool hasItems = registerOpen && itemCount > 0;
    // With 3 items, a selected row of 3 is out of range: Delete all and Export stay enabled, while
    // Resend, Delete and View are disabled.
    const bool selected = hasItems && selectedRow >= 0 && selectedRow < itemCount;
    enabled.deleteAll = hasItems;
    enabled.exportList = hasItems;
    enabled.resend = selected;
    enabled.deleteFax = selected;
    enabled.viewFax = selected;
    return enabled;
}

// Shows a warning when no row is selected, so callers just return on false.
bool CabinetCommands::hasSelection(int selectedRow) const
{
    if (selectedRow >= 0 && selectedRow < fFaxList.rowCount())
        return true;
    MessageDlg(fDialogParent, QStringLiteral("Warning"),
               GetLangMessage(MakeSelectionText, QStringLiteral("MakeSelection")),
               MsgDlgType::Warning, QMessageBox::Ok);
    return false;
}

void CabinetCommands::btnDeleteFaxClick(int selectedRow)
{
    if (!fFaxData.isOpen())
        return;
    const auto resume = pausePoll(fStatusPoll);
    if (!hasSelection(selectedRow))
        return;
    // Both the key and the row id are taken before the question is asked; the check below compares
    // them with the register once it is answered.
    const QString correlation = fFaxList.CorrelationAt(selectedRow);
    const FaxRegister::RowId id = fFaxList.RowIdAt(selectedRow);
    if (!confirmed(fDialogParent, DeleteFaxText, QStringLiteral("DeleteFax")))
        return;
    // The row may have gone from the register while the question was open.
    const RegisterRow *row = fFaxData.row(id);
    if (!row || row->correlation() != correlation)
        return;
    fFaxData.deleteRow(id);
    // The change count taken right after deleting the row marks the save the files wait for.
    removeFilesOnceSaved({fFaxData.changeCount(), {correlation}, nullptr});
}

bool CabinetCommands::DeleteAllButtonClick()
{
    if (!fFaxData.isOpen())
        return false;
    const auto resume = pausePoll(fStatusPoll);
    if (!confirmed(fDialogParent, DeleteRowsText, QStringLiteral("DeleteRows")))
        return false;
    // Taken before the rows go, so the keys of every deleted fax are still known when their files
    // are removed.
    std::shared_ptr<const RegisterData> rows = fFaxData.snapshot();
    fFaxData.deleteAll();
    removeFilesOnceSaved({fFaxData.changeCount(), {}, std::move(rows)});
    return true;
}

// Removals queue in the order the deletions happened, each with the change count it waits for.
void CabinetCommands::removeFilesOnceSaved(Removal removal)
{
    fRemovals.push_back(std::move(removal));
}

void CabinetCommands::saved(quint64 changes)
{
    // Removals still waiting for a later save stay at the front in their order; those covered by
    // this save go to the end. With removals queued at 5 and 8, saved(6) releases the first and
    // keeps the second.
    const auto due =
        std::stable_partition(fRemovals.begin(), fRemovals.end(),
                              [changes](const Removal &r) { return r.changes > changes; });
    if (due == fRemovals.end())
        return;
    std::vector<Removal> removals(std::make_move_iterator(due),
                                  std::make_move_iterator(fRemovals.end()));
    fRemovals.erase(due, fRemovals.end());
    // A register file may hold one key twice, and a fax recorded since may use a deleted row's
    // key: the files stay while a row names them. After Delete all the register is short.
    QSet<QString> named;
    // Current rows are collected only for a Delete all, whose snapshot may hold keys that rows
    // recorded since then use again.
    const bool wholeRegisters = std::any_of(removals.begin(), removals.end(),
                                            [](const Removal &r) { return r.rows != nullptr; });
    if (wholeRegisters) {
        for (const RegisterRow &row : fFaxData.rows())
            named.insert(row.correlation());
    }
    // A key that a row still holds keeps its files, also for a single deletion.
    for (Removal &removal : removals)
        removal.keys.removeIf(
            [this](const QString &key) { return fFaxData.findByCorrelation(key).has_value(); });
    // Removal does its file work on the pool; its result string is not used.
    runInBackground(
        this,
        [removals = std::move(removals), named = std::move(named), dataDir = fDataDir] {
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
            return QString();
        },
        [](const QString &) {});
}

void CabinetCommands::ExportButtonClick()
{
    if (!fFaxData.isOpen())
        return;
    const auto resume = pausePoll(fStatusPoll);
    const QString fileName = GetSaveFileName(fDialogParent, QStringLiteral("Save To File"),
                                             ExportFilter, QStringLiteral("xls"));
    if (fileName.isEmpty())
        return;
    runInBackground(
        this,
        [rows = fFaxData.snapshot(), statusIniPath = fStatusIniPath, fileName] {
            // QSaveFile writes to a temporary file and replaces the target only on commit, so a
            // failed export leaves any earlier file in place.
            QSaveFile file(fileName);
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(ExportText(*rows, statusIniPath)) < 0 || !file.commit())
                return QStringLiteral("Cannot write the list to %1: %2")
                    .arg(fileName, file.errorString());
            return QString();
        },
        [this, fileName](const QString &error) {
            // An empty string means the file was written; any other string is the message for
            // Failed.
            if (error.isEmpty())
                Q_EMIT ExportWritten(fileName);
            else
                Q_EMIT Failed(error);
        });
}

// Unlike the delete and report commands, this one does not check that the register is open.
void CabinetCommands::btnViewFaxClick(int selectedRow)
{
    const auto resume = pausePoll(fStatusPoll);
    if (!hasSelection(selectedRow))
        return;
    // The viewer's outcome is its own: a missing file or viewer leaves the cabinet as it is.
    if (const std::optional<QString> image =
            faxImagePath(fDataDir, fFaxList.CorrelationAt(selectedRow)))
        ShellOpen(*image);
}

// The poll keeps running here; the caller's resend is handed the selected fax's key.
void CabinetCommands::ResendButtonClick(int selectedRow,
                                        const std::function<void(const QString &)> &resend)
{
    if (hasSelection(selectedRow))
        resend(fFaxList.CorrelationAt(selectedRow));
}

void CabinetCommands::btnViewCPClick(int selectedRow,
                                     const std::function<void(const QStringList &)> &view)
{
    const auto resume = pausePoll(fStatusPoll);
    if (!hasSelection(selectedRow))
        return;
    // The view is handed whatever list keptCoverNote returns for the selected fax's key.
    view(keptCoverNote(fDataDir, fFaxList.CorrelationAt(selectedRow)));
}

// A path only for a row in range whose key gives an image path and whose file exists as a regular
// file.
std::optional<QString> CabinetCommands::keptImage(int row) const
{
    if (row < 0 || row >= fFaxList.rowCount())
        return std::nullopt;
    std::optional<QString> image = faxImagePath(fDataDir, fFaxList.CorrelationAt(row));
    if (!image || !QFileInfo(*image).isFile())
        return std::nullopt;
    return image;
}

bool CabinetCommands::ReportAllowed(bool registerOpen, const QList<int> &selectedRows) const
{
    // Exactly one selected row, and its fax image must still be on disk.
    return registerOpen && selectedRows.size() == 1 && keptImage(selectedRows.constFirst());
}

std::optional<CabinetCommands::ReportOrder> CabinetCommands::btnReportClick(int selectedRow)
{
    if (!fFaxData.isOpen())
        return std::nullopt;
    const auto resume = pausePoll(fStatusPoll);
    if (!hasSelection(selectedRow))
        return std::nullopt;
    const QString correlation = fFaxList.CorrelationAt(selectedRow);
    const QString fileName = GetSaveFileName(fDialogParent, QStringLiteral("Transmission Report"),
                                             ReportFilter, QStringLiteral("pdf"));
    if (fileName.isEmpty())
        return std::nullopt;
    // Made once the file is chosen: the row's status may have changed while the dialog was open.
    return ReportOrder{
        TransmissionReport::forFax(fFaxData, correlation, fDataDir, StatusCaptions(fStatusIniPath)),
        fileName};
}

// Builds the export from a snapshot of the register on the caller's thread.
QByteArray CabinetCommands::ExportText() const
{
    return ExportText(*fFaxData.snapshot(), fStatusIniPath);
}

// One line per row in order of submission: the status caption with its code, recipient, subject
// and date, separated by tabs and ending in CRLF, then converted to bytes by
// CodePage::fromUnicode.
QByteArray CabinetCommands::ExportText(const RegisterData &rows, const QString &statusIniPath)
{
    // Captions are read from the status ini file on each call, so an export made on the pool uses
    // no shared state.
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
