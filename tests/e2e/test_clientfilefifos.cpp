// A pipe put in place of any file the client reads fails that read at once with a message naming
// the file, and nothing waits for a writer: not a start, not a window, not a send.
#include "common/coverlayout.h"
#include "common/faxfiles.h"
#include "common/globalvar.h"
#include "common/inifile.h"
#include "common/textutil.h"
#include "common/velquinerror.h"
#include "contacts/addressbookfile.h"
#include "dialogs/inilang.h"
#include "dialogs/picturereader.h"
#include "foldersandstore.h"
#include "imaging/coverpage.h"
#include "imaging/faxpages.h"
#include "imaging/imgconv.h"
#include "register/faxregister.h"
#include "sending/connectionsettings.h"
#include "shell/registryentry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>

#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr char Key[] = "0123456789abcdef0123456789abcdef";

} // namespace

class ClientFileFifoTest : public TestSupport::FoldersAndStoreTest
{
protected:
    void SetUp() override
    {
        FoldersAndStoreTest::SetUp();
        for (const char *folder :
             {"program/dib", "program/ini", "server/ini", "docs/temp", "docs/fax"})
            ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(folder))));
    }

    void makeFifo(const QString &relative)
    {
        const QString name = path(relative);
        QFile::remove(name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0) << relative.toStdString();
    }

    // Runs read on a worker and waits at most a few seconds for it. A read still waiting on the
    // pipe then is let go by opening the pipe's other end, so a failing test ends too.
    static bool finishesInTime(const QString &fifo, const std::function<void()> &read)
    {
        std::future<void> done = std::async(std::launch::async, read);
        if (done.wait_for(5s) == std::future_status::ready) {
            done.get();
            return true;
        }
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        done.wait();
        return false;
    }
};

