#include "cabinet/cabinetcore.h"
#include "cabinet/desktopnotifications.h"
#include "cabinet/frmqueue.h"
#include "common/folders.h"
#include "faxsimprocess.h"
#include "manualclock.h"
#include "register/faxregister.h"
#include "registertestdata.h"
#include "testsupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using TestSupport::waitFor;
using TestSupport::writeFile;
using namespace RegisterTestData;
using namespace std::chrono_literals;

namespace {

// A session bus of the test's own: a dbus-daemon listening in a temporary folder, stopped when
// the object goes.
class PrivateBus
{
public:
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    [[nodiscard]] bool start()
    {
        const QString config = m_dir.filePath(QStringLiteral("session.conf"));
        writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                          "Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig><type>session</type><listen>unix:dir=" +
                              m_dir.path().toUtf8() +
                              "</listen><auth>EXTERNAL</auth>"
                              "<policy context=\"default\">"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                              "</policy></busconfig>\n");
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config,
                        QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        if (!m_daemon.waitForStarted(10000))
            return false;
        while (!m_daemon.canReadLine())
            if (!m_daemon.waitForReadyRead(10000))
                return false;
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        return !m_address.isEmpty();
    }

    // A connection of its own under name, closed when the test's fixture goes.
    QDBusConnection connect(const QString &name)
    {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

    void disconnectAll()
    {
        for (const QString &name : std::as_const(m_names))
            QDBusConnection::disconnectFromBus(name);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace

// A notification service that records what it is asked to show, and emits the signals a test
// asks for.
class StandInNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")};
    QList<Call> calls;
    QList<uint> ids;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout)
    {
        calls.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        ids.append(100 + uint(calls.size()));
        return ids.last();
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};

class DesktopNotificationsTest : public TestSupport::TempDirTest
{
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        ASSERT_TRUE(m_bus.start());
        m_serviceBus = m_bus.connect(QStringLiteral("stand-in"));
        m_clientBus = m_bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(m_serviceBus.isConnected());
        ASSERT_TRUE(m_clientBus.isConnected());
        ASSERT_TRUE(m_serviceBus.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), &m_service,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        logged().clear();
        m_previousHandler =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
                logged().append(text);
            });
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        m_bus.disconnectAll();
    }

    [[nodiscard]] bool registerService()
    {
        return m_serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    void unregisterService()
    {
        m_serviceBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }

    static QStringList &logged()
    {
        static QStringList lines;
        return lines;
    }
    static int loggedFailures()
    {
        return int(logged().filter(QStringLiteral("Desktop notifications cannot be shown")).size());
    }

    PrivateBus m_bus;
    QDBusConnection m_serviceBus{QString()};
    QDBusConnection m_clientBus{QString()};
    StandInNotifications m_service;
    QtMessageHandler m_previousHandler = nullptr;
};

