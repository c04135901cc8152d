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
#include <QSaveFile>
#include <QScopeGuard>

#include <optional>

namespace {

const QString MakeSelectionText = QStringLiteral("Please make a selection first");
const QString DeleteFaxText = QStringLiteral("Delete this fax?");
const QString DeleteRowsText = QStringLiteral("Delete all rows?");
const QString ExportFilter = QStringLiteral("Excel files (*.xls);;All files (*.*)");
const QString ReportFilter = QStringLiteral("PDF files (*.pdf);;All files (*.*)");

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
    return qScopeGuard([&poll, wasActive] {
        if (wasActive)
            poll.start();
    });
}

// A tab or line break inside a value would split its line into the wrong columns.
QString exportField(QString value)
{
    for (QChar &c : value) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    return value;
}

} // namespace

CabinetCommands::CabinetCommands(FaxRegister &faxData, FaxListModel &faxList,
                                 const QString &dataDir, const QString &statusIniPath,
                                 Timer &statusPoll, QWidget *dialogParent)
    : fFaxData(faxData), fFaxList(faxList), fDataDir(dataDir), fStatusIniPath(statusIniPath),
      fStatusPoll(statusPoll), fDialogParent(dialogParent)
{}

CabinetCommands::Enabled CabinetCommands::EnableDisableButtons(bool registerOpen, int itemCount,
                                                               int selectedRow) const
{
    Enabled enabled;
    const bool hasItems = registerOpen && itemCount > 0;
    const bool selected = hasItems && selectedRow >= 0 && selectedRow < itemCount;
    enabled.deleteAll = hasItems;
    enabled.exportList = hasItems;
    enabled.resend = selected;
    enabled.deleteFax = selected;
    enabled.viewFax = selected;
    return enabled;
}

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
    if (!fFaxData.IsOpen())
        return;
    const auto resume = pausePoll(fStatusPoll);
    if (!hasSelection(selectedRow))
        return;
    const QString correlation = fFaxList.CorrelationAt(selectedRow);
    const FaxRegister::RowId id = fFaxList.RowIdAt(selectedRow);
    if (!confirmed(fDialogParent, DeleteFaxText, QStringLiteral("DeleteFax")))
        return;
    // The row may have gone from the register while the question was open.
    const FaxRecord *record = fFaxData.Record(id);
    if (!record || record->correlation != correlation)
        return;
    fFaxData.Delete(id);
    // A register file may hold one key twice; the files stay while a row still names them.
    if (!fFaxData.FindByCorrelation(correlation))
        removeFaxFiles(correlation);
}

bool CabinetCommands::DeleteAllButtonClick()
{
    if (!fFaxData.IsOpen())
        return false;
    const auto resume = pausePoll(fStatusPoll);
    if (!confirmed(fDialogParent, DeleteRowsText, QStringLiteral("DeleteRows")))
        return false;
    QStringList keys;
    for (const RegisterRow &row : fFaxData.Rows())
        keys.append(row.record.correlation);
    fFaxData.DeleteAll();
    for (const QString &key : std::as_const(keys))
        removeFaxFiles(key);
    return true;
}

void CabinetCommands::ExportButtonClick()
{
    if (!fFaxData.IsOpen())
        return;
    const auto resume = pausePoll(fStatusPoll);
    const QString fileName = GetSaveFileName(fDialogParent, QStringLiteral("Save To File"),
                                             ExportFilter, QStringLiteral("xls"));
    if (fileName.isEmpty())
        return;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(ExportText()) < 0 || !file.commit())
        throw VelquinError(
            QStringLiteral("Cannot write the list to %1: %2").arg(fileName, file.errorString()));
}

void CabinetCommands::btnViewFaxClick(int selectedRow)
{
    const auto resume = pausePoll(fStatusPoll);
    if (!hasSelection(selectedRow))
        return;
    // The viewer's outcome is its own: a missing file or viewer leaves the cabinet as it is.
    if (const std::optional<QString> image =
            FaxImagePath(fDataDir, fFaxList.CorrelationAt(selectedRow)))
        ShellOpen(*image);
}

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
    view(KeptCoverNote(fDataDir, fFaxList.CorrelationAt(selectedRow)));
}

std::optional<QString> CabinetCommands::keptImage(int row) const
{
    if (row < 0 || row >= fFaxList.rowCount())
        return std::nullopt;
    std::optional<QString> image = FaxImagePath(fDataDir, fFaxList.CorrelationAt(row));
    if (!image || !QFileInfo(*image).isFile())
        return std::nullopt;
    return image;
}

bool CabinetCommands::ReportAllowed(bool registerOpen, const QList<int> &selectedRows) const
{
    return registerOpen && selectedRows.size() == 1 && keptImage(selectedRows.constFirst());
}

std::optional<CabinetCommands::ReportOrder> CabinetCommands::btnReportClick(int selectedRow)
{
    if (!fFaxData.IsOpen())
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
        TransmissionReport::ForFax(fFaxData, correlation, fDataDir, StatusCaptions(fStatusIniPath)),
        fileName};
}

QByteArray CabinetCommands::ExportText() const
{
    const StatusCaptions captions(fStatusIniPath);
    const DateTimeText dateText;
    QString text;
    for (const RegisterRow *row : fFaxData.OrderedBySubmitted()) {
        const FaxRecord &record = row->record;
        text += exportField(CaptionWithCode(captions.ForStatus(record.status), record.status)) +
                u'\t' + exportField(record.recip) + u'\t' + exportField(record.subject) + u'\t' +
                dateText.Text(record.submitted) + QStringLiteral("\r\n");
    }
    return CodePage::fromUnicode(text);
}

void CabinetCommands::removeFaxFiles(const QString &correlation) const
{
    // A key that is not a correlation key names no file, so nothing outside "temp" is touched.
    for (const std::optional<QString> &path :
         {FaxImagePath(fDataDir, correlation), CoverNotePath(fDataDir, correlation),
          CoverImagePath(fDataDir, correlation)}) {
        if (path)
            QFile::remove(*path);
    }
}