TEST_F(ClientFileFifoTest, APipeInPlaceOfAnyFileTheClientReadsFailsAtOnceNamingTheFile)
{
    const QString program = path(QStringLiteral("program")) + u'/';
    const QString server = path(QStringLiteral("server")) + u'/';
    const QString temp = path(QStringLiteral("docs/temp")) + u'/';
    const QString key = QString::fromLatin1(Key);
    // A background that reads, for the cases where only the layout is a pipe.
    QImage white(16, 16, QImage::Format_RGB32);
    white.fill(Qt::white);

    struct Case
    {
        const char *what;
        QString file;
        // The read; it returns what it reported, which must name the file and the pipe, or
        // nothing where the file only stays unread (it checks that itself).
        std::function<std::optional<QString>()> read;
    };
    const Case cases[] = {
        {"an ini file of the installation (params.ini, path.ini, Status.ini, layouts)",
         program + u"ini/params.ini",
         [&] {
             const IniFile ini(program + u"ini/params.ini");
             EXPECT_EQ(ini.readString(QStringLiteral("APP"), QStringLiteral("X"),
                                      QStringLiteral("default")),
                       QStringLiteral("default"));
             EXPECT_EQ(ini.readError(), QStringLiteral("is a pipe"));
             EXPECT_THROW(ini.save(), VelquinError); // never written over
             return std::nullopt;
         }},
        {"the register of sent faxes", path(QStringLiteral("docs/fax/faxdata.xml")),
         [&] {
             // Kept aside like a damaged register, and an empty one opened in its place.
             FaxRegister faxData(path(QStringLiteral("docs/fax/faxdata.xml")));
             faxData.LoadFaxData();
             EXPECT_TRUE(faxData.isOpen());
             EXPECT_EQ(faxData.rowCount(), 0);
             return std::optional<QString>(faxData.damagedFileKeptAs() + QStringLiteral(": ") +
                                           faxData.damageReason());
         }},
        {"the country list", program + u"cprefix.txt",
         [&] {
             return TestSupport::failureOf([&] { readTextFileLines(program + u"cprefix.txt"); });
         }},
        {"translation.ini", program + u"translation.ini",
         [&] {
             return TestSupport::failureOf(
                 [&] { OpenLanguageFile(QStringLiteral("translation.ini")); });
         }},
        {"the server's locals.ini", server + u"ini/locals.ini",
         [&] { return TGlobalVar(server, QString()).LoadError(); }},
        {"the server's didtranslate.ini", server + u"ini/didtranslate.ini",
         [&] {
             ServerConfig::Scope scope(server, program);
             EXPECT_EQ(ServerConfig::DidTranslateList(), nullptr);
             return std::nullopt;
         }},
        {"the cover page background", program + u"dib/General.bmp",
         [&] { return TestSupport::failureOf([&] { ComposeCoverPage(program, 1, {}); }); }},
        {"the cover page preview", program + u"dib/Urgent.bmp",
         [&] { return TestSupport::failureOf([&] { ReadPicture(program + u"dib/Urgent.bmp"); }); }},
        {"the logo", program + u"logo.bmp",
         [&] { return TestSupport::failureOf([&] { ReadPicture(program + u"logo.bmp"); }); }},
        {"the cover page layout", program + u"ini/Conf.ini",
         [&] {
             EXPECT_TRUE(white.save(program + u"dib/Conf.bmp", "BMP"));
             EXPECT_EQ(ComposeCoverPage(program, 3, {}).size(), QSize(1728, 2150));
             EXPECT_EQ(CoverPage::noteLinesThatFit(program, 3), 2150 / CoverPage::BodyLinePitch);
             return std::nullopt;
         }},
        {"the address book", path(QStringLiteral("docs/book.txt")),
         [&] {
             return TestSupport::failureOf(
                 [&] { AddressBookFile(path(QStringLiteral("docs/book.txt"))).load(); });
         }},
        {"a cover note", temp + key + u".cvp",
         [&] {
             return TestSupport::failureOf(
                 [&] { readCoverNote(path(QStringLiteral("docs")) + u'/', key); });
         }},
        {"a fax image copied for a resend", temp + key + u".TIF",
         [&] {
             return TestSupport::failureOf([&] {
                 copyFaxImage(path(QStringLiteral("docs")) + u'/', key,
                              QStringLiteral("fedcba9876543210fedcba9876543210"));
             });
         }},
        {"a fax image counted", temp + u"count.TIF",
         [&] { return TestSupport::failureOf([&] { CountTiffPages(temp + u"count.TIF"); }); }},
        {"a fax image sent page by page", temp + u"send.TIF",
         [&] { return TestSupport::failureOf([&] { ReadFaxPage(temp + u"send.TIF", 0); }); }},
        {"the CA file of the installation", program + u"ca.pem",
         [&] {
             ConnectionSettings settings;
             settings.caFile = program + u"ca.pem";
             return TestSupport::failureOf([&] { ClientSslConfiguration(settings); });
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeFifo(QDir(path()).relativeFilePath(c.file));
        std::optional<QString> reported;
        ASSERT_TRUE(finishesInTime(c.file, [&] { reported = c.read(); }));
        if (reported) {
            EXPECT_TRUE(reported->contains(QFileInfo(c.file).fileName()))
                << reported->toStdString();
            EXPECT_TRUE(reported->contains(QStringLiteral("is a pipe")) ||
                        reported->contains(QStringLiteral("no readable PEM certificate")))
                << reported->toStdString();
        }
        QFile::remove(c.file);
    }
}

// Every start notes where the program is in the user's settings store; a pipe in place of that
// file is left alone, and the start goes on.
TEST_F(ClientFileFifoTest, APipeInPlaceOfTheSettingsStoreIsLeftAlone)
{
    const QString store = QSettings(QSettings::NativeFormat, QSettings::UserScope,
                                    QStringLiteral("Velquin"), QStringLiteral("Application"))
                              .fileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(store).path()));
    QFile::remove(store);
    ASSERT_EQ(::mkfifo(QFile::encodeName(store).constData(), 0600), 0);
    EXPECT_TRUE(finishesInTime(store, [] { WriteRegistryEntry(QStringLiteral("/opt/velquin")); }));
    EXPECT_TRUE(QFileInfo(store).exists());
    EXPECT_FALSE(QFileInfo(store).isFile());
    QFile::remove(store);

    WriteRegistryEntry(QStringLiteral("/opt/velquin"));
    EXPECT_EQ(QSettings(store, QSettings::NativeFormat)
                  .value(QStringLiteral("Postconverter/Executable File")),
              QStringLiteral("/opt/velquin"));
}
