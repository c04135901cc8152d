#include "faxsimprocess.h"
#include "sending/wireformat.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

// The local fax service's status answers, read with a plain socket.
static QByteArray askStatus(quint16 port, int waitMs)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(socket.waitForConnected(5000));
    socket.write(Wire::EncodeTextLine(u"GET_STATUS"));
    socket.write(Wire::EncodeTextLine(u"0123456789ABCDEF0123456789ABCDEF"));
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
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
        EXPECT_GE(clock.elapsed(), 400);
    }
    {
        FaxSimProcess sim;
        ASSERT_TRUE(sim.start({QStringLiteral("--status-silent")}));
        EXPECT_EQ(askStatus(sim.plainPort(), 500), QByteArray());
    }
}
