/*
 * Starts the fax simulator process and asks its status service over a plain TCP socket, checking
 * the scripted answers: the default code, a chosen code after a delay, silence, and a final code
 * once a submitted fax is old enough. Each scenario gets a fresh simulator, so options from one do
 * not carry into the next.
 */
#include "faxsimprocess.h"
#include "sending/wireformat.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>

#include <gtest/gtest.h>

// The local fax service's status answers, read with a plain socket.
static QByteArray askStatus(quint16 port, int waitMs,
                            QStringView correlation = u"0123456789ABCDEF0123456789ABCDEF")
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(socket.waitForConnected(5000));
    // The query is two text lines in the wire encoding: the command, then the correlation.
    socket.write(Wire::EncodeTextLine(u"GET_STATUS"));
    socket.write(Wire::EncodeTextLine(correlation));
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // Polls in 50 ms steps until at least four bytes have come or waitMs has passed. A silent
    // service therefore yields an empty array once the wait runs out.
    while (answer.size() < 4 && clock.elapsed() < waitMs) {
        if (socket.waitForReadyRead(50))
            answer += socket.readAll();
    }
    return answer;
}

TEST(FaxSim, StatusQueriesAnswerAsScripted)
{
    {
        FaxSimProcess sim;
        ASSERT_TRUE(sim.start());
        EXPECT_EQ(askStatus(sim.plainPort(), 5000), Wire::EncodeInteger(1888));
    }
    {
        FaxSimProcess sim;
        ASSERT_TRUE(sim.start({QStringLiteral("--status-code"), QStringLiteral("-7"),
                               QStringLiteral("--status-delay"), QStringLiteral("400")}));
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(askStatus(sim.plainPort(), 5000), Wire::EncodeInteger(-7));
        // The answer must not come before the 400 ms set by --status-delay.
        EXPECT_GE(clock.elapsed(), 400);
    }
    {
        FaxSimProcess sim;
        ASSERT_TRUE(sim.start({QStringLiteral("--status-silent")}));
        EXPECT_EQ(askStatus(sim.plainPort(), 500), QByteArray());
    }
}

TEST(FaxSim, AFaxTurnsFinalOnceItIsOldEnough)
{
    FaxSimProcess sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--final-after"), QStringLiteral("60"),
                           QStringLiteral("--final-code"), QStringLiteral("3")}));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QFile submitted(sim.recordsDir() + u"/submitted.txt");
    ASSERT_TRUE(submitted.open(QIODevice::Append));
    // Each line holds a correlation and a submit time. AAAA is submitted now and BBBB 61 seconds
    // ago, one past the 60 of --final-after, so only BBBB gets the --final-code 3 and AAAA still
    // gets the default answer.
    submitted.write("AAAA " + QByteArray::number(now) + "\nBBBB " + QByteArray::number(now - 61) +
                    "\n");
    submitted.close();

    EXPECT_EQ(askStatus(sim.plainPort(), 5000, u"AAAA"), Wire::EncodeInteger(1888));
    EXPECT_EQ(askStatus(sim.plainPort(), 5000, u"BBBB"), Wire::EncodeInteger(3));
    // A fax this service never took, from an earlier run's register, is final at once.
    EXPECT_EQ(askStatus(sim.plainPort(), 5000, u"CCCC"), Wire::EncodeInteger(3));
}
