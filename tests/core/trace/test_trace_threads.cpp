// Many threads logging at once leave only whole lines in the file.

#include "core/trace/Trace.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QFile>
#include <QRegularExpression>

// Test
#include <gtest/gtest.h>

// System
#include <thread>
#include <vector>

TEST(TraceThreads, ConcurrentRecordsLeaveWholeLines)
{
    zel::test::TempFolder dir;
    zel::trace::setLoggingMode(2); // the live copy goes nowhere: no viewer runs
    WriteTraceText('0', 0, "start log", dir.path() + QLatin1Char('/'));
    const QString file = zel::trace::logFileName();
    ASSERT_FALSE(file.isEmpty());

    const std::string payload(200, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < 500; ++i) {
                ZELTrace scope("Worker", "Threads");
                scope.Log('I', "thread %d line %d %s", t, i, payload.c_str());
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(zel::trace::level(), 0);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    ASSERT_TRUE(all.endsWith("\r\n"));
    const QList<QByteArray> lines = all.split('\n');
    const QRegularExpression whole(QStringLiteral(
        "^(0 .* \\[start log\\] .*|> .* \\d+ \\[Threads\\] Enter Worker|< .* \\d+ \\[Threads\\] Exit from Worker|"
        "I \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} -?\\d+ \\[Threads\\] Worker: thread \\d line \\d+ p{200})\\r$"));
    int count = 0;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(whole.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].constData();
        ++count;
    }
    EXPECT_GT(count, 1);
}
