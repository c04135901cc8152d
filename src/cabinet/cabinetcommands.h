#pragma once

#include "report/transmissionreport.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;
class FaxListModel;
class FaxRegister;
struct RegisterData;
class Timer;

// The cabinet toolbar's commands on the register and its list, without the window: the window
// hands in the selected list row (-1 for none) and shows what they throw and what they report
// later (Failed). Every question and warning goes through MessageDlg, the save dialog and the
// shell "open" through their seams.
//
// What takes long with years of faxes runs on other threads: the export is made and written
// there, and the files of deleted faxes are removed there once the register file no longer
// lists them (a register that could not be saved keeps its rows' files).
class CabinetCommands : public QObject
{
    Q_OBJECT
public:
    // The toolbar buttons that apply, for a list of itemCount rows with or without a selected
    // row.
    struct Enabled
    {
        bool resend = false;
        bool deleteAll = false;
        bool deleteFax = false;
        bool exportList = false;
        bool viewFax = false;
        bool settings = true;
    };

    // dataDir: the folder of "temp" (Folders::DataDir()); statusPoll: paused while a command
    // runs; dialogParent: the owner of the boxes and dialogs they open.
    CabinetCommands(FaxRegister &faxData, FaxListModel &faxList, const QString &dataDir,
                    const QString &statusIniPath, Timer &statusPoll, QWidget *dialogParent);
    ~CabinetCommands() override;

    Enabled EnableDisableButtons(bool registerOpen, int itemCount, int selectedRow) const;

    // Asks, removes the row of the selected item and its image and cover note, and saves. Nothing
    // when the item's row is gone.
    void btnDeleteFaxClick(int selectedRow);
    // Asks, replaces the register with an empty one and removes the files of every row it held.
    // True when the register was replaced.
    bool DeleteAllButtonClick();
    // Asks for a file, then writes the register's export text, of the rows as they were then, to
    // it in the background, replacing it whole; ExportWritten or Failed tell the end.
    void ExportButtonClick();
    // Opens the selected fax's image in the user's default viewer.
    void btnViewFaxClick(int selectedRow);
    // Hands the selected fax's key to resend, which opens the Send Fax dialog for it.
    void ResendButtonClick(int selectedRow, const std::function<void(const QString &)> &resend);
    // Shows the note kept with the selected fax through view: no lines when it had none.
    void btnViewCPClick(int selectedRow, const std::function<void(const QStringList &)> &view);

    // The transmission report applies to exactly one selected row whose fax image is kept.
    bool ReportAllowed(bool registerOpen, const QList<int> &selectedRows) const;
    // Asks for the file the selected fax's transmission report goes to: the report and the file,
    // or nothing when the dialog was cancelled. Throws VelquinError when the fax is gone from
    // the register or its image is no longer kept.
    struct ReportOrder
    {
        TransmissionReport report;
        QString fileName;
    };
    std::optional<ReportOrder> btnReportClick(int selectedRow);

    // The export text: one line per row, oldest first, status text, recipient, subject and time
    // separated by tabs, each line ended by CR LF, in the ANSI code page. A status code without a
    // caption of its own is given beside the caption "*" lends it.
    QByteArray ExportText() const;
    static QByteArray ExportText(const RegisterData &rows, const QString &statusIniPath);

Q_SIGNALS:
    // An export was written to fileName.
    void ExportWritten(const QString &fileName);
    // What a command could not do after it returned: "Cannot write the list to <file>: <reason>".
    void Failed(const QString &message);

private:
    std::optional<QString> keptImage(int row) const;

    // Files of deleted rows, removed once the register file holds changes up to changes.
    struct Removal
    {
        quint64 changes;
        QStringList keys;
        std::shared_ptr<const RegisterData> rows; // every row's files (Delete all)
    };

    bool hasSelection(int selectedRow) const;
    void removeFilesOnceSaved(Removal removal);
    void saved(quint64 changes);

    FaxRegister &fFaxData;
    FaxListModel &fFaxList;
    QString fDataDir;
    QString fStatusIniPath;
    Timer &fStatusPoll;
    QWidget *fDialogParent;
    std::vector<Removal> fRemovals;
};
