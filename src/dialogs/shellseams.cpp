/*
 * Each shell action first checks its function-local seam. When a test has set one, the action
 * returns the seam's answer without touching the desktop or opening a dialog. Setting an empty
 * std::function restores the real behaviour.
 */
#include "shellseams.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {

std::function<bool(const QString &)> &openSeam()
{
    static std::function<bool(const QString &)> seam;
    return seam;
}

std::function<QString(const QString &, const QString &)> &pickSeam()
{
    static std::function<QString(const QString &, const QString &)> seam;
    return seam;
}

using SavePick = std::function<QString(const QString &, const QString &, const QString &)>;

SavePick &saveSeam()
{
    static SavePick seam;
    return seam;
}

} // namespace

bool ShellOpen(const QString &fileOrUrl)
{
    if (openSeam())
        return openSeam()(fileOrUrl);
    // An existing path becomes a file URL, so characters such as spaces or '#' are not parsed as
    // URL parts; any other text goes through fromUserInput, which turns a bare host name into a
    // web address.
    const QUrl url = QFileInfo::exists(fileOrUrl) ? QUrl::fromLocalFile(fileOrUrl)
                                                  : QUrl::fromUserInput(fileOrUrl);
    return QDesktopServices::openUrl(url);
}

QString GetOpenFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    // The seam is not given the parent widget.
    if (pickSeam())
        return pickSeam()(caption, filter);
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString GetSaveFileName(QWidget *parent, const QString &caption, const QString &filter,
                        const QString &defaultSuffix)
{
    if (saveSeam())
        return saveSeam()(caption, filter, defaultSuffix);
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(defaultSuffix);
    // A rejected dialog, or an accepted one with no selection, gives an empty text.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Only the first selected file is returned.
    return dialog.selectedFiles().constFirst();
}

void ShellSeams::setShellOpen(std::function<bool(const QString &)> open)
{
    openSeam() = std::move(open);
}

void ShellSeams::setOpenFileName(std::function<QString(const QString &, const QString &)> pick)
{
    pickSeam() = std::move(pick);
}

void ShellSeams::setSaveFileName(SavePick pick)
{
    saveSeam() = std::move(pick);
}