// The status poll stores a final status, as it does every minute in the running program: each
// fax is told in one notification with the balloon's title and text, the program's name and
// icon, and the "default" action, whose click brings the cabinet up.
TEST_F(DesktopNotificationsTest, AFaxThatCompletesAndOneThatFailsEachGiveOneNotification)
{
    ASSERT_TRUE(registerService());
    Folders::runStartupSteps(path(QStringLiteral("program")), path(QStringLiteral("docs")));
    const QString shipped = qEnvironmentVariable("VELQUIN_BIN_DIR") + u"/ini/Status.ini";
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("program/ini"))));
    ASSERT_TRUE(QFile::copy(shipped, path(QStringLiteral("program/ini/Status.ini"))));
    QApplication::setQuitOnLastWindowClosed(false);
    ManualClock clock;
    auto notifications = std::make_unique<DesktopNotifications>(m_clientBus);
    DesktopNotifications *tray = notifications.get();
    CabinetCore core(CabinetCore::JobDialogsFactory(), std::move(notifications), clock);
    TfrmQueue cabinet(core);
    cabinet.show();
    clock.advance(50ms);
    ASSERT_TRUE(waitFor([&] { return cabinet.isMinimized(); }));

    const struct
    {
        int code;
        QString title;
    } cases[] = {
        {0, QStringLiteral("Fax Completed to: ")},
        {555, QStringLiteral("Fax No server to: ")},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        FaxSimProcess sim;
        ASSERT_TRUE(sim.start({QStringLiteral("--status-code=%1").arg(c.code)}));
        writeFile(path(QStringLiteral("program/ini/params.ini")),
                  "[COMM]\r\nSSL=0\r\nPORT=" + QByteArray::number(sim.plainPort()) + "\r\n");
        FaxRecord fax = record(key(++n));
        fax.serverip = QStringLiteral("127.0.0.1");
        fax.recip = QStringLiteral("1555010000%1@Anna & <Bo>").arg(n);
        ASSERT_TRUE(core.cdsfaxdata().append(fax));

        core.refresh();
        ASSERT_TRUE(waitFor([&] { return !core.pollRunning(); }, 15000));
        ASSERT_TRUE(waitFor([&] { return m_service.calls.size() == n; }));
        const StandInNotifications::Call &call = m_service.calls.last();
        EXPECT_EQ(call.appName, QStringLiteral("Velquin"));
        EXPECT_EQ(call.appIcon, QStringLiteral("velquin"));
        EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(),
                  QStringLiteral("velquin"));
        EXPECT_EQ(call.replacesId, 0u);
        EXPECT_EQ(call.summary, c.title);
        // The service shows no markup, so the text goes as it is.
        EXPECT_EQ(call.body, fax.recip);
        EXPECT_EQ(call.actions.value(0), QStringLiteral("default"));
        EXPECT_EQ(call.expireTimeout, TrayBalloons::TimeoutMs);
    }
    TestSupport::runQueued();
    EXPECT_EQ(m_service.calls.size(), 2);

    // Only our notifications' "default" action is a click; one the service has closed is not.
    QSignalSpy clicked(tray, &TrayIcon::messageClicked);
    Q_EMIT m_service.ActionInvoked(m_service.ids[0] + 50, QStringLiteral("default"));
    Q_EMIT m_service.ActionInvoked(m_service.ids[0], QStringLiteral("other"));
    Q_EMIT m_service.NotificationClosed(m_service.ids[1], 2);
    Q_EMIT m_service.ActionInvoked(m_service.ids[1], QStringLiteral("default"));
    Q_EMIT m_service.ActionInvoked(m_service.ids[0], QStringLiteral("default"));
    // The bus keeps the service's order: the click counted is the last one.
    ASSERT_TRUE(waitFor([&] { return clicked.count() == 1; }));
    EXPECT_TRUE(waitFor([&] { return cabinet.isVisible() && !cabinet.isMinimized(); }));
    TestSupport::runQueued();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(loggedFailures(), 0) << logged().join(u'\n').toStdString();
}

