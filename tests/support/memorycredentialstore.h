/*
 * Keeps passwords in a map that a shared pointer shares with the test and with answers still
 * queued. Each read, write or delete only posts a call to the application object, so `done` runs
 * later from the event loop and never inside the request. The mode is read when that posted call
 * runs, not when it was made. That mode chooses between the real operation and a fixed Unavailable
 * or Failed result. A QPointer on the caller's context drops the answer if that object is gone
 * before the loop gets to it.
 */
#pragma once

#include "settings/credentialstore.h"

#include <QCoreApplication>
#include <QMap>
#include <QPointer>

#include <memory>

// A credential store in memory for tests, answering from the event loop like a real one.
class MemoryCredentialStore : public CredentialStore
{
public:
    enum class Mode
    {
        Available,
        Unavailable, // a machine without any store
        Failing,     // a store that refuses every operation
    };
    // Shared with the answers still queued, and with the test after the store has been handed
    // to the seam.
    struct Contents
    {
        Mode mode = Mode::Available;
        QMap<QString, QString> entries; // account -> password
    };

    explicit MemoryCredentialStore(Mode mode = Mode::Available) { m_contents->mode = mode; }

    std::shared_ptr<Contents> contents() const { return m_contents; }

    void readPassword(const QString &account, QObject *context, Done done) override
    {
        // The account is captured by value because the operation runs after this call has
        // returned.
        answer(context, std::move(done), [account](Contents &c) {
            if (!c.entries.contains(account))
                return Result{Status::NotFound, {}, {}};
            // Presence is checked by key, so an account stored with an empty password still reads
            // as Ok, with an empty text.
            return Result{Status::Ok, c.entries.value(account), {}};
        });
    }
    void writePassword(const QString &account, const QString &password, QObject *context,
                       Done done) override
    {
        answer(context, std::move(done), [account, password](Contents &c) {
            // Insert replaces any password already stored for the account.
            c.entries.insert(account, password);
            return Result{Status::Ok, {}, {}};
        });
    }
    void deletePassword(const QString &account, QObject *context, Done done) override
    {
        answer(context, std::move(done), [account](Contents &c) {
            // remove returns how many entries it took out. Zero gives NotFound, so deleting the
            // same account twice answers Ok and then NotFound.
            return Result{c.entries.remove(account) ? Status::Ok : Status::NotFound, {}, {}};
        });
    }

private:
    template <typename Operation> void answer(QObject *context, Done done, Operation operation)
    {
        QPointer<QObject> guard = context;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [contents = m_contents, guard, done = std::move(done), operation] {
                Result result;
                // Unavailable and Failing never call the operation, so a write in those modes
                // stores nothing. A test that changes the mode after asking changes the answer it
                // gets.
                switch (contents->mode) {
                case Mode::Available:
                    result = operation(*contents);
                    break;
                case Mode::Unavailable:
                    result = {Status::Unavailable, {}, QStringLiteral("No store")};
                    break;
                case Mode::Failing:
                    result = {Status::Failed, {}, QStringLiteral("The keyring is locked")};
                    break;
                }
                // A destroyed context gets no callback at all, not even a failure.
                if (guard)
                    done(result);
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<Contents> m_contents = std::make_shared<Contents>();
};
