/*
 * Tests KeychainStore, which passes password reads, writes and deletes to a backend and learns
 * from the first operation whether a credential store runs at all. ScriptedBackend records each
 * request with its reply callback, so a test can answer later and in any order it likes. Answer
 * keeps the Result handed to a done callback. Until the first reply arrives, later operations wait
 * in a queue. An Error reply to that first probe marks the store as unavailable. Any other reply
 * releases the queue, and after that an Error becomes Failed. Answers come from the event loop and
 * are delivered only while their context QObject still exists.
 */
#include "settings/credentialstore.h"
#include "testsupport.h"

#include <QObject>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using TestSupport::waitFor;
using Status = CredentialStore::Status;
using Result = CredentialStore::Result;
using Request = KeychainStore::Request;
using Reply = KeychainStore::Reply;
using Outcome = KeychainStore::Outcome;

// A keychain backend the test answers by hand, so it decides when each operation finishes.
struct ScriptedBackend
{
    struct Call
    {
        Request request;
        std::function<void(const Reply &)> reply;
    };
    std::vector<Call> calls;

    KeychainStore::Backend backend()
    {
        return [this](const Request &request, std::function<void(const Reply &)> reply) {
            // Nothing is answered here; the reply callback is stored so the test can call it
            // later.
            calls.push_back({request, std::move(reply)});
        };
    }
};

// Collects what one operation answered.
struct Answer
{
    std::optional<Result> result;
    CredentialStore::Done done()
    {
        return [this](const Result &r) { result = r; };
    }
};

TEST(KeychainStoreTest, WithoutAStoreOnlyTheFirstOperationAsksTheSystem)
{
    ScriptedBackend backend;
    KeychainStore store(backend.backend());
    QObject context;

    Answer probe, waiting, later;
    store.readPassword(QStringLiteral("ann"), &context, probe.done());
    store.writePassword(QStringLiteral("ann"), QStringLiteral("pw"), &context, waiting.done());
    // Only the read reached the backend. The write is held until the probe's reply shows whether a
    // store exists.
    ASSERT_EQ(backend.calls.size(), 1u); // the write waits for the probe
    EXPECT_EQ(backend.calls[0].request.kind, Request::Kind::Read);
    EXPECT_EQ(backend.calls[0].request.account, QStringLiteral("ann"));

    // An Error reply to the first request means there is no store, so the probe and the waiting
    // write both get Unavailable.
    backend.calls[0].reply({Outcome::Error, {}, QStringLiteral("No keyring daemon")});
    ASSERT_TRUE(waitFor([&] { return probe.result.has_value() && waiting.result.has_value(); }));
    EXPECT_EQ(probe.result->status, Status::Unavailable);
    EXPECT_EQ(waiting.result->status, Status::Unavailable);

    // Once the store is known to be missing, later operations are answered Unavailable without a
    // backend call, as the final call count of 1 shows.
    store.deletePassword(QStringLiteral("ann"), &context, later.done());
    EXPECT_FALSE(later.result); // answers from the event loop, never inside the call
    ASSERT_TRUE(waitFor([&] { return later.result.has_value(); }));
    EXPECT_EQ(later.result->status, Status::Unavailable);
    EXPECT_EQ(backend.calls.size(), 1u);
}

