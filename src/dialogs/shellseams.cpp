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

} // namespace

bool ShellOpen(const QString &fileOrUrl)
{
    if (openSeam())
        return openSeam()(fileOrUrl);
    const QUrl url = QFileInfo::exists(fileOrUrl) ? QUrl::fromLocalFile(fileOrUrl)
                                                  : QUrl::fromUserInput(fileOrUrl);
    return QDesktopServices::openUrl(url);
}

QString GetOpenFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    if (pickSeam())
        return pickSeam()(caption, filter);
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

void ShellSeams::setShellOpen(std::function<bool(const QString &)> open)
{
    openSeam() = std::move(open);
}

void ShellSeams::setOpenFileName(std::function<QString(const QString &, const QString &)> pick)
{
    pickSeam() = std::move(pick);
}
