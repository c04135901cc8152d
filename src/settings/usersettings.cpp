/*
 * Keeps the user's [SETT] values in params.ini of the data folder and the service password in the
 * credential store under the user name. It keeps the password in the file only where no store
 * runs. The constructor reads the file once. readPassword combines that file value with the
 * store's answer. save writes the store first and the file only after the store has answered.
 * secureFilePassword moves a password left in the file into the store. Every result arrives
 * through a callback, with failures passed as an exception_ptr rather than thrown.
 */
#include "usersettings.h"

#include "common/folders.h"
#include "common/inifile.h"
#include "common/privatefile.h"
#include "common/velquinerror.h"
#include "settings/credentialstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

namespace {

const QString Section = QStringLiteral("SETT");
const QString EmailKey = QStringLiteral("EMAIL");
const QString PasswordKey = QStringLiteral("PASSW");
const QString CompanyKey = QStringLiteral("COMPANY");
const QString NameKey = QStringLiteral("NAME");
const QString UsernameKey = QStringLiteral("USERNAME");
const QString MyFaxKey = QStringLiteral("MYFAX");

using Status = CredentialStore::Status;

// One write of params.ini with the values in their fixed order; the password goes into the
// file only where no store runs. The file is the user's alone, like everything in the data
// folder.
void writeParamsFile(const UserSettingsValues &values, bool passwordInFile)
{
    IniFile file(UserSettings::fileName());
    file.writeString(Section, NameKey, values.name);
    file.writeString(Section, CompanyKey, values.company);
    file.writeString(Section, EmailKey, values.email);
    file.writeString(Section, MyFaxKey, values.myFax);
    file.writeString(Section, UsernameKey, values.username);
    // Only an Unavailable store puts the password in the file; otherwise any old PASSW key is
    // removed.
    if (passwordInFile)
        file.writeString(Section, PasswordKey, values.password);
    else
        file.deleteKey(Section, PasswordKey);
    file.save(IniFile::Access::OwnerOnly);
}

// The password stays in params.ini: nobody else may read the file.
void keepParamsFileOwnerOnly()
{
    QFile file(UserSettings::fileName());
    // Applied to the existing file; nothing is rewritten.
    if (!file.setPermissions(PrivateFile::FileMode))
        throw VelquinError(QStringLiteral("Unable to make %1 readable by you alone: %2")
                               .arg(file.fileName(), file.errorString()));
}

} // namespace

UserSettings::UserSettings()
{
    const IniFile file(fileName());
    m_email = file.readString(Section, EmailKey);
    // An absent key leaves the optional empty, while a present but empty key holds an empty
    // string, so the two cases stay apart.
    if (file.valueExists(Section, PasswordKey))
        m_filePassword = file.readString(Section, PasswordKey);
    m_company = file.readString(Section, CompanyKey);
    m_name = file.readString(Section, NameKey);
    m_username = file.readString(Section, UsernameKey);
    m_myFax = file.readString(Section, MyFaxKey);
}

QString UserSettings::fileName()
{
    return Folders::DataDir() + u"params.ini";
}

void UserSettings::readPassword(QObject *context,
                                std::function<void(const PasswordRead &)> done) const
{
    // The store is asked also when params.ini holds the password: its answer tells whether the
    // password will move into a store or stay in the file.
    CurrentCredentialStore().readPassword(
        m_username, context,
        [filePassword = m_filePassword, done = std::move(done)](const CredentialStore::Result &r) {
            PasswordRead read;
            // The file's password, when present, wins over the store's: a file with "a" and a
            // store with "b" yield "a".
            read.password = filePassword.value_or(QString());
            switch (r.status) {
            case Status::Ok:
                if (!filePassword)
                    read.password = r.password;
                break;
            case Status::NotFound:
                break;
            case Status::Unavailable:
                // The password that was read, if any, comes from the file and will stay there.
                read.keptInFile = true;
                break;
            case Status::Failed:
                // A store error matters only when the file has no password to fall back on.
                if (!filePassword)
                    read.storeError = r.errorString;
                break;
            }
            done(read);
        });
}

void UserSettings::save(const UserSettingsValues &values, QObject *context,
                        std::function<void(std::exception_ptr)> done)
{
    // Read from the file now rather than from this object, so it reflects the last completed save.
    const QString previousUsername = IniFile(fileName()).readString(Section, UsernameKey);

    // params.ini is written only once the store has the password, so a store that refuses
    // leaves everything as it was.
    auto afterStore = [values, previousUsername,
                       done = std::move(done)](const CredentialStore::Result &r) {
        std::exception_ptr error;
        try {
            switch (r.status) {
            case Status::Ok:
            // NotFound arrives when an empty password deletes an entry that did not exist; that
            // still counts as success.
            case Status::NotFound:
                writeParamsFile(values, false);
                // After a change of user name, the old name's entry is removed. The application
                // object is the context so that its callback survives the caller, and the result
                // is ignored.
                if (previousUsername != values.username)
                    CurrentCredentialStore().deletePassword(previousUsername,
                                                            QCoreApplication::instance(),
                                                            [](const CredentialStore::Result &) {});
                break;
            case Status::Unavailable:
                writeParamsFile(values, true);
                break;
            // Thrown before params.ini is touched, so the file keeps its previous values.
            case Status::Failed:
                throw VelquinError(
                    QStringLiteral("The password could not be kept in the system's credential "
                                   "store: %1")
                        .arg(r.errorString));
            }
        } catch (...) {
            // Errors from writing the file are caught too and handed to done instead of escaping
            // into the event loop.
            error = std::current_exception();
        }
        done(error);
    };

    // An empty password removes the store entry; if no store runs, the file then holds an empty
    // PASSW.
    if (values.password.isEmpty())
        CurrentCredentialStore().deletePassword(values.username, context, std::move(afterStore));
    else
        CurrentCredentialStore().writePassword(values.username, values.password, context,
                                               std::move(afterStore));
}

void UserSettings::secureFilePassword(QObject *context,
                                      std::function<void(std::exception_ptr)> done)
{
    // A fresh read of the file, independent of any UserSettings the caller holds.
    const UserSettings settings;
    if (!settings.m_filePassword || settings.m_filePassword->isEmpty()) {
        // Still answered from the event loop, like the store path; done is dropped if context is
        // gone by then.
        QTimer::singleShot(0, context, [done = std::move(done)] { done(nullptr); });
        return;
    }
    // The file's password is the newer one (see readPassword), so it replaces the store's.
    const QString moved = *settings.m_filePassword;
    CurrentCredentialStore().writePassword(
        settings.m_username, moved, context,
        [moved, done = std::move(done)](const CredentialStore::Result &r) {
            std::exception_ptr error;
            try {
                switch (r.status) {
                case Status::Ok:
                case Status::NotFound: {
                    // Unless a save has written another password meanwhile.
                    IniFile file(fileName());
                    // The key is removed only if it still holds the password that was moved.
                    if (file.valueExists(Section, PasswordKey) &&
                        file.readString(Section, PasswordKey) == moved) {
                        file.deleteKey(Section, PasswordKey);
                        file.save(IniFile::Access::OwnerOnly);
                    }
                    break;
                }
                case Status::Failed:
                    qWarning("The credential store did not take the password: %s",
                             qUtf8Printable(r.errorString));
                    // The password stays in the file, so its permissions are tightened to the
                    // owner alone.
                    keepParamsFileOwnerOnly();
                    break;
                case Status::Unavailable:
                    keepParamsFileOwnerOnly();
                    break;
                }
            } catch (...) {
                error = std::current_exception();
            }
            done(error);
        });
}
