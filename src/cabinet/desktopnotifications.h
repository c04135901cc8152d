#pragma once

#include "cabinet/trayicon.h"
#include "platform/clock.h"

#include <QDBusConnection>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

class QDBusPendingCallWatcher;

// The cabinet's balloons on a desktop without a system tray (GNOME as it comes): each goes out
// as a desktop notification through the notification service on the session bus, with the
// program's name and icon, and a click on one (where the service offers actions) is a click on
// the balloon. No icon is shown, so isAvailable() is false and the cabinet stays a window.
//
// Every call to the service is asynchronous and bounded, so a bus or service that does not
// answer never holds up the program. Without a bus or a service, the balloons go nowhere: the
// first failure is logged, later ones are not.
class DesktopNotifications : public TrayIcon
{
    Q_OBJECT
public:
    static constexpr int CallTimeoutMs = 5000;
    // Clicks on our notifications within this time of the one that brought the cabinet up are
    // the same click: a flood of them (a service or a mouse gone wrong) brings it up once in each
    // such time, not once a click, each of which had the window raised and activated anew.
    static constexpr std::chrono::milliseconds ClickQuietTime{500};

    // The notifications go over bus, the session bus unless a test hands in its own.
    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  Clock &clock = Clock::system(), QObject *parent = nullptr);

    bool isAvailable() const override { return false; }
    void setIcon(const QIcon &) override {}
    void setToolTip(const QString &) override {}
    void setContextMenu(QMenu *) override {}
    void show() override {}
    void showMessage(const QString &title, const QString &text, int timeoutMs) override;

private Q_SLOTS:
    void actionInvoked(uint id, const QString &actionKey);
    void notificationClosed(uint id, uint reason);

private:
    struct Message
    {
        QString title;
        QString text;
        int timeoutMs = 0;
    };

    void askCapabilities();
    void capabilitiesAnswered(QDBusPendingCallWatcher *call);
    void notify(const Message &message);
    void logOnce(const QString &what);

    QDBusConnection m_bus;
    Clock &m_clock;
    // When a click last brought the cabinet up.
    std::optional<std::chrono::milliseconds> m_lastClick;
    // The service's capabilities are asked once it is first needed; the messages wait meanwhile.
    enum class Capabilities
    {
        Unknown,
        Asking,
        Known
    } m_capabilities = Capabilities::Unknown;
    bool m_actions = false;
    bool m_bodyMarkup = false;
    QList<Message> m_waiting;
    // The notifications of ours the service still shows.
    QSet<uint> m_shown;
    bool m_logged = false;
};
