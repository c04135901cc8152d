#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The operating system's credential store (the Secret Service or KWallet on Linux, the
// Credential Manager on Windows, the Keychain on macOS), where the service password is kept.
// Stores answer asynchronously: every operation completes later, from the event loop, and its
// callback is dropped when the context object has been destroyed by then. The operation itself
// still runs.
class CredentialStore
{
public:
    enum class Status
    {
        Ok,          // done; a read found the password
        NotFound,    // the account has no entry (reads and deletes)
        Unavailable, // no credential store runs for this user
        Failed,      // a store runs but refused or failed; ErrorString says why
    };
    struct Result
    {
        Status status = Status::Failed;
        QString password; // what a read found
        QString errorString;
    };
    using Done = std::function<void(const Result &)>;

    virtual ~CredentialStore() = default;

    virtual void readPassword(const QString &account, QObject *context, Done done) = 0;
    virtual void writePassword(const QString &account, const QString &password, QObject *context,
                               Done done) = 0;
    virtual void deletePassword(const QString &account, QObject *context, Done done) = 0;
};

// The service name the client's entries are kept under; the account is the service user name.
inline constexpr char16_t CredentialService[] = u"Velquin";

// The process's store: the system's credential store unless a test has put its own in place.
CredentialStore &CurrentCredentialStore();

namespace CredentialStoreSeam {
// Replaces the process's store; null brings back the system's.
void setStore(std::unique_ptr<CredentialStore> store);
} // namespace CredentialStoreSeam

// The system's store through qtkeychain.
//
// Whether a store runs is learned once per process, from the first operation (the probe).
// Without a store, qtkeychain either fails at once or only after the session bus has timed out;
// either way the answer is kept, and every later operation answers Unavailable at once instead
// of asking the bus again. Operations asked for while the probe runs wait for its outcome. The
// store's own prompts (unlocking a keyring) can take as long as the user needs, so there is no
// time-out of ours on top of the bus's.
class KeychainStore : public CredentialStore
{
public:
    // One keychain operation as it is handed to the backend.
    struct Request
    {
        enum class Kind
        {
            Read,
            Write,
            Delete
        };
        Kind kind = Kind::Read;
        QString account;
        QString password; // writes only
    };
    enum class Outcome
    {
        Ok,
        NotFound,
        Refused, // a store runs but said no (the user denied access, an entry stayed)
        Error,   // no store, or it could not be reached
    };
    struct Reply
    {
        Outcome outcome = Outcome::Error;
        QString password;
        QString errorString;
    };
    // Starts one operation and calls reply once, later, from the event loop.
    using Backend = std::function<void(const Request &, std::function<void(const Reply &)>)>;

    // The backend is qtkeychain's jobs unless a test hands in its own.
    explicit KeychainStore(Backend backend = {});
    ~KeychainStore() override;

    void readPassword(const QString &account, QObject *context, Done done) override;
    void writePassword(const QString &account, const QString &password, QObject *context,
                       Done done) override;
    void deletePassword(const QString &account, QObject *context, Done done) override;

private:
    struct State;
    void run(Request request, QObject *context, Done done);

    std::shared_ptr<State> m_state;
};
