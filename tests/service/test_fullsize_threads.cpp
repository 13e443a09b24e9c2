// The full-size upload job's threads (the job, its chunk sender, the
// dialog's thread) against a loopback server inside the test process, so
// that they also run under ThreadSanitizer, which cannot follow what Qt does
// out of its sight: a child process started by QProcess leaves it blind to
// the test thread's locks, and Qt's event queue hands events over through
// locks it does not see. So no emulator here and no dialog window: the test
// thread plays the dialog by reading the job and setting the shared state.

#include "service/client/VelmoraServer.h"
#include "service/transfer/UploadState.h"
#include "service/upload/VelmoraUploader.h"
#include "store/db/ImageStatus.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QElapsedTimer>
#include <QFile>

// System
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

// Test
#include <gtest/gtest.h>

using zel::test::TempFolder;
using zel::transfer::UploadStateHolder;

namespace {

// Answers every POST with 302 once its body is read; reads nothing while
// `reading` is false. One connection at a time.
class LoopbackServer
{
public:
    std::atomic<bool> reading{true};
    std::atomic<bool> replying{true}; // false: the reply is held once the body is read
    std::atomic<int> readPauseMs{0}; // after each read of the body
    std::atomic<long long> received{0}; // body bytes of the current or last request
    std::atomic<int> connectionsDone{0};

    LoopbackServer()
    {
        m_listen = zel::test::listenOnLoopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    QString host() const { return QString("127.0.0.1:%1").arg(m_port); }

private:
    bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }

