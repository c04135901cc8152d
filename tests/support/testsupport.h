#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <exception>

// Small helpers shared by the tests: files written and read whole, a fresh folder per test.
namespace TestSupport {

void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Runs the event loop until condition() holds; false when it still does not after timeoutMs.
// Use it as ASSERT_TRUE(waitFor(...)): Qt's QTRY_ macros report to QTest, so inside a
// GoogleTest test they can never fail it.
template <typename Condition> [[nodiscard]] bool waitFor(Condition condition, int timeoutMs = 5000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// The message of the exception that call throws (its what(), which a VelquinError makes of its
// message); empty when it throws none.
template <typename Call> QString failureOf(Call call)
{
    try {
        call();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    }
    return {};
}

// Runs what the event loop holds now (queued calls, posted events, timers already due) and
// returns without waiting: a check that something queued never arrives needs no real time.
inline void runQueued()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A fresh temporary folder per test, removed afterwards; path() ends without a separator.
class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }
    QString path(const QString &relative = QString()) const
    {
        return relative.isEmpty() ? m_temp.path() : m_temp.filePath(relative);
    }

private:
    QTemporaryDir m_temp;
};

} // namespace TestSupport