TEST(KeychainStoreTest, WithAStoreWaitingOperationsRunAndLaterErrorsAreFailures)
{
    ScriptedBackend backend;
    KeychainStore store(backend.backend());
    QObject context;

    Answer probe, write;
    store.readPassword(QStringLiteral("ann"), &context, probe.done());
    store.writePassword(QStringLiteral("bob"), QStringLiteral("secret"), &context, write.done());
    // NotFound still proves a store answered, so the held write is sent next.
    backend.calls[0].reply({Outcome::NotFound, {}, {}});
    ASSERT_TRUE(waitFor([&] { return probe.result.has_value(); }));
    EXPECT_EQ(probe.result->status, Status::NotFound);

    ASSERT_EQ(backend.calls.size(), 2u); // released by the probe
    EXPECT_EQ(backend.calls[1].request.kind, Request::Kind::Write);
    EXPECT_EQ(backend.calls[1].request.account, QStringLiteral("bob"));
    EXPECT_EQ(backend.calls[1].request.password, QStringLiteral("secret"));
    backend.calls[1].reply({Outcome::Ok, {}, {}});
    ASSERT_TRUE(waitFor([&] { return write.result.has_value(); }));
    EXPECT_EQ(write.result->status, Status::Ok);

    struct Case
    {
        Reply reply;
        Status status;
        QString password;
        QString error;
    };
    // Refused always maps to Failed, and Error maps to Failed once a store has answered. The
    // reply's text becomes errorString, and a password is passed on only with Ok.
    const Case cases[] = {
        {{Outcome::Ok, QStringLiteral("secret"), {}}, Status::Ok, QStringLiteral("secret"), {}},
        {{Outcome::Refused, {}, QStringLiteral("Denied")},
         Status::Failed,
         {},
         QStringLiteral("Denied")},
        // The store answered before, so an error now is its failure, not a missing store.
        {{Outcome::Error, {}, QStringLiteral("Timed out")},
         Status::Failed,
         {},
         QStringLiteral("Timed out")},
    };
    for (const Case &c : cases) {
        Answer read;
        store.readPassword(QStringLiteral("bob"), &context, read.done());
        // With the store known to exist, each read is sent at once, so it is the last recorded
        // call.
        backend.calls.back().reply(c.reply);
        ASSERT_TRUE(waitFor([&] { return read.result.has_value(); }));
        EXPECT_EQ(read.result->status, c.status);
        EXPECT_EQ(read.result->password, c.password);
        EXPECT_EQ(read.result->errorString, c.error);
    }
}

TEST(KeychainStoreTest, ARefusingStoreStillCountsAsRunning)
{
    ScriptedBackend backend;
    KeychainStore store(backend.backend());
    QObject context;
    Answer probe, next;
    store.readPassword(QStringLiteral("ann"), &context, probe.done());
    // A refusal on the very first request is Failed, not Unavailable.
    backend.calls[0].reply({Outcome::Refused, {}, QStringLiteral("Dismissed")});
    ASSERT_TRUE(waitFor([&] { return probe.result.has_value(); }));
    EXPECT_EQ(probe.result->status, Status::Failed);

    store.readPassword(QStringLiteral("ann"), &context, next.done());
    EXPECT_EQ(backend.calls.size(), 2u); // asked again: the user may unlock it this time
}

TEST(KeychainStoreTest, ADestroyedContextDropsTheAnswerButNotTheOperation)
{
    ScriptedBackend backend;
    KeychainStore store(backend.backend());
    Answer probe, write;
    auto probeContext = std::make_unique<QObject>();
    auto writeContext = std::make_unique<QObject>();
    store.readPassword(QStringLiteral("ann"), probeContext.get(), probe.done());
    store.writePassword(QStringLiteral("ann"), QStringLiteral("pw"), writeContext.get(),
                        write.done());
    // The write's context is destroyed before the probe's reply, and the probe's context right
    // after that reply, before the event loop can deliver the probe's answer.
    writeContext.reset();
    backend.calls[0].reply({Outcome::NotFound, {}, {}});
    probeContext.reset();

    // Both operations still ran: losing a context drops only its answer, not the queued write.
    ASSERT_EQ(backend.calls.size(), 2u);
    EXPECT_EQ(backend.calls[1].request.kind, Request::Kind::Write);
    backend.calls[1].reply({Outcome::Ok, {}, {}});
    // Queued events are processed first, so an answer that was still going to be delivered would
    // be caught by the checks below.
    TestSupport::runQueued();
    EXPECT_FALSE(probe.result);
    EXPECT_FALSE(write.result);
}

// The real qtkeychain backend on a session without a reachable bus (the test points the bus
// address at nowhere, so no real keyring is ever touched): no store, found by one probe.
TEST(KeychainStoreTest, SystemStoreWithoutASessionBusIsUnavailable)
{
    KeychainStore store;
    QObject context;
    Answer first, second;
    store.readPassword(QStringLiteral("velquin-test"), &context, first.done());
    // Only this first read goes to the real backend, so it gets a far longer wait (60000) than the
    // second read.
    ASSERT_TRUE(waitFor([&] { return first.result.has_value(); }, 60000));
    EXPECT_EQ(first.result->status, Status::Unavailable);

    store.readPassword(QStringLiteral("velquin-test"), &context, second.done());
    ASSERT_TRUE(waitFor([&] { return second.result.has_value(); }));
    EXPECT_EQ(second.result->status, Status::Unavailable);
}
