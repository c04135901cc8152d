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
    IniFile file(UserSettings::FileName());
    file.writeString(Section, NameKey, values.Name);
    file.writeString(Section, CompanyKey, values.Company);
    file.writeString(Section, EmailKey, values.Email);
    file.writeString(Section, MyFaxKey, values.MyFax);
    file.writeString(Section, UsernameKey, values.Username);
    if (passwordInFile)
        file.writeString(Section, PasswordKey, values.Password);
    else
        file.deleteKey(Section, PasswordKey);
    file.save(IniFile::Access::OwnerOnly);
}

// The password stays in params.ini: nobody else may read the file.
void keepParamsFileOwnerOnly()
{
    QFile file(UserSettings::FileName());
    if (!file.setPermissions(PrivateFile::FileMode))
        throw VelquinError(QStringLiteral("Unable to make %1 readable by you alone: %2")
                               .arg(file.fileName(), file.errorString()));
}

} // namespace

UserSettings::UserSettings()
{
    const IniFile file(FileName());
    fEmail = file.readString(Section, EmailKey);
    if (file.valueExists(Section, PasswordKey))
        fFilePassword = file.readString(Section, PasswordKey);
    fCompany = file.readString(Section, CompanyKey);
    fName = file.readString(Section, NameKey);
    fUsername = file.readString(Section, UsernameKey);
    fMyFax = file.readString(Section, MyFaxKey);
}

QString UserSettings::FileName()
{
    return Folders::DataDir() + u"params.ini";
}

void UserSettings::ReadPassword(QObject *context,
                                std::function<void(const PasswordRead &)> done) const
{
    // The store is asked also when params.ini holds the password: its answer tells whether the
    // password will move into a store or stay in the file.
    CurrentCredentialStore().ReadPassword(
        fUsername, context,
        [filePassword = fFilePassword, done = std::move(done)](const CredentialStore::Result &r) {
            PasswordRead read;
            read.Password = filePassword.value_or(QString());
            switch (r.status) {
            case Status::Ok:
                if (!filePassword)
                    read.Password = r.password;
                break;
            case Status::NotFound:
                break;
            case Status::Unavailable:
                read.KeptInFile = true;
                break;
            case Status::Failed:
                if (!filePassword)
                    read.StoreError = r.errorString;
                break;
            }
            done(read);
        });
}

void UserSettings::Save(const UserSettingsValues &values, QObject *context,
                        std::function<void(std::exception_ptr)> done)
{
    const QString previousUsername = IniFile(FileName()).readString(Section, UsernameKey);

    // params.ini is written only once the store has the password, so a store that refuses
    // leaves everything as it was.
    auto afterStore = [values, previousUsername,
                       done = std::move(done)](const CredentialStore::Result &r) {
        std::exception_ptr error;
        try {
            switch (r.status) {
            case Status::Ok:
            case Status::NotFound:
                writeParamsFile(values, false);
                if (previousUsername != values.Username)
                    CurrentCredentialStore().DeletePassword(previousUsername,
                                                            QCoreApplication::instance(),
                                                            [](const CredentialStore::Result &) {});
                break;
            case Status::Unavailable:
                writeParamsFile(values, true);
                break;
            case Status::Failed:
                throw VelquinError(
                    QStringLiteral("The password could not be kept in the system's credential "
                                   "store: %1")
                        .arg(r.errorString));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done(error);
    };

    if (values.Password.isEmpty())
        CurrentCredentialStore().DeletePassword(values.Username, context, std::move(afterStore));
    else
        CurrentCredentialStore().WritePassword(values.Username, values.Password, context,
                                               std::move(afterStore));
}

void UserSettings::SecureFilePassword(QObject *context,
                                      std::function<void(std::exception_ptr)> done)
{
    const UserSettings settings;
    if (!settings.fFilePassword || settings.fFilePassword->isEmpty()) {
        QTimer::singleShot(0, context, [done = std::move(done)] { done(nullptr); });
        return;
    }
    // The file's password is the newer one (see ReadPassword), so it replaces the store's.
    const QString moved = *settings.fFilePassword;
    CurrentCredentialStore().WritePassword(
        settings.fUsername, moved, context,
        [moved, done = std::move(done)](const CredentialStore::Result &r) {
            std::exception_ptr error;
            try {
                switch (r.status) {
                case Status::Ok:
                case Status::NotFound: {
                    // Unless a save has written another password meanwhile.
                    IniFile file(FileName());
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
