// The session pool taken from two threads at once never hands one session
// to both, and setting it anew never frees a session under its thread.

#include "service/client/VelmoraServer.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QElapsedTimer>

// Test
#include <gtest/gtest.h>

// System
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

namespace {

// A service on the loopback that reads one request whole and holds its
// reply until released. Inside the test process, so that ThreadSanitizer
// sees every thread.
class HeldReplyService
{
public:
    std::atomic<bool> requestRead{false};
    std::atomic<bool> release{false};

    HeldReplyService()
    {
        m_listen = zel::test::listenOnLoopback(m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~HeldReplyService()
    {
        release = true;
        m_thread.join();
        ::close(m_listen);
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    static bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 20) > 0;
    }

    void serve()
    {
        QElapsedTimer clock;
        clock.start();
        while (!release && !readable(m_listen) && clock.elapsed() < 60000) {
        }
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        std::string request;
        char buffer[4096];
        std::size_t whole = std::string::npos;
        while (!release && (whole == std::string::npos || request.size() < whole)) {
            if (!readable(fd))
                continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
            const auto end = request.find("\r\n\r\n");
            const auto at = request.find("Content-Length: ");
            if (end != std::string::npos && at != std::string::npos)
                whole = end + 4 + std::stoul(request.substr(at + 16));
        }
        requestRead = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 30\r\nConnection: close\r\n\r\n"
                             "<html><body>4711</body></html>";
        (void)!::write(fd, reply, sizeof reply - 1);
        ::close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

TEST(SessionPool, TwoThreadsNeverShareASession)
{
    CVelmoraServer server;
    server.SetLongSessionCount(3);
    std::mutex heldLock;
    std::set<CVelmoraSession*> held;
    std::atomic<int> shared{0};
    auto worker = [&] {
        for (int i = 0; i < 300; ++i) {
            CVelmoraSession* s = server.GetLongSession(false);
            if (!s)
                continue;
            {
                std::lock_guard guard(heldLock);
                if (!held.insert(s).second)
                    ++shared;
            }
            {
                std::lock_guard guard(heldLock);
                held.erase(s);
            }
            server.ReleaseLongSession(s, i % 7 == 0);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    EXPECT_EQ(shared, 0);
    // Every slot was given back: all three can be taken again.
    EXPECT_NE(server.GetLongSession(false), nullptr);
    EXPECT_NE(server.GetLongSession(false), nullptr);
    EXPECT_NE(server.GetLongSession(false), nullptr);
    EXPECT_EQ(server.GetLongSession(false), nullptr);
}

// A synchronisation uploader given up by its closed dialog still waits for
// the service's reply on its long session when a full-size upload starts and
// sets the pool and the address anew.
TEST(SessionPool, SettingThePoolAnewSparesTheSessionAWorkerStillUses)
{
    HeldReplyService service;
    CVelmoraServer server;
    VelmoraSettings s;
    s.longConnect = 10000;
    s.longSend = 10000;
    s.longRecv = 60000;
    server.SetSettings(s);
    server.SetBaseUrl(service.host());

    CVelmoraSession* held = server.GetLongSession(false);
    ASSERT_NE(held, nullptr);
    std::atomic<int> result{-1};
    int tag = 0;
    std::thread worker([&] {
        const CVelmoraServer::ThumbnailRenditions made{QByteArray("large JPEG"), QByteArray("small JPEG")};
        const int rc = server.Upload_TN_ToGallery(held, 1, -1, QStringLiteral("/photos/IMG_0001.jpg"), tag, &made);
        (void)server.GetErrorText(held);
        server.ReleaseLongSession(held, rc != SUCCESS);
        result = rc;
    });
    QElapsedTimer clock;
    clock.start();
    while (!service.requestRead && clock.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(service.requestRead);

    server.SetBaseUrl(QStringLiteral("127.0.0.1:1"));
    server.SetLongSessionCount(2);
    EXPECT_EQ(server.BaseUrl(), QStringLiteral("http://127.0.0.1:1"));
    CVelmoraSession* first = server.GetLongSession(false);
    CVelmoraSession* second = server.GetLongSession(false);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(server.GetLongSession(false), nullptr);

    service.release = true;
    worker.join();
    EXPECT_EQ(result, SUCCESS);
    EXPECT_EQ(tag, 4711);
    // The worker's session, given back, takes no slot of the new pool.
    server.ReleaseLongSession(first, false);
    server.ReleaseLongSession(second, true);
    EXPECT_EQ(server.GetLongSession(false), first);
    EXPECT_NE(server.GetLongSession(false), nullptr);
    EXPECT_EQ(server.GetLongSession(false), nullptr);
}

// The account dialog sets the settings anew while a given-up uploader still
// builds its forms: each form is made from one whole reading of them.
TEST(SessionPool, SettingsSetAnewAreNeverReadHalfWritten)
{
    CVelmoraServer server;
    VelmoraSettings first;
    first.user = QStringLiteral("first-studio");
    first.password = QStringLiteral("first-password");
    first.boundary = QStringLiteral("----first-boundary");
    VelmoraSettings second;
    second.user = QStringLiteral("second-studio-with-a-longer-name");
    second.password = QStringLiteral("second-password");
    second.boundary = QStringLiteral("----second-boundary");
    server.SetSettings(first);

    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread worker([&] {
        const CVelmoraServer::ThumbnailRenditions made{QByteArray("large JPEG"), QByteArray("small JPEG")};
        for (int i = 0; i < 2000; ++i) {
            QByteArray body;
            if (!server.BuildUploadForm(7, -1, QStringLiteral("/photos/IMG_0001.jpg"), -2, body, &made))
                continue;
            const bool isFirst = body.contains("first-boundary");
            const VelmoraSettings& expected = isFirst ? first : second;
            if (!body.contains(expected.user.toUtf8()) || !body.contains(expected.password.toUtf8()))
                ++mixed;
        }
        done = true;
    });
    for (int i = 0; !done; ++i)
        server.SetSettings(i % 2 ? first : second);
    worker.join();
    EXPECT_EQ(mixed, 0);
}
