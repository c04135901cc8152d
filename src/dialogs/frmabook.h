#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

class ContactTableModel;

namespace Ui {
class TfrmABook;
}

// The address book: the user's fax contacts, sorted, from which one is picked as a recipient,
// and where contacts are added, edited and deleted. Created per use, shown modally; the opener
// reads okPressed and recipTo before destroying it. The address file is read afresh at every
// refresh and by every command; the dialog keeps no copy of it between commands.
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

private:
    void FormCreate();
    void FormShow();
    void Refresh();
    void StringGrid1Click();
    void NewButtonClick();
    void EditButtonClick();
    void DeleteButtonClick();
    void RecipButtonClick();
    void btnCloseClick();
    int selectedRow() const;
    void selectRow(int row);

    std::unique_ptr<Ui::TfrmABook> ui;
    ContactTableModel *fContacts;
};

// The Send Fax dialog's address book: shows it modally and gives the chosen recipient, or
// nothing when the user closed it.
std::optional<QString> PickFromAddressBook(QWidget *parent);
