/*
 * Sends the cabinet's messages to the desktop notification service over D-Bus, and every call is
 * asynchronous and limited by CallTimeoutMs. Messages wait in m_waiting until a single
 * GetCapabilities answer says whether the service offers actions and body markup. Each message
 * then goes out through notify(), and the id of each shown notification stays in m_shown until the
 * service reports it closed. A default action on a kept id becomes messageClicked(), at most once
 * per ClickQuietTime.
 */
#include "desktopnotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString AppName = QStringLiteral("Velquin");
// The installed icon and desktop entry share the program's name.
const QString AppIcon = QStringLiteral("velquin");
const QString DefaultAction = QStringLiteral("default");

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(Service, Path, Interface, method);
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, Clock &clock, QObject *parent)
    : TrayIcon(parent), m_bus(std::move(bus)), m_clock(clock)
{
    if (!m_bus.isConnected())
        return;
    // These signals come for every notification on the bus, not only ours, which is why
    // actionInvoked() checks the id against m_shown.
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

void DesktopNotifications::showMessage(const QString &title, const QString &text, int timeoutMs)
{
    if (!m_bus.isConnected()) {
        logOnce(QStringLiteral("there is no session bus (%1)").arg(m_bus.lastError().message()));
        return;
    }
    const Message message{title, text, timeoutMs};
    if (m_capabilities == Capabilities::Known) {
        notify(message);
        return;
    }
    // A message sent before the capabilities are known waits here; while a query is already out,
    // askCapabilities() returns at once and the message just joins the queue.
    m_waiting.append(message);
    askCapabilities();
}

void DesktopNotifications::askCapabilities()
{
    if (m_capabilities == Capabilities::Asking)
        return;
    m_capabilities = Capabilities::Asking;
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(call(QStringLiteral("GetCapabilities")), CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            &DesktopNotifications::capabilitiesAnswered);
}

void DesktopNotifications::capabilitiesAnswered(QDBusPendingCallWatcher *watcher)
{
    // deleteLater rather than delete, because the watcher is still emitting the signal that called
    // this.
    watcher->deleteLater();
    const QDBusPendingReply<QStringList> reply = *watcher;
    // The queue is emptied whatever the answer, so after an error the waiting messages are dropped
    // and not kept for the next attempt.
    const QList<Message> waiting = std::exchange(m_waiting, {});
    if (reply.isError()) {
        // Asked again with the next message: a service may start later.
        m_capabilities = Capabilities::Unknown;
        logOnce(reply.error().message());
        return;
    }
    const QStringList capabilities = reply.value();
    m_actions = capabilities.contains(QStringLiteral("actions"));
    m_bodyMarkup = capabilities.contains(QStringLiteral("body-markup"));
    m_capabilities = Capabilities::Known;
    for (const Message &message : waiting)
        notify(message);
}

void DesktopNotifications::notify(const Message &message)
{
    QDBusMessage notify = call(QStringLiteral("Notify"));
    QStringList actions;
    if (m_actions)
        actions << DefaultAction << QStringLiteral("Show");
    const QVariantMap hints{{QStringLiteral("desktop-entry"), AppIcon}};
    // A recipient's name is the user's text, never markup.
    const QString body = m_bodyMarkup ? message.text.toHtmlEscaped() : message.text;
    // A replaces-id of 0 asks for a new notification; the caller's timeout goes unchanged as the
    // int32 the interface expects.
    notify << AppName << uint(0) << AppIcon << message.title << body << actions << hints
           << qint32(message.timeoutMs);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *answered) {
                answered->deleteLater();
                const QDBusPendingReply<uint> reply = *answered;
                if (reply.isError())
                    logOnce(reply.error().message());
                else
                    m_shown.insert(reply.value());
            });
}

void DesktopNotifications::actionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != DefaultAction || !m_shown.contains(id))
        return;
    const std::chrono::milliseconds now = m_clock.now();
    // Example: a click got through at 1000 ms. One at 1300 ms comes 300 ms later, under
    // ClickQuietTime, so it is ignored and does not move m_lastClick. One at 1600 ms is then 600
    // ms after the last click that counted, so it gets through.
    if (m_lastClick && now - *m_lastClick < ClickQuietTime)
        return;
    m_lastClick = now;
    Q_EMIT messageClicked();
}

void DesktopNotifications::notificationClosed(uint id, uint)
{
    m_shown.remove(id);
}

void DesktopNotifications::logOnce(const QString &what)
{
    if (std::exchange(m_logged, true))
        return;
    qWarning("Desktop notifications cannot be shown, so the cabinet's messages go nowhere: %s",
             qPrintable(what));
}
