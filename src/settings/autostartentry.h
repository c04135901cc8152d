#pragma once

#include <QString>
#include <QStringList>

// Whether Velquin starts when the user logs in: the desktop's autostart entry "velquin.desktop".
// The user's own entry is in $XDG_CONFIG_HOME/autostart (default ~/.config/autostart); a system
// install puts one in the autostart folder of $XDG_CONFIG_DIRS (default /etc/xdg). The desktop
// starts the first entry of that name it finds, the user's first, unless it says Hidden=true, so
// the user switches a system-wide entry off with an entry of their own that is hidden.
class AutostartEntry
{
public:
    // programFile: the program the entry starts, an absolute path.
    explicit AutostartEntry(QString programFile);

    static inline const QString FileName = QStringLiteral("velquin.desktop");

    // The user's entry: $XDG_CONFIG_HOME/autostart/velquin.desktop.
    static QString userEntryPath();
    // The system-wide entries, in the order the desktop looks at them.
    static QStringList systemEntryPaths();

    // Velquin starts at login: the first entry found is not hidden.
    static bool isEnabled();

    // On: writes the user's entry for the program. Off: removes the user's entry, or, where a
    // system-wide entry would still start Velquin, makes the user's entry a hidden one. Throws
    // VelquinError naming the file when it cannot be written or removed.
    void setEnabled(bool enabled) const;

    // The entry's text; hidden: the entry that switches a system-wide one off. A plain entry
    // names the program as TryExec too, so the desktop skips it once the program is gone.
    QByteArray entryText(bool hidden) const;

    // The program file as one argument of an entry's Exec key: quoted, with the characters the
    // desktop entry format reserves escaped.
    static QString execArgument(const QString &programFile);
    // The entry's Exec: the program file as its command.
    static QString execValue(const QString &programFile);

private:
    QString m_programFile;
};
