#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for Qt strings (and lists of them).
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// Small helpers shared by the tests: files written and read whole, a fresh folder per test.
namespace TestSupport {

void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// A fresh temporary folder per test, removed afterwards; path() ends without a separator.
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(fTemp.isValid()); }
    QString path(const QString &relative = QString()) const
    {
        return relative.isEmpty() ? fTemp.path() : fTemp.filePath(relative);
    }

private:
    QTemporaryDir fTemp;
};

} // namespace TestSupport
