// Threads logging flat out at Logging 2: every line reaches the day's file
// whole, whatever the viewer does (absent, slow, stopped), no caller waits
// on the viewer, and a viewer that fell behind is told how many records it
// missed, where.

#include "core/trace/Trace.h"
#include "platform/ipc/LiveRecord.h"
#include "platform/ipc/SocketPaths.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QFile>
#include <QRegularExpression>

// Test
#include <gtest/gtest.h>

// System
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Viewer { None, Slow, Stopped };

// What a viewer at the live socket got: the records, and the counts the
// missed records carried.
struct Received
{
    std::vector<zel::ipc::LiveRecord> records;
    std::uint64_t missed = 0;
    int missedMarks = 0;
};

// A viewer on a thread: listens at zunt's viewer socket, then reads as told
// (slowly, or nothing until `resume`) until it has accounted for `expected`
// records or the bound runs out.
class TestViewer
{
public:
    TestViewer(Viewer kind, std::atomic<bool>& resume, std::atomic<long>& expected)
    {
        m_path = zel::ipc::logViewerSocketPath();
        ::unlink(QFile::encodeName(m_path).constData());
        m_listener = zel::test::bindLocalSocket(m_path);
        EXPECT_GE(m_listener, 0);
        EXPECT_EQ(::listen(m_listener, 4), 0);
        m_thread = std::thread([this, kind, &resume, &expected] {
            pollfd p = {m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20000) != 1)
                return;
            const int conn = ::accept(m_listener, nullptr, nullptr);
            if (conn < 0)
                return;
            if (kind == Viewer::Stopped)
                while (!resume && !m_stop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const size_t block = kind == Viewer::Slow ? 2048 : 65536;
            std::vector<char> buffer(block);
            zel::ipc::LiveRecordReader reader;
            const auto end = Clock::now() + std::chrono::seconds(60);
            while (Clock::now() < end && !m_stop) {
                const long want = expected.load();
                if (want > 0 && long(m_got.records.size() + m_got.missed) >= want)
                    break;
                pollRead(conn, buffer, reader);
                if (kind == Viewer::Slow)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            ::close(conn);
        });
    }
    ~TestViewer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    const Received& finish()
    {
        m_thread.join();
        return m_got;
    }

private:
    void pollRead(int conn, std::vector<char>& buffer, zel::ipc::LiveRecordReader& reader)
    {
        timeval wait = {0, 50000};
        ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const ssize_t n = ::read(conn, buffer.data(), buffer.size());
        if (n <= 0)
            return;
        reader.append(QByteArray(buffer.data(), n));
        while (const auto frame = reader.next()) {
            const auto record = zel::ipc::decodeLiveRecord(frame->data(), frame->size());
            ASSERT_TRUE(record);
            if (const auto missed = zel::ipc::missedCount(*record)) {
                m_got.missed += *missed;
                ++m_got.missedMarks;
            } else {
                m_got.records.push_back(*record);
            }
        }
    }

    QString m_path;
    int m_listener = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    Received m_got;
};

constexpr int kThreads = 4;
constexpr int kRounds = 1000; // each an enter, a line and an exit

} // namespace

