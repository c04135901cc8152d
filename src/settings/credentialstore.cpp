/*
 * Adapts the system credential store, through qtkeychain, to the asynchronous CredentialStore
 * interface. It also keeps the process-wide store that CurrentCredentialStore hands out and tests
 * can replace. KeychainStore shares a State with the callbacks of the operations it starts. The
 * first operation is the probe; calls made while it runs are queued in State and released once its
 * reply shows whether a store answered. Every result reaches its caller through deliver, queued on
 * the event loop.
 */
#include "credentialstore.h"

#include <qt6keychain/keychain.h>

#include <QPointer>

#include <vector>

namespace {

using Result = CredentialStore::Result;
using Status = CredentialStore::Status;
using Request = KeychainStore::Request;
using Reply = KeychainStore::Reply;
using Outcome = KeychainStore::Outcome;

// Hands the result over from the event loop; a destroyed context drops it.
void deliver(QObject *context, CredentialStore::Done done, Result result)
{
    // A null pointer here is a QPointer guard whose context has already been destroyed.
    if (!context)
        return;
    // Queued even when the answer is known at once, so done never runs inside the caller's own
    // call.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result = std::move(result)] { done(result); },
        Qt::QueuedConnection);
}

Outcome outcomeOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return Outcome::Ok;
    case QKeychain::EntryNotFound:
        return Outcome::NotFound;
    // The store answered but said no, which later reports Failed rather than Unavailable.
    case QKeychain::AccessDeniedByUser:
    case QKeychain::CouldNotDeleteEntry:
        return Outcome::Refused;
    // All of these become Error, which during the probe means no store runs.
    case QKeychain::AccessDenied:
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        break;
    }
    return Outcome::Error;
}

void runQtKeychainJob(const Request &request, std::function<void(const Reply &)> reply)
{
    const QString service = QString::fromUtf16(CredentialService);
    QKeychain::Job *job = nullptr;
    switch (request.kind) {
    case Request::Kind::Read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case Request::Kind::Write: {
        auto *write = new QKeychain::WritePasswordJob(service);
        write->setTextData(request.password);
        job = write;
        break;
    }
    case Request::Kind::Delete:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    // The account (the service user name) is the key; the service name is the same for every
    // entry.
    job->setKey(request.account);
    // qtkeychain's own fallback would keep the password in a plain settings file; where no
    // store runs the client decides itself where the password goes.
    job->setInsecureFallback(false);
    // The job deletes itself after emitting finished, so nothing else has to own it.
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [reply = std::move(reply)](QKeychain::Job *finished) {
                         Reply answer;
                         answer.outcome = outcomeOf(finished->error());
                         answer.errorString = finished->errorString();
                         // Only read jobs carry a password; write and delete replies leave it
                         // empty.
                         if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                             answer.password = read->textData();
                         reply(answer);
                     });
    job->start();
}

std::unique_ptr<CredentialStore> &processStore()
{
    // Created empty; the first CurrentCredentialStore call fills it.
    static std::unique_ptr<CredentialStore> store;
    return store;
}

} // namespace

CredentialStore &CurrentCredentialStore()
{
    std::unique_ptr<CredentialStore> &store = processStore();
    // Null both before the first use and after setStore(nullptr).
    if (!store)
        store = std::make_unique<KeychainStore>();
    return *store;
}

void CredentialStoreSeam::setStore(std::unique_ptr<CredentialStore> store)
{
    // The previous store is destroyed here; replies still pending for it find their State gone and
    // are dropped.
    processStore() = std::move(store);
}

struct KeychainStore::State
{
    // NotYet until the first operation, Running while that probe is outstanding, then StoreRuns or
    // NoStore for the rest of the store's life.
    enum class Probe
    {
        NotYet,
        Running,
        StoreRuns,
        NoStore
    };
    struct Waiting
    {
        Request request;
        // A QPointer, so a context destroyed while its request waits reads as null when released.
        QPointer<QObject> context;
        Done done;
    };

    Backend backend;
    Probe probe = Probe::NotYet;
    std::vector<Waiting> waiting;

    // Starts one operation on the backend; the first one to finish settles the probe.
    static void start(const std::shared_ptr<State> &state, const Request &request, QObject *context,
                      Done done)
    {
        // A weak reference, so a reply arriving after the KeychainStore is destroyed does nothing.
        std::weak_ptr<State> weak = state;
        QPointer<QObject> guard = context;
        state->backend(request, [weak, guard, done = std::move(done)](const Reply &reply) {
            const std::shared_ptr<State> self = weak.lock();
            if (!self)
                return;
            // Only the probe is started while the state is Running, since run queues everything
            // else, so this reply is the probe's.
            const bool probing = self->probe == Probe::Running;
            if (probing)
                self->probe = reply.outcome == Outcome::Error ? Probe::NoStore : Probe::StoreRuns;
            // The probe's own result is queued before anything the waiting operations produce.
            deliver(guard, done, resultOf(reply, probing));
            if (probing)
                self->releaseWaiting(self);
        });
    }

    static Result resultOf(const Reply &reply, bool probing)
    {
        switch (reply.outcome) {
        case Outcome::Ok:
            return {Status::Ok, reply.password, {}};
        case Outcome::NotFound:
            return {Status::NotFound, {}, {}};
        case Outcome::Refused:
            break;
        case Outcome::Error:
            // The probe's error means there is no store; later errors come from a store that
            // answered before.
            if (probing)
                return {Status::Unavailable, {}, reply.errorString};
            break;
        }
        return {Status::Failed, {}, reply.errorString};
    }

    void releaseWaiting(const std::shared_ptr<State> &self)
    {
        std::vector<Waiting> released;
        // The member list is emptied first; the loop works on its own copy.
        released.swap(waiting);
        for (Waiting &w : released) {
            // With a store, each waiting operation now starts in the order it was asked; without
            // one, each gets Unavailable with no error text.
            if (probe == Probe::StoreRuns)
                start(self, w.request, w.context, std::move(w.done));
            else
                deliver(w.context, std::move(w.done), {Status::Unavailable, {}, {}});
        }
    }
};

KeychainStore::KeychainStore(Backend backend) : m_state(std::make_shared<State>())
{
    // An empty Backend selects the qtkeychain jobs.
    m_state->backend = backend ? std::move(backend) : Backend(runQtKeychainJob);
}

KeychainStore::~KeychainStore() = default;

void KeychainStore::readPassword(const QString &account, QObject *context, Done done)
{
    run({Request::Kind::Read, account, {}}, context, std::move(done));
}

void KeychainStore::writePassword(const QString &account, const QString &password, QObject *context,
                                  Done done)
{
    run({Request::Kind::Write, account, password}, context, std::move(done));
}

void KeychainStore::deletePassword(const QString &account, QObject *context, Done done)
{
    run({Request::Kind::Delete, account, {}}, context, std::move(done));
}

void KeychainStore::run(Request request, QObject *context, Done done)
{
    State &state = *m_state;
    switch (state.probe) {
    case State::Probe::NoStore:
        // No backend call: the answer is queued at once.
        deliver(context, std::move(done), {Status::Unavailable, {}, {}});
        return;
    case State::Probe::Running:
        state.waiting.push_back({std::move(request), context, std::move(done)});
        return;
    case State::Probe::NotYet:
        // This operation becomes the probe; calls until its reply wait in State.
        state.probe = State::Probe::Running;
        break;
    case State::Probe::StoreRuns:
        break;
    }
    // The shared pointer is passed so start can keep a weak reference to the State.
    State::start(m_state, request, context, std::move(done));
}
