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

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject *parent)
    : TrayIcon(parent), fBus(std::move(bus))
{
    if (!fBus.isConnected())
        return;
    fBus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    fBus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

void DesktopNotifications::showMessage(const QString &title, const QString &text, int timeoutMs)
{
    if (!fBus.isConnected()) {
        logOnce(QStringLiteral("there is no session bus (%1)").arg(fBus.lastError().message()));
        return;
    }
    const Message message{title, text, timeoutMs};
    if (fCapabilities == Capabilities::Known) {
        notify(message);
        return;
    }
    fWaiting.append(message);
    askCapabilities();
}

void DesktopNotifications::askCapabilities()
{
    if (fCapabilities == Capabilities::Asking)
        return;
    fCapabilities = Capabilities::Asking;
    auto *watcher = new QDBusPendingCallWatcher(
        fBus.asyncCall(call(QStringLiteral("GetCapabilities")), CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            &DesktopNotifications::capabilitiesAnswered);
}

void DesktopNotifications::capabilitiesAnswered(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QStringList> reply = *watcher;
    const QList<Message> waiting = std::exchange(fWaiting, {});
    if (reply.isError()) {
        // Asked again with the next message: a service may start later.
        fCapabilities = Capabilities::Unknown;
        logOnce(reply.error().message());
        return;
    }
    const QStringList capabilities = reply.value();
    fActions = capabilities.contains(QStringLiteral("actions"));
    fBodyMarkup = capabilities.contains(QStringLiteral("body-markup"));
    fCapabilities = Capabilities::Known;
    for (const Message &message : waiting)
        notify(message);
}

void DesktopNotifications::notify(const Message &message)
{
    QDBusMessage notify = call(QStringLiteral("Notify"));
    QStringList actions;
    if (fActions)
        actions << DefaultAction << QStringLiteral("Show");
    const QVariantMap hints{{QStringLiteral("desktop-entry"), AppIcon}};
    // A recipient's name is the user's text, never markup.
    const QString body = fBodyMarkup ? message.text.toHtmlEscaped() : message.text;
    notify << AppName << uint(0) << AppIcon << message.title << body << actions << hints
           << qint32(message.timeoutMs);
    auto *watcher = new QDBusPendingCallWatcher(fBus.asyncCall(notify, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *answered) {
                answered->deleteLater();
                const QDBusPendingReply<uint> reply = *answered;
                if (reply.isError())
                    logOnce(reply.error().message());
                else
                    fShown.insert(reply.value());
            });
}

void DesktopNotifications::actionInvoked(uint id, const QString &actionKey)
{
    if (actionKey == DefaultAction && fShown.contains(id))
        Q_EMIT messageClicked();
}

void DesktopNotifications::notificationClosed(uint id, uint)
{
    fShown.remove(id);
}

void DesktopNotifications::logOnce(const QString &what)
{
    if (std::exchange(fLogged, true))
        return;
    qWarning("Desktop notifications cannot be shown, so the cabinet's messages go nowhere: %s",
             qPrintable(what));
}
