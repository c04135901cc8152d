#pragma once

#include "contacts/addressbookfile.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmAddContact;
}

// The contact entry dialog: one contact's names, company and fax number. For a new contact the
// number is typed in three parts (country from the list, area code, number) and composed; for
// an edited one the stored number is edited whole. The address book creates it per New or
// Edit, shows it modally, reads enteredContact() when okPressed and destroys it.
class TfrmAddContact : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAddContact(QWidget *parent = nullptr);
    ~TfrmAddContact() override;

    // Empty boxes, title "Add New Contact", the country list and area code shown.
    void PrepareNew();
    // The contact's boxes filled, the whole number in the number box, title "Edit Contact",
    // the country list and area code hidden.
    void PrepareEdit(const Contact &contact);

    // What "OK" accepted: the names and company as typed and the fax number, composed for a
    // new contact.
    const Contact &enteredContact() const { return fEntered; }

    bool okPressed = false;

private:
    void FormShow();
    void OKBtnClick();
    void btnCancelClick();
    void setCountryVisible(bool visible);
    void showError(const QString &defaultText, const QString &key);

    std::unique_ptr<Ui::TfrmAddContact> ui;
    bool fNewContact = true;
    Contact fEntered;
};
