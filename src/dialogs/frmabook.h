#pragma once

#include "common/backgroundtasks.h"
#include "dialogs/contacttablemodel.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include <memory>
#include <optional>

class QProgressDialog;

namespace Ui {
class TfrmABook;
}

// The address book: the user's fax contacts, sorted, from which one is picked as a recipient,
// and where contacts are added, edited and deleted. Created per use, shown modally; the opener
// reads okPressed and recipTo before destroying it. The address file is read afresh at every
// refresh and by every command; the dialog keeps no copy of it between commands. Reading the
// book and every command that changes it run off the UI thread. While the book is read, only the
// grid and Close work, and closing drops the read; while it is changed, imported or exported, the
// controls wait and the dialog stays open until the work has ended.
class TfrmABook : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmABook(QWidget *parent = nullptr);
    ~TfrmABook() override;

    // The chosen recipient (fax number "@" first name " " last name), set by "Add Recipient".
    QString recipTo;
    // True only when the dialog was left through "Add Recipient".
    bool okPressed = false;

    void reject() override;

private:
    // What a command run off the UI thread gives back.
    struct BookWork
    {
        QString message; // shown when not empty
        bool failed = false;
        // The grid's rows of the address book as read or changed.
        std::optional<ContactTableModel::Rows> rows;
    };
    enum class Job
    {
        Read,     // the book read for the grid; abandoned when the dialog closes
        Change,   // New, Edit, Delete: silent unless they fail
        Transfer, // import and export: they say how they went
    };

    void FormCreate();
    void FormShow();
    void Refresh();
    void StringGrid1Click();
    void NewButtonClick();
    void EditButtonClick();
    void DeleteButtonClick();
    void RecipButtonClick();
    void ImportButtonClick();
    void ExportButtonClick();
    void runInBackground(Job job, const QString &what, std::function<BookWork()> work);
    void backgroundFinished(Outcome<BookWork> &outcome);
    void endWork();
    void setControlsEnabled(bool enabled);
    void btnCloseClick();
    int selectedRow() const;
    void selectRow(int row);

    std::unique_ptr<Ui::TfrmABook> ui;
    ContactTableModel *fContacts;
    Job fJob = Job::Read;
    QPointer<QProgressDialog> fProgress;
    // Where the keyboard was when the work began; it goes back there when the work ends.
    QPointer<QWidget> fFocusBefore;
    // The running job, one at a time; last, so it ends before the members its outcome uses.
    BackgroundTasks fTasks{this};
};

// The Send Fax dialog's address book: shows it modally and gives the chosen recipient, or
// nothing when the user closed it.
std::optional<QString> PickFromAddressBook(QWidget *parent);
