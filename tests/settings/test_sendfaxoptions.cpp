/*
 * Tests SendFaxOptions, which reads installation options from params.ini. It reads NODUPSCHECK
 * from [SETT] and TITLE, SHOWLOGO, COMPANYLINE and HOMEURL from [APP], with a default when the
 * file, section or key is missing. stopShowingLogo() writes SHOWLOGO=0 back into the same file and
 * must keep every other section and key.
 */
#include "settings/sendfaxoptions.h"
#include "testsupport.h"

using TestSupport::readFile;
using TestSupport::writeFile;

class SendFaxOptionsTest : public TestSupport::TempDirTest
{
protected:
    QString file() const { return path(QStringLiteral("params.ini")); }
};

TEST_F(SendFaxOptionsTest, ReadsTheInstallationsValuesAndTheirDefaults)
{
    const struct
    {
        const char *name;
        QByteArray text; // empty: no file
        bool noDuplicatesCheck;
        QString title;
        int showLogo;
        QString companyLine;
        QString homeUrl;
    } cases[] = {
        {"no file", {}, false, QStringLiteral("Velquin"), 0, QStringLiteral("velquin.example"), {}},
        {"other sections only",
         "[COMM]\r\nSERVERIP=127.0.0.1\r\n",
         false,
         QStringLiteral("Velquin"),
         0,
         QStringLiteral("velquin.example"),
         {}},
        {"every value",
         "[SETT]\r\nNODUPSCHECK=1\r\n[APP]\r\nTITLE=Acme Fax\r\nSHOWLOGO=1\r\n"
         "COMPANYLINE=fax.acme.example\r\nHOMEURL=https://acme.example/\r\n",
         true, QStringLiteral("Acme Fax"), 1, QStringLiteral("fax.acme.example"),
         QStringLiteral("https://acme.example/")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is never removed between cases, so the "no file" case has to stay first; each
        // later case overwrites it.
        if (!c.text.isEmpty())
            writeFile(file(), c.text);
        const SendFaxOptions options(file());
        EXPECT_EQ(options.noDuplicatesCheck(), c.noDuplicatesCheck);
        EXPECT_EQ(options.title(), c.title);
        EXPECT_EQ(options.showLogo(), c.showLogo);
        EXPECT_EQ(options.companyLine(), c.companyLine);
        EXPECT_EQ(options.homeUrl(), c.homeUrl);
    }
}

TEST_F(SendFaxOptionsTest, StoppingTheLogoWritesShowLogoZeroAndKeepsTheRest)
{
    writeFile(file(), "[COMM]\r\nSERVERIP=127.0.0.1\r\n[APP]\r\nTITLE=Acme Fax\r\nSHOWLOGO=1\r\n");
    SendFaxOptions options(file());
    options.stopShowingLogo();
    EXPECT_EQ(options.showLogo(), 0);

    // A fresh object reads the file again, which proves the change was written to disk and not
    // just held in memory.
    const SendFaxOptions again(file());
    EXPECT_EQ(again.showLogo(), 0);
    EXPECT_EQ(again.title(), QStringLiteral("Acme Fax"));
    EXPECT_TRUE(readFile(file()).contains("SERVERIP=127.0.0.1"));
}
