// The HTTP layer against the service emulator on 127.0.0.1.

#include "platform/http/HttpSession.h"
#include "tests/service/ServiceEmulator.h"

// Qt
#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>

// System
#include <atomic>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Test
#include <gtest/gtest.h>

using namespace zel::http;
using zel::test::ServiceEmulator;

namespace {

// Adds just the scheme and the path, so the emulator's host text has to carry its port already,
// and the path must begin with a slash.
std::string url(const ServiceEmulator& emu, const char* path)
{
    return "http://" + emu.host().toStdString() + path;
}

// Runs a whole GET and stops at the first step that fails, so lastError() afterwards belongs to
// that step. The request is left open on purpose: the caller reads the status and the body first
// and then calls closeRequest().
bool get(Session& s, const std::string& u)
{
    return s.openRequest("GET", u, {}) && s.send(0) && s.receive();
}

// The size announced to send() and the bytes given to write() come from the same string, so the
// two can't disagree. Tests that need a short, long or split body call the steps themselves.
bool post(Session& s, const std::string& u, const std::string& body, std::vector<std::string> headers = {})
{
    return s.openRequest("POST", u, headers) && s.send(static_cast<std::int64_t>(body.size())) &&
           s.write(body.data(), body.size()) && s.receive();
}

} // namespace

TEST(HttpUrl, CracksHostPortAndPathWithQuery)
{
    struct Case
    {
        const char* url;
        bool ok;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://svc.example/c_getcid.asp", true, "svc.example", 80, "/c_getcid.asp"},
        {"http://127.0.0.1:8123/a.asp?userid=x&password=y", true, "127.0.0.1", 8123, "/a.asp?userid=x&password=y"},
        {"http://host", true, "host", 80, "/"},
        {"http://host?x=1", true, "host", 80, "/?x=1"},
        {"https://host/p", true, "host", 443, "/p"},
        {"host/path", false, "", 0, ""},
        {"ftp://host/path", false, "", 0, ""},
        {"http:///path", false, "", 0, ""},
        {"http://host:99999/", false, "", 0, ""},
        {"http://host:/", false, "", 0, ""},
    };
    for (const auto& c : cases) {
        Url u;
        EXPECT_EQ(crackUrl(c.url, u), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(u.host, c.host) << c.url;
            EXPECT_EQ(u.port, c.port) << c.url;
            EXPECT_EQ(u.path, c.path) << c.url;
        }
    }
}

// The emulator and the session are built anew for each test, so queued scripts, time-outs,
// handlers and kept connections don't pass from one test to the next. The session is declared last
// and is therefore destroyed first, while the emulator still exists.
class HttpSessionTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes the test framework skip the test body, so a missing emulator
    // gives one clear failure here.
    void SetUp() override { ASSERT_TRUE(emu.isRunning()); }
    ServiceEmulator emu;
    Session session{"Velmora ZEL"};
};

TEST_F(HttpSessionTest, RedirectIsSeenNotFollowed)
{
    // The Location header names a path the emulator serves, so a client that followed it would
    // leave a record there. The count of zero at the end is the proof that none was made.
    emu.script("/moved.asp", QJsonArray{QJsonObject{
                                 {"status", 302},
                                 {"body", "<html><body>Object moved to done.asp</body></html>"},
                                 {"headers", QJsonObject{{"Location", "/c_getcid.asp"}}}}});
    ASSERT_TRUE(get(session, url(emu, "/moved.asp")));
    EXPECT_EQ(session.statusCode(), 302);
    EXPECT_NE(session.replyBody().find("done.asp"), std::string::npos);
    session.closeRequest();
    EXPECT_EQ(emu.requestsTo("/c_getcid.asp").size(), 0);
}

TEST_F(HttpSessionTest, PostBodyGoesWithContentLengthAndNoExpect)
{
    // The form is encoded by the test and has to travel byte for byte: the emulator decodes
    // "a%2bb" to "a+b". A second encoding on the way would show up as a literal "%2b".
    const std::string form = "userid=studio&password=a%2bb&gallery_name=Summer%20Wedding";
    ASSERT_TRUE(post(session, url(emu, "/c_CreateGallery.asp"), form,
                     {"Content-Type: application/x-www-form-urlencoded"}));
    EXPECT_EQ(session.statusCode(), 200);
    const auto rec = emu.requestsTo("/c_CreateGallery.asp").at(0).toObject();
    const auto headers = rec.value("headers").toObject();
    EXPECT_EQ(headers.value("content-length").toString(), QString::number(form.size()));
    // An Expect header would announce a wait for an interim reply before the body, and a
    // Transfer-Encoding would take the place of the length. Both must be absent next to the exact
    // Content-Length.
    EXPECT_FALSE(headers.contains("expect"));
    EXPECT_FALSE(headers.contains("transfer-encoding"));
    EXPECT_EQ(headers.value("user-agent").toString(), "Velmora ZEL");
    EXPECT_EQ(rec.value("form").toObject().value("password").toString(), "a+b");
    EXPECT_EQ(rec.value("form").toObject().value("gallery_name").toString(), "Summer Wedding");
}

