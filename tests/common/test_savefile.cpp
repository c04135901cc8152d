#include "common/savefile.h"
#include "platform/platform.h"
#include "testsupport.h"

#include <QDir>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <functional>

#include <sys/resource.h>

using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// A file-size limit on this process while it lives, as `ulimit -f` sets: writes past it fail with
// EFBIG ("File too large"), as a full disk fails them with ENOSPC.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        Platform::ignoreFileSizeSignal();
        getrlimit(RLIMIT_FSIZE, &m_before);
        const rlimit limit{bytes, m_before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_before); }

private:
    rlimit m_before{};
};

} // namespace

class SaveFileTest : public TestSupport::TempDirTest
{
};

// However the new file's bytes fall short of the disk (one large write, the buffered rest at the
// commit, a writer's many small ones), the old file stays as it was, nothing is left beside it,
// and the reason is the system's, never "Unknown error".
TEST_F(SaveFileTest, AWriteThatFallsShortNeverReplacesTheFileAndSaysWhy)
{
    const QString file = path(QStringLiteral("data.txt"));
    const struct
    {
        const char *name;
        std::function<bool(QSaveFile &)> write;
    } cases[] = {
        {"one write larger than the buffer",
         [](QSaveFile &f) { return SaveFile::write(f, QByteArray(100000, 'x')); }},
        // Qt's own commit would rename the file cut short at the limit.
        {"a buffered write the commit must write out",
         [](QSaveFile &f) { return SaveFile::write(f, QByteArray(10000, 'x')); }},
        {"a writer's many small writes",
         [](QSaveFile &f) {
             QXmlStreamWriter writer(&f);
             writer.writeStartDocument();
             for (int i = 0; i < 3000; ++i)
                 writer.writeTextElement(QStringLiteral("row"), QStringLiteral("value"));
             writer.writeEndDocument();
             return !writer.hasError();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, "old");
        QString reason;
        bool committed = false;
        {
            const FileSizeLimit limit(4096);
            QSaveFile saved(file);
            ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
            committed = c.write(saved) && SaveFile::commit(saved);
            if (!committed)
                reason = SaveFile::errorString(saved);
        }
        EXPECT_FALSE(committed);
        EXPECT_EQ(reason, QStringLiteral("File too large"));
        EXPECT_EQ(readFile(file), QByteArray("old"));
        EXPECT_EQ(QDir(path()).entryList(QDir::Files), QStringList{QStringLiteral("data.txt")});
    }

    // Within the limit the file is replaced whole.
    const FileSizeLimit limit(1 << 20);
    QSaveFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
    ASSERT_TRUE(SaveFile::write(saved, QByteArray(100000, 'y')));
    ASSERT_TRUE(SaveFile::commit(saved));
    EXPECT_EQ(readFile(file), QByteArray(100000, 'y'));
}