    // The client gave the request up (a stop): the next one may come.
    static bool peerClosed(int fd)
    {
        pollfd p{fd, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

    void serve()
    {
        while (!m_stop) {
            if (!readable(m_listen))
                continue;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd >= 0)
                handle(fd);
            ++connectionsDone;
        }
    }

    void handle(int fd)
    {
        std::string head;
        char buffer[65536];
        long long length = -1;
        long long body = 0;
        received = 0;
        while (!m_stop) {
            if (length >= 0 && body >= length && !replying) {
                if (peerClosed(fd))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (length >= 0 && body >= length) {
                const char reply[] = "HTTP/1.1 302 Found\r\nLocation: ../done.asp\r\nContent-Length: 0\r\n"
                                     "Connection: close\r\n\r\n";
                (void)!::write(fd, reply, sizeof reply - 1);
                break;
            }
            if (length >= 0 && !reading) {
                if (peerClosed(fd))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (!readable(fd))
                continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            if (length >= 0) {
                body += n;
                if (readPauseMs.load() > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(readPauseMs.load()));
            } else {
                head.append(buffer, static_cast<std::size_t>(n));
                const auto end = head.find("\r\n\r\n");
                if (end == std::string::npos)
                    continue;
                const auto at = head.find("Content-Length: ");
                length = at == std::string::npos ? 0 : std::stoll(head.substr(at + 16));
                body = static_cast<long long>(head.size() - end - 4);
            }
            received = body;
        }
        ::close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class FullSizeThreadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VelmoraSettings s;
        s.user = "studio";
        s.password = "pw";
        server.SetSettings(s);
        server.SetBaseUrl(loopback.host());
        record.FullPath = folder.file("IMG_0002.jpg");
        ASSERT_TRUE(session.Open(CVelmoraServer::Agent, false));
        state->SetState(zel::transfer::Running);
    }

    void writeImage(qint64 size)
    {
        QFile f(record.FullPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(size, 'j'));
    }

    void TearDown() override
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // The job's body on a thread of the test's, which keeps its result.
    std::unique_ptr<CVelmoraUploader> start(std::uint32_t chunk)
    {
        auto job = std::make_unique<CVelmoraUploader>(nullptr, &session, &record, state);
        EXPECT_TRUE(job->PrepareRequest(server, 42));
        job->SetChunkSize(chunk);
        m_thread = std::thread([this, j = job.get()] { m_result = j->Run(); });
        return job;
    }

    // Calls `turn` every few milliseconds until the job ended or `ms` pass;
    // the job's result, -1 when it did not end.
    int runUntilEnd(const std::function<void()>& turn = {}, int ms = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_result.load() < 0 && clock.elapsed() < ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (turn)
                turn();
        }
        if (m_result.load() >= 0)
            m_thread.join();
        return m_result.load();
    }

    // Waits until the job's byte count stays still for a while (a pause, or
    // writes held up); that count.
    long long settledBytes(CVelmoraUploader& job)
    {
        long long last = -1;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const long long now = job.BytesSent();
            if (now > 0 && now == last)
                return now;
            last = now;
        }
        return -1;
    }

    LoopbackServer loopback;
    TempFolder folder;
    CVelmoraServer server;
    CVelmoraSession session;
    ImageStatusRecord record;
    std::shared_ptr<UploadStateHolder> state = std::make_shared<UploadStateHolder>();

    // Ready for the next job on the test's thread.
    void clearResult() { m_result = -1; }

private:
    std::thread m_thread;
    std::atomic<int> m_result{-1};
};

} // namespace

TEST_F(FullSizeThreadsTest, WholeUploadArrives)
{
    writeImage(1 << 20);
    auto job = start(10000);
    ASSERT_EQ(runUntilEnd(), NOERR);
    EXPECT_EQ(job->StatusCode(), 302u);
    EXPECT_EQ(job->BytesSent(), job->BodyLength());
    EXPECT_EQ(loopback.received.load(), job->BodyLength());
}

TEST_F(FullSizeThreadsTest, StopWhilePausedSendsNothingMore)
{
    // Larger than the sockets hold, read slowly: still sending when paused.
    loopback.readPauseMs = 2;
    writeImage(32 << 20);
    auto job = start(10000);
    while (job->BytesSent() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state->Pause(true);
    const long long sentWhenPaused = settledBytes(*job);
    ASSERT_GT(sentWhenPaused, 0);
    ASSERT_LT(sentWhenPaused, job->BodyLength());
    state->RequestStop();
    EXPECT_EQ(runUntilEnd(), WANTED_STOP);
    EXPECT_EQ(job->BytesSent(), sentWhenPaused);
    QElapsedTimer clock;
    clock.start();
    while (loopback.connectionsDone.load() == 0 && clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(loopback.received.load(), sentWhenPaused);
}

TEST_F(FullSizeThreadsTest, KillSenderEndsAWriteStuckOnAStalledServer)
{
    loopback.reading = false;
    session.SetTimeouts(5000, 30000, 30000);
    writeImage(48 << 20);
    auto job = start(65536);
    ASSERT_GT(settledBytes(*job), 0);
    QElapsedTimer clock;
    clock.start();
    job->KillSender();
    EXPECT_EQ(runUntilEnd(), WANTED_STOP);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(session.HasOpenRequest());
}

TEST_F(FullSizeThreadsTest, StopEndsAStuckWriteAndAHeldReply)
{
    struct Case
    {
        const char* name;
        bool reading, replying;
        qint64 size;
        bool handedOver;
    } cases[] = {
        {"write stuck on a server that stopped reading", false, true, 48 << 20, false},
        {"reply held after the whole body", true, false, 1 << 20, true},
    };
    session.SetTimeouts(5000, 30000, 30000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loopback.reading = c.reading;
        loopback.replying = c.replying;
        state->SetState(zel::transfer::Running);
        writeImage(c.size);
        auto job = start(65536);
        if (c.handedOver) {
            while (job->BytesSent() < job->BodyLength())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
            ASSERT_GT(settledBytes(*job), 0);
        }
        QElapsedTimer clock;
        clock.start();
        state->RequestStop();
        EXPECT_EQ(runUntilEnd(), WANTED_STOP);
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_EQ(job->BodyHandedOver(), c.handedOver);
        EXPECT_FALSE(session.HasOpenRequest());
        job.reset();
        clearResult();
    }
}
