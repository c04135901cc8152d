/*
 * Reads the Send Fax options from an installation ini file once, in the constructor, into cached
 * fields with defaults for missing keys. Only stopShowingLogo writes back, changing both the file
 * and the cached value.
 */
#include "sendfaxoptions.h"

#include "common/folders.h"
#include "common/inifile.h"

#include <utility>

namespace {

const QString App = QStringLiteral("APP");
const QString ShowLogo = QStringLiteral("SHOWLOGO");

} // namespace

SendFaxOptions::SendFaxOptions() : SendFaxOptions(installationFileName()) {}

SendFaxOptions::SendFaxOptions(QString fileName) : m_fileName(std::move(fileName))
{
    const IniFile installation(m_fileName);
    m_noDuplicatesCheck =
        installation.readBool(QStringLiteral("SETT"), QStringLiteral("NODUPSCHECK"), false);
    m_title = installation.readString(App, QStringLiteral("TITLE"), QStringLiteral("Velquin"));
    // Kept as the stored integer; only 1 is documented as showing the logo.
    m_showLogo = installation.readInteger(App, ShowLogo, 0);
    m_companyLine = installation.readString(App, QStringLiteral("COMPANYLINE"),
                                            QStringLiteral("velquin.example"));
    m_homeUrl = installation.readString(App, QStringLiteral("HOMEURL"));
}

QString SendFaxOptions::installationFileName()
{
    return Folders::ProgramDir() + u"ini/params.ini";
}

void SendFaxOptions::stopShowingLogo()
{
    // The file is written before the field changes, so a failed write leaves showLogo() as it was.
    IniWriteInteger(m_fileName, App, ShowLogo, 0);
    m_showLogo = 0;
}