// What the service can do shapes what it is sent: no click offered where it has no actions, and
// a text that could pass for markup escaped where it reads markup.
TEST_F(DesktopNotificationsTest, TheServiceCapabilitiesShapeTheNotification)
{
    ASSERT_TRUE(registerService());
    const struct
    {
        QStringList capabilities;
        QStringList actions;
        QString body;
    } cases[] = {
        {{QStringLiteral("body")}, {}, QStringLiteral("Anna & <b>Bo</b>")},
        {{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")},
         {QStringLiteral("default"), QStringLiteral("Show")},
         QStringLiteral("Anna &amp; &lt;b&gt;Bo&lt;/b&gt;")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.capabilities.join(u' ').toStdString());
        m_service.calls.clear();
        m_service.capabilities = c.capabilities;
        DesktopNotifications notifications(m_clientBus);
        notifications.showMessage(QStringLiteral("Title"), QStringLiteral("Anna & <b>Bo</b>"),
                                  3000);
        notifications.showMessage(QStringLiteral("Second"), QStringLiteral("Text"), 3000);
        ASSERT_TRUE(waitFor([&] { return m_service.calls.size() == 2; }));
        EXPECT_EQ(m_service.calls[0].summary, QStringLiteral("Title"));
        EXPECT_EQ(m_service.calls[0].body, c.body);
        EXPECT_EQ(m_service.calls[0].actions, c.actions);
        EXPECT_EQ(m_service.calls[1].summary, QStringLiteral("Second"));
    }
}

// Without a notification service the messages go nowhere, and that is logged once; a service
// that starts later gets the messages from then on.
TEST_F(DesktopNotificationsTest, WithoutAServiceTheFailureIsLoggedOnceAndMessagesGoOn)
{
    DesktopNotifications notifications(m_clientBus);
    QSignalSpy clicked(&notifications, &TrayIcon::messageClicked);
    notifications.showMessage(QStringLiteral("Lost"), QStringLiteral("1"), 3000);
    notifications.showMessage(QStringLiteral("Lost"), QStringLiteral("2"), 3000);
    ASSERT_TRUE(waitFor([] { return loggedFailures() == 1; }));
    EXPECT_TRUE(logged().constFirst().contains(QStringLiteral("org.freedesktop.Notifications")))
        << logged().join(u'\n').toStdString();

    ASSERT_TRUE(registerService());
    notifications.showMessage(QStringLiteral("Found"), QStringLiteral("3"), 3000);
    ASSERT_TRUE(waitFor([&] { return m_service.calls.size() == 1; }));
    EXPECT_EQ(m_service.calls[0].summary, QStringLiteral("Found"));

    // The service goes away again: the next message fails without a second entry in the log.
    unregisterService();
    notifications.showMessage(QStringLiteral("Lost"), QStringLiteral("4"), 3000);
    // The bus handles a connection's calls in order: once it has answered this one, it has
    // answered the message above, before the service is back.
    ASSERT_EQ(m_clientBus.interface()
                  ->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"))
                  .value(),
              true);
    ASSERT_TRUE(registerService());
    notifications.showMessage(QStringLiteral("Found"), QStringLiteral("5"), 3000);
    // The click on the last one reaches us after the answer to the lost one.
    ASSERT_TRUE(waitFor([&] { return m_service.calls.size() == 2; }));
    Q_EMIT m_service.ActionInvoked(m_service.ids[1], QStringLiteral("default"));
    ASSERT_TRUE(waitFor([&] { return clicked.count() == 1; }));
    EXPECT_EQ(m_service.calls[1].body, QStringLiteral("5"));
    EXPECT_EQ(loggedFailures(), 1) << logged().join(u'\n').toStdString();
}

// A flood of clicks on our notification brings the cabinet up once for each quiet time, not
// once a click, each of which would cost the program memory that it keeps.
TEST_F(DesktopNotificationsTest, AFloodOfClicksIsOneClickForEachQuietTime)
{
    ASSERT_TRUE(registerService());
    ManualClock clock;
    DesktopNotifications notifications(m_clientBus, clock);
    QSignalSpy clicked(&notifications, &TrayIcon::messageClicked);
    notifications.showMessage(QStringLiteral("Fax Completed to: "), QStringLiteral("Anna"), 3000);
    ASSERT_TRUE(waitFor([&] { return m_service.ids.size() == 1; }));
    // The service's clicks, then its answer to a call of ours: once that is in, so are they.
    const auto flood = [&](int clicks) {
        for (int i = 0; i < clicks; ++i)
            Q_EMIT m_service.ActionInvoked(m_service.ids[0], QStringLiteral("default"));
        const QDBusPendingCall answered = m_clientBus.asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities")));
        ASSERT_TRUE(waitFor([&] { return answered.isFinished(); }));
        TestSupport::runQueued();
    };

    flood(2000);
    EXPECT_EQ(clicked.count(), 1);
    clock.advance(DesktopNotifications::ClickQuietTime - 1ms);
    flood(100);
    EXPECT_EQ(clicked.count(), 1);
    // The quiet time counts from the click that was taken, not from the last one.
    clock.advance(1ms);
    flood(2000);
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(DesktopNotificationsTest, WithoutABusTheFailureIsLoggedOnce)
{
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + path(QStringLiteral("no-bus")), QStringLiteral("none"));
    ASSERT_FALSE(none.isConnected());
    DesktopNotifications notifications(none);
    notifications.showMessage(QStringLiteral("Lost"), QStringLiteral("1"), 3000);
    notifications.showMessage(QStringLiteral("Lost"), QStringLiteral("2"), 3000);
    TestSupport::runQueued();
    EXPECT_EQ(loggedFailures(), 1) << logged().join(u'\n').toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

#include "test_desktopnotifications.moc"
