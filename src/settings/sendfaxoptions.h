#pragma once

#include <QString>

// What the installation's params.ini ("ini/params.ini" in the program folder) says about the
// Send Fax window: the duplicate check of broadcast lists ([SETT] NODUPSCHECK), the window's
// caption ([APP] TITLE), the logo and the page it links to (SHOWLOGO, HOMEURL) and the line at
// the foot of a cover page (COMPANYLINE). A missing file or key reads as its default.
class SendFaxOptions
{
public:
    // Reads the program folder's params.ini now.
    SendFaxOptions();
    // Reads the given file now.
    explicit SendFaxOptions(QString fileName);

    // Folders::ProgramDir() + "ini/params.ini".
    static QString installationFileName();

    bool noDuplicatesCheck() const { return m_noDuplicatesCheck; }
    const QString &title() const { return m_title; }
    // 1: the window shows "logo.bmp" of the program folder.
    int showLogo() const { return m_showLogo; }
    const QString &companyLine() const { return m_companyLine; }
    const QString &homeUrl() const { return m_homeUrl; }

    // Writes SHOWLOGO = 0, so a logo that is not there is not looked for again. Throws
    // VelquinError when the file cannot be written.
    void stopShowingLogo();

private:
    QString m_fileName;
    bool m_noDuplicatesCheck = false;
    QString m_title;
    int m_showLogo = 0;
    QString m_companyLine;
    QString m_homeUrl;
};