TEST(TraceThreads, EveryLineReachesTheFileAndNoViewerHoldsACaller)
{
    const struct
    {
        const char* name;
        Viewer viewer;
    } cases[] = {{"no viewer", Viewer::None}, {"slow viewer", Viewer::Slow}, {"stopped viewer", Viewer::Stopped}};
    const std::string payload(200, 'p');
    const QRegularExpression whole(QStringLiteral(
        "^(0 .* \\[start log\\] .*|> .* \\d+ \\[Threads\\] Enter Worker|< .* \\d+ \\[Threads\\] Exit from Worker|"
        "I \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} -?\\d+ \\[Threads\\] Worker: thread (\\d) line (\\d+) p{200})\\r$"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zel::test::TempFolder dir;
        std::atomic<bool> resume{false};
        std::atomic<long> expected{0};
        std::unique_ptr<TestViewer> viewer;
        if (c.viewer != Viewer::None)
            viewer = std::make_unique<TestViewer>(c.viewer, resume, expected);
        else
            ::unlink(QFile::encodeName(zel::ipc::logViewerSocketPath()).constData());

        zel::trace::setLoggingMode(2);
        const std::uint64_t droppedBefore = zel::trace::droppedLiveRecords();
        WriteTraceText('0', 0, "start log", dir.path() + QLatin1Char('/'));
        const QString file = zel::trace::logFileName();
        ASSERT_FALSE(file.isEmpty());

        // The longest any one call took: what a viewer could have held it.
        std::vector<Clock::duration> longest(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t, &payload, &longest] {
                for (int i = 0; i < kRounds; ++i) {
                    const auto start = Clock::now();
                    {
                        ZELTrace scope("Worker", "Threads");
                        scope.Log('I', "thread %d line %d %s", t, i, payload.c_str());
                    }
                    longest[t] = std::max(longest[t], Clock::now() - start);
                }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(zel::trace::level(), 0);
        const long total = 1 + kThreads * kRounds * 3;

        // Every line, whole, each once.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        ASSERT_TRUE(all.endsWith("\r\n"));
        const QList<QByteArray> lines = all.first(all.size() - 1).split('\n');
        EXPECT_EQ(lines.size(), total);
        std::map<std::pair<int, int>, int> seen;
        for (const QByteArray& line : lines) {
            const auto m = whole.match(QString::fromUtf8(line));
            EXPECT_TRUE(m.hasMatch()) << line.constData();
            if (m.hasMatch() && !m.captured(2).isEmpty())
                ++seen[{m.captured(2).toInt(), m.captured(3).toInt()}];
        }
        EXPECT_EQ(seen.size(), size_t(kThreads * kRounds));
        for (const auto& [key, count] : seen)
            EXPECT_EQ(count, 1) << "thread " << key.first << " line " << key.second;

        // A liveness bound, far above what a call costs and below what a
        // viewer that makes the writer wait for it costs (a second a record).
        for (int t = 0; t < kThreads; ++t)
            EXPECT_LT(longest[t], std::chrono::milliseconds(500)) << "thread " << t;

        const std::uint64_t dropped = zel::trace::droppedLiveRecords() - droppedBefore;
        if (!viewer) {
            EXPECT_EQ(dropped, std::uint64_t(total));
            continue;
        }
        // The viewer resumes: it gets every record or is told of it, in
        // place (each thread's lines in order).
        expected = total;
        resume = true;
        zel::trace::flushLiveRecords(20000);
        const Received& got = viewer->finish();
        EXPECT_EQ(long(got.records.size() + got.missed), total);
        EXPECT_EQ(got.missed, dropped);
        if (c.viewer == Viewer::Stopped) {
            EXPECT_GT(got.missed, 0u) << "more than the socket and the queue hold was written";
            EXPECT_GE(got.missedMarks, 1);
        }
        std::vector<int> next(kThreads, 0);
        for (const zel::ipc::LiveRecord& r : got.records) {
            int t = -1;
            int i = -1;
            if (r.severity != 'I' || std::sscanf(r.text.constData(), "Worker: thread %d line %d", &t, &i) != 2 ||
                t < 0 || t >= kThreads)
                continue;
            EXPECT_GE(i, next[t]) << "thread " << t;
            next[t] = i + 1;
        }
    }
    zel::trace::setLoggingMode(0);
}

// Workers still logging while the program exits (one given up at exit, or
// kept late by a viewer): static destruction leaves the log's state whole
// for them, so the exit is clean whatever the viewer does.
TEST(TraceThreadsDeathTest, WorkersLoggingThroughTheExitLeaveItClean)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Viewer kind : {Viewer::None, Viewer::Slow, Viewer::Stopped}) {
        SCOPED_TRACE(int(kind));
        zel::test::TempFolder dir;
        EXPECT_EXIT(
            {
                std::atomic<bool> resume{false};
                std::atomic<long> expected{0};
                // Left to the exit, as the program leaves its viewer.
                if (kind != Viewer::None)
                    new TestViewer(kind, resume, expected);
                zel::trace::setLoggingMode(2);
                WriteTraceText('0', 0, "start log", dir.path() + QLatin1Char('/'));
                for (int t = 0; t < kThreads; ++t)
                    std::thread([t] {
                        for (int i = 0;; ++i) {
                            ZELTrace scope("Worker", "Threads");
                            scope.Log('I', "thread %d line %d", t, i);
                        }
                    }).detach();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
