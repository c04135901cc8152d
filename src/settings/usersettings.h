#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QObject;

// The six values of the settings dialog, as typed.
struct UserSettingsValues
{
    QString name;
    QString company;
    QString email;
    QString myFax;
    QString username;
    QString password;
};

// What reading the service password gave.
struct PasswordRead
{
    QString password;
    // No credential store runs for this user: the password is kept in params.ini, which only
    // the user may read.
    bool keptInFile = false;
    // The credential store failed to give the password (password is then empty); why.
    QString storeError;
};

// The user's own settings, section "SETT" of params.ini in the data folder: the sender details
// printed on cover pages (NAME, COMPANY, EMAIL, MYFAX) and the account at the fax service
// (USERNAME and the password). A missing file or key reads as empty.
//
// The password is kept in the system's credential store, service "Velquin", account = the user
// name. A PASSW entry in params.ini (written by earlier versions, or where no store runs) is
// the newer value when present: it is used as the password and moves into the store at the
// next save. Where no store runs, the password is written as PASSW and params.ini is made
// owner-only. When the user name changes, the password is stored under the new name and the
// entry of the old name is removed, so no unused password stays behind in the store.
class UserSettings
{
public:
    // Reads params.ini now.
    UserSettings();

    // DataDir + "params.ini".
    static QString fileName();

    const QString &name() const { return m_name; }
    const QString &company() const { return m_company; }
    const QString &email() const { return m_email; }
    const QString &myFax() const { return m_myFax; }
    const QString &username() const { return m_username; }

    // The service password of username(): the one way every part of the client gets it (the
    // settings dialog, the Send Fax dialog's login, the job intake's check). Completes later,
    // from the event loop; done is not called when context has been destroyed by then.
    void readPassword(QObject *context, std::function<void(const PasswordRead &)> done) const;

    // Stores the six values: the password in the credential store (an empty one removes the
    // entry), then NAME, COMPANY, EMAIL, MYFAX, USERNAME in this order and no PASSW, with one
    // write of params.ini. Where no store runs, PASSW follows USERNAME and params.ini is
    // written owner-only. Completes later, from the event loop, with null or the error: a
    // store that refuses leaves params.ini untouched; a failed write of params.ini is
    // VelquinError "Unable to write to <path>".
    static void save(const UserSettingsValues &values, QObject *context,
                     std::function<void(std::exception_ptr)> done);

    // Run at start-up, so a password in params.ini (a PASSW an earlier version wrote) does not
    // wait in a readable file for the next save: it moves into the credential store and leaves
    // the file. Where no store runs, or the store refuses, it stays in the file, which is made
    // the user's alone. Completes later, from the event loop, with null or the error of
    // params.ini (VelquinError); nothing happens when the file holds no password.
    static void secureFilePassword(QObject *context, std::function<void(std::exception_ptr)> done);

private:
    QString m_name;
    QString m_company;
    QString m_email;
    QString m_myFax;
    QString m_username;
    std::optional<QString> m_filePassword; // PASSW, when params.ini has one
};
