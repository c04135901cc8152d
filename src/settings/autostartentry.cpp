#include "autostartentry.h"

#include "common/clientfile.h"
#include "common/savefile.h"
#include "common/velquinerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// An autostart entry is a few lines; anything larger is not one of ours.
constexpr qint64 MaxEntrySize = 64 * 1024;

// An XDG base directory variable: absolute paths only, a relative one is ignored.
QString absoluteOrEmpty(const QString &path)
{
    return QDir::isAbsolutePath(path) ? QDir::cleanPath(path) : QString();
}

// Hidden=true in the [Desktop Entry] group.
bool saysHidden(const QByteArray &text)
{
    bool inMainGroup = false;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && line.left(eq).trimmed() == "Hidden")
            return line.mid(eq + 1).trimmed() == "true";
    }
    return false;
}

// A string value of a desktop entry: backslash and the line breaks escaped.
QString escapeValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

} // namespace

AutostartEntry::AutostartEntry(QString programFile) : m_programFile(std::move(programFile)) {}

QString AutostartEntry::userEntryPath()
{
    QString configHome = absoluteOrEmpty(qEnvironmentVariable("XDG_CONFIG_HOME"));
    if (configHome.isEmpty())
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/autostart/") + FileName;
}

QStringList AutostartEntry::systemEntryPaths()
{
    QStringList dirs;
    for (const QString &dir : qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':')) {
        const QString absolute = absoluteOrEmpty(dir);
        if (!absolute.isEmpty())
            dirs << absolute;
    }
    if (dirs.isEmpty())
        dirs << QStringLiteral("/etc/xdg");
    QStringList paths;
    for (const QString &dir : dirs)
        paths << dir + QStringLiteral("/autostart/") + FileName;
    return paths;
}

bool AutostartEntry::isEnabled()
{
    for (const QString &path : QStringList{userEntryPath()} + systemEntryPaths()) {
        const ClientFile::Contents entry = ClientFile::read(path, MaxEntrySize);
        if (entry.missing)
            continue;
        // An entry the desktop cannot read starts nothing, and still hides those below it.
        return entry.bytes && !saysHidden(*entry.bytes);
    }
    return false;
}

void AutostartEntry::setEnabled(bool enabled) const
{
    const QString path = userEntryPath();
    bool systemEntry = false;
    for (const QString &system : systemEntryPaths())
        systemEntry = systemEntry || QFileInfo::exists(system);

    if (!enabled && !systemEntry) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throw VelquinError(QStringLiteral("Cannot remove the autostart entry \"%1\": %2")
                                   .arg(path, file.errorString()));
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw VelquinError(QStringLiteral("Cannot create the folder \"%1\".").arg(folder));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !SaveFile::write(file, entryText(!enabled)) ||
        !SaveFile::commit(file))
        throw VelquinError(QStringLiteral("Cannot write the autostart entry \"%1\": %2")
                               .arg(path, SaveFile::errorString(file)));
}

QByteArray AutostartEntry::entryText(bool hidden) const
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Velquin\n"
                                  "Comment=Fax File Cabinet in the system tray\n"
                                  "Exec=%1\n"
                                  "Icon=velquin\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(escapeValue(execValue(m_programFile)));
    // A hidden entry stays hidden whatever is installed; a plain one starts nothing once the
    // program is gone.
    if (hidden)
        text += QStringLiteral("Hidden=true\n");
    else
        text += QStringLiteral("TryExec=%1\n").arg(escapeValue(m_programFile));
    return text.toUtf8();
}

QString AutostartEntry::execValue(const QString &programFile)
{
    // GLib (GNOME's autostart) takes the program of Exec as written, before it turns %% into %,
    // and drops an entry whose program it cannot find: a folder name with a percent sign gets
    // env as the program, which GLib finds, and env then runs the program GLib has unescaped.
    if (programFile.contains(u'%'))
        return QStringLiteral("/usr/bin/env ") + execArgument(programFile);
    return execArgument(programFile);
}

QString AutostartEntry::execArgument(const QString &programFile)
{
    // Inside double quotes the format reserves ", `, $ and \ (each escaped with a backslash);
    // a percent sign would start a field code, so it is doubled.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : programFile) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}