TEST_F(HttpSessionTest, BodyWrittenInPiecesArrivesWholeAndIsReported)
{
    std::string body(100000, 'x');
    std::uint32_t sent = 0;
    // The handler adds up the bytes reported as sent and returns true to let the request go on. It
    // captures the counter by reference, so it must not be called after this test has ended.
    session.setProgressHandler([&](Progress what, std::uint32_t bytes) {
        if (what == Progress::RequestSent)
            sent += bytes;
        return true;
    });
    ASSERT_TRUE(session.openRequest("POST", url(emu, "/slow.asp"), {"Content-Type: application/octet-stream"}));
    ASSERT_TRUE(session.send(static_cast<std::int64_t>(body.size())));
    // Ten pieces of 10000 bytes fill the announced 100000 exactly, so the single byte written
    // after the loop is the first one too many.
    for (std::size_t at = 0; at < body.size(); at += 10000)
        ASSERT_TRUE(session.write(body.data() + at, 10000)) << session.lastErrorText();
    // More than announced is refused.
    EXPECT_FALSE(session.write("y", 1));
    EXPECT_EQ(session.lastError(), Error::Overrun);
    // The refused byte must not spoil the request: the announced body is complete, and the reply
    // can still be fetched.
    ASSERT_TRUE(session.receive()) << session.lastErrorText();
    // An HTTP error status is still a received reply. receive() succeeds and the 404 is seen
    // through statusCode() alone.
    EXPECT_EQ(session.statusCode(), 404);
    EXPECT_GE(sent, body.size());
    const auto rec = emu.requestsTo("/slow.asp").at(0).toObject();
    EXPECT_EQ(rec.value("body_length").toInt(), 100000);
    EXPECT_TRUE(rec.value("complete").toBool());
}

TEST_F(HttpSessionTest, BodyAbandonedHalfWayLeavesTheSessionUsable)
{
    // Half of the 10000 bytes announced below. The service goes on waiting for the other half,
    // which makes this connection unfit for another request.
    const std::string half(5000, 'h');
    ASSERT_TRUE(session.openRequest("POST", url(emu, "/_vti_bin/upload2basket.dll"),
                                    {"Content-Type: multipart/form-data; boundary=\"B\""}));
    ASSERT_TRUE(session.send(10000));
    ASSERT_TRUE(session.write(half.data(), half.size()));
    // The reply cannot come before the whole body.
    EXPECT_FALSE(session.receive());
    session.closeRequest();

    ASSERT_TRUE(get(session, url(emu, "/c_getcid.asp")));
    EXPECT_EQ(session.statusCode(), 200);
    // The service notes the cut request when it sees the connection close,
    // which may come after it answered the next request on another one.
    QJsonArray uploads;
    QElapsedTimer waited;
    waited.start();
    // Polls every 20 ms and gives up after 30 s. The assignment inside the condition keeps the
    // last answer, so the checks below look at the same list that ended the loop.
    while ((uploads = emu.requestsTo("/_vti_bin/upload2basket.dll")).isEmpty() && waited.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_FALSE(uploads[0].toObject().value("complete").toBool());
    EXPECT_EQ(uploads[0].toObject().value("body_length").toInt(), 5000);
    // The half-sent request's connection is never used again: the service
    // would read the next request as the rest of the body.
    const auto gets = emu.requestsTo("/c_getcid.asp");
    ASSERT_EQ(gets.size(), 1);
    // The client's port identifies the TCP connection, so two different ports show that the GET
    // went out on a new one.
    EXPECT_NE(gets[0].toObject().value("client_port").toInt(), uploads[0].toObject().value("client_port").toInt());
}

TEST_F(HttpSessionTest, WriteStuckOnAStalledPeerStopsAtTheHandlersAnswer)
{
    emu.script("/_vti_bin/upload2basket.dll", QJsonArray{QJsonObject{{"body_stall_after", 1000}, {"stall", 30}}});
    // The send time-out is 30 s, twice the limit checked at the end. A write that ended by
    // time-out instead of by the handler's answer would therefore fail the test.
    session.setTimeouts(5000, 30000, 30000);
    // Written by the stopper thread while the handler reads it during a blocked write, so it has
    // to be atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> idle{0};
    session.setProgressHandler([&](Progress what, std::uint32_t) {
        // The comparison adds 1 for an idle call and 0 for other progress. A count above zero at
        // the end shows that the handler is also asked while no bytes move, which is what lets a
        // stuck write be stopped.
        idle += what == Progress::Idle;
        return !stop.load();
    });
    // Far more than the sockets hold: the writes are held up.
    const std::string chunk(1 << 20, 'c');
    // 64 MiB, sent as 64 writes of the same 1 MiB chunk.
    const std::int64_t total = 64LL << 20;
    ASSERT_TRUE(session.openRequest("POST", url(emu, "/_vti_bin/upload2basket.dll"),
                                    {"Content-Type: multipart/form-data; boundary=\"B\""}));
    ASSERT_TRUE(session.send(total));
    // Between here and join() there must be no ASSERT: it would return from the test with the
    // thread still joinable, and destroying such a thread ends the program.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        stop = true;
    });
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t at = 0; ok && at < total; at += static_cast<std::int64_t>(chunk.size()))
        ok = session.write(chunk.data(), chunk.size());
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_FALSE(ok);
    // The error has to name the handler's answer, not a time-out, so that callers can tell a wish
    // to stop from a bad link.
    EXPECT_EQ(session.lastError(), Error::Stopped);
    EXPECT_GT(idle.load(), 0);
    // Long before the 30-second send time-out.
    EXPECT_LT(took, std::chrono::seconds(15));
    session.closeRequest();
}

TEST_F(HttpSessionTest, ReplyIsAwaitedOnceTheBodyHasLeftAndDrainingIsBounded)
{
    // A slow link: the service reads at 1 MB/s through a small receive
    // buffer, so most of a 3 MB body waits on this side after the last
    // write. The reply wait (1 s, as when the settings hold no time-out)
    // must not start until it has left; a service that stops reading must
    // still end the request, within the send time-out.
    const double rate = 1000000;
    emu.set({{"read_rate", rate}, {"rcvbuf", 65536}});
    // An empty script queues nothing, so the slow reader gets the emulator's ordinary answer. The
    // stalled one stops reading after 300000 of about 3.1 million bytes.
    struct Case
    {
        const char* name;
        QJsonArray script;
        int error;
    } cases[] = {
        {"slow reader", {}, Error::None},
        {"stalled reader", {QJsonObject{{"body_stall_after", 300000}, {"stall", 30}}}, Error::SendTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A session of its own for each case, so the second doesn't inherit the first one's
        // connection, handler or counters.
        Session s("Velmora ZEL");
        s.setTimeouts(2000, 1000, 1000);
        std::int64_t reported = 0;
        s.setProgressHandler([&](Progress what, std::uint32_t bytes) {
            if (what == Progress::RequestSent)
                reported += bytes;
            return true;
        });
        emu.script("/_vti_bin/upload2basket.dll", c.script);
        const std::string piece(65536, 'p');
        // 48 pieces of 65536 bytes make 3145728 bytes. At the set rate that takes about 3.1 s,
        // well over the 1 s reply wait, so a wait that began at the last write would run out in
        // the first case.
        const std::int64_t total = 48 * static_cast<std::int64_t>(piece.size());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(s.openRequest("POST", url(emu, "/_vti_bin/upload2basket.dll"),
                                  {"Content-Type: multipart/form-data; boundary=\"B\""}));
        bool ok = s.send(total);
        for (std::int64_t at = 0; ok && at < total; at += static_cast<std::int64_t>(piece.size()))
            ok = s.write(piece.data(), piece.size());
        // Skipped once a write has failed. In the stalled case the failure may come from a write
        // or from this call, and the test accepts both as long as the error is the send time-out.
        ok = ok && s.receive();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        s.closeRequest();
        if (c.error == Error::None) {
            ASSERT_TRUE(ok) << s.lastErrorText();
            EXPECT_EQ(s.statusCode(), 200);
            EXPECT_EQ(reported, total);
            // What was reported sent could not leave faster than it was read.
            EXPECT_GT(seconds, 0.8 * double(total) / rate);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(s.lastError(), c.error) << s.lastErrorText();
            // Bytes that never left must not be reported as sent, or a progress display would
            // reach the end of an upload that failed.
            EXPECT_LT(reported, total);
            EXPECT_LT(seconds, 20);
        }
    }
}

TEST_F(HttpSessionTest, ConnectionIsKeptBetweenRequests)
{
    ASSERT_TRUE(get(session, url(emu, "/c_getcid.asp")));
    // Closing the request has to give the connection back instead of cutting it. The equal client
    // ports below show that the second GET used the same one.
    session.closeRequest();
    ASSERT_TRUE(get(session, url(emu, "/c_getcid.asp")));
    session.closeRequest();
    const auto recs = emu.requestsTo("/c_getcid.asp");
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(recs[0].toObject().value("client_port").toInt(), recs[1].toObject().value("client_port").toInt());
}

TEST_F(HttpSessionTest, FailuresLeaveTheirError)
{
    // A reply that does not come within the receive time-out.
    session.setTimeouts(2000, 2000, 300);
    emu.script("/c_getcid.asp", QJsonArray{QJsonObject{{"delay", 2}, {"normal", true}}});
    EXPECT_FALSE(get(session, url(emu, "/c_getcid.asp")));
    EXPECT_EQ(session.lastError(), Error::ReceiveTimeout);
    session.closeRequest();

    // A dropped connection.
    emu.script("/c_getcid.asp", QJsonArray{QJsonObject{{"drop", true}}});
    EXPECT_FALSE(get(session, url(emu, "/c_getcid.asp")));
    // Which positive code a dropped connection leaves is not fixed here, just that it is a
    // positive one.
    EXPECT_GT(session.lastError(), 0);
    session.closeRequest();

    // A reply above the limit is refused, not cut.
    session.setMaxReplySize(1000);
    emu.script("/c_getcid.asp", QJsonArray{QJsonObject{{"body", QString(2000, 'z')}}});
    EXPECT_FALSE(get(session, url(emu, "/c_getcid.asp")));
    EXPECT_EQ(session.lastError(), Error::ReplyTooLarge);
    session.closeRequest();

    // The caller stops the request.
    session.setMaxReplySize(1 << 20);
    // Refuses at the first progress call, whichever kind it is, so the 50000-byte POST can't
    // finish.
    session.setProgressHandler([](Progress, std::uint32_t) { return false; });
    EXPECT_FALSE(post(session, url(emu, "/c_CreateGallery.asp"), std::string(50000, 'a')));
    EXPECT_EQ(session.lastError(), Error::Stopped);
    session.closeRequest();

    // Steps out of order.
    EXPECT_FALSE(session.receive());
    EXPECT_EQ(session.lastError(), Error::NotOpen);
    EXPECT_FALSE(session.openRequest("GET", "no url", {}));
    EXPECT_EQ(session.lastError(), Error::BadUrl);

    // The session still works afterwards.
    session.setProgressHandler(nullptr);
    EXPECT_TRUE(get(session, url(emu, "/c_getcid.asp")));
    EXPECT_EQ(session.statusCode(), 200);
}

TEST_F(HttpSessionTest, ConnectionCheckIsATcpConnect)
{
    EXPECT_TRUE(checkConnection(url(emu, "/"), 2000));
    // A port that nobody listens on.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero in the cleared address, so the system picks a free one at bind().
    // getsockname() then tells which, and closing the socket leaves a port number without a
    // listener.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int closed = ntohs(addr.sin_port);
    ::close(fd);
    EXPECT_FALSE(checkConnection("http://127.0.0.1:" + std::to_string(closed) + "/", 2000));
    EXPECT_FALSE(checkConnection("not a url", 2000));
    // The successful check has connected to the emulator, yet no request was recorded: a
    // connection alone is enough for the answer.
    EXPECT_TRUE(emu.requests().isEmpty());
}

TEST_F(HttpSessionTest, EmulatorHoldsEachTimeAHoldIsQueued)
{
    // Three rounds under one name: each queued hold holds its request until
    // its own release, a release before the request comes lets that one
    // pass, and a name still waiting for its release can't be queued again.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The third round releases the hold before the request exists; the first two release it
        // after the emulator has reported the request as held.
        const bool releasedFirst = round == 2;
        emu.script("/c_getcid.asp", QJsonArray{QJsonObject{{"hold", "again"}}});
        const QJsonObject twice = emu.command({{"cmd", "script"},
                                               {"path", "/c_getcid.asp"},
                                               {"actions", QJsonArray{QJsonObject{{"hold", "again"}}}}});
        EXPECT_FALSE(twice.value("ok").toBool()) << "a hold queued twice before its release";
        if (releasedFirst)
            emu.release("again");
        std::atomic<bool> answered{false};
        // The GET blocks for as long as the hold lasts, so it needs a thread and a session of its
        // own while the test acts on the hold.
        std::thread client([&] {
            Session s{"Velmora ZEL"};
            EXPECT_TRUE(get(s, url(emu, "/c_getcid.asp")));
            answered = true;
        });
        if (!releasedFirst) {
            EXPECT_TRUE(emu.waitHeld("again"));
            // A request that slipped through needs a moment to finish. Without the pause the check
            // below could pass before the client had time to set the flag.
            QThread::msleep(300);
            EXPECT_FALSE(answered.load()) << "the hold let the request pass";
            emu.release("again");
        }
        // The release has to come first, or this would wait for a client that is itself waiting
        // for the hold.
        client.join();
        EXPECT_TRUE(answered.load());
    }
}
