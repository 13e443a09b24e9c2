// The FTP connection against the test server: puts in both modes, the login
// kept between puts, refusals and broken transfers, the abort, remote names.

#include "platform/ftp/FtpConnection.h"
#include "tests/platform/ftp/FtpServer.h"

// Qt
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Test
#include <gtest/gtest.h>

// System
#include <chrono>
#include <future>

using zel::ftp::Connection;
namespace Error = zel::ftp::Error;

namespace {

class FtpTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.isRunning()); }

    std::string makeFile(const QString& name, qint64 size)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray block(64 * 1024, 0);
        for (int i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 7 + name.size()) & 0xFF);
        for (qint64 left = size; left > 0; left -= block.size())
            f.write(block.constData(), std::min<qint64>(left, block.size()));
        return path.toStdString();
    }
    QByteArray stored(const QString& name)
    {
        QFile f(server.folder() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QByteArray contents(const std::string& path)
    {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool connect(Connection& c, bool passive = true, int timeout = 5, const std::string& password = "secret")
    {
        return c.connect("127.0.0.1", "zel", password, "zoziroz", timeout, passive);
    }

    zel::test::FtpServer server;
    QTemporaryDir dir;
};

TEST_F(FtpTest, PutsAFileWholeInPassiveAndActiveMode)
{
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        Connection c(server.port());
        ASSERT_TRUE(connect(c, passive)) << c.lastErrorText();
        const std::string path = makeFile(passive ? "p.jpg" : "a.jpg", 300000);
        std::int64_t last = 0;
        double seconds = -1.0;
        ASSERT_TRUE(c.put(path, passive ? "p_ZELTAG_1.jpg" : "a_ZELTAG_2.jpg",
                          [&](const zel::ftp::TransferStats& sofar) {
                              last = sofar.bytes;
                              seconds = sofar.seconds;
                              return true;
                          }))
            << c.lastErrorText();
        EXPECT_EQ(stored(passive ? "p_ZELTAG_1.jpg" : "a_ZELTAG_2.jpg"), contents(path));
        // Bytes still in the socket are not counted as gone.
        EXPECT_LE(last, 300000);
        EXPECT_GT(seconds, 0.0) << "the time so far comes with the bytes";
        zel::ftp::TransferStats stats;
        ASSERT_TRUE(c.stats(stats));
        EXPECT_EQ(stats.bytes, 300000);
        EXPECT_GE(stats.seconds, 0.0);
        EXPECT_EQ(c.lastError(), Error::None);
        EXPECT_TRUE(c.disconnect());
        EXPECT_FALSE(c.isConnected());
    }
}

TEST_F(FtpTest, KeepsOneLoginForManyPutsAndASecondConnect)
{
    Connection c(server.port());
    ASSERT_TRUE(connect(c));
    ASSERT_TRUE(connect(c)); // already connected: nothing new
    for (int i = 0; i < 3; ++i) {
        const std::string path = makeFile(QString("f%1.jpg").arg(i), 1000 + i);
        ASSERT_TRUE(c.put(path, QString("f%1.jpg").arg(i).toStdString(), {})) << c.lastErrorText();
    }
    EXPECT_EQ(server.logins(), 1);
    EXPECT_EQ(server.stored(), 3);
    EXPECT_EQ(QDir(server.folder()).entryList(QDir::Files).size(), 3);
}

TEST_F(FtpTest, RefusedLoginOrFolderFailsWithTheStepAndTheServersReply)
{
    struct Case
    {
        const char* fault;
        const char* password;
        zel::ftp::Step step;
        const char* reply;
    };
    for (const Case& k : {Case{"none", "wrong", zel::ftp::Step::Login, "530"},
                          Case{"login", "secret", zel::ftp::Step::Login, "530"},
                          Case{"cwd", "secret", zel::ftp::Step::Folder, "550"}}) {
        SCOPED_TRACE(k.fault);
        server.setFault(k.fault);
        Connection c(server.port());
        EXPECT_FALSE(connect(c, true, 5, k.password));
        EXPECT_FALSE(c.isConnected());
        EXPECT_EQ(c.failedStep(), k.step);
        EXPECT_GT(c.lastError(), 0);
        EXPECT_NE(c.lastErrorText().find(k.reply), std::string::npos) << c.lastErrorText();
        EXPECT_FALSE(c.put(makeFile("x.jpg", 10), "x.jpg", {}));
        EXPECT_EQ(c.lastError(), Error::NotConnected);
    }
}

TEST_F(FtpTest, ConnectToNothingOrASilentServerFails)
{
    {
        Connection c(1); // nothing listens on port 1
        EXPECT_FALSE(connect(c));
        EXPECT_EQ(c.failedStep(), zel::ftp::Step::Connect);
        EXPECT_GT(c.lastError(), 0);
    }
    server.setFault("silent");
    Connection c(server.port());
    EXPECT_FALSE(connect(c, true, 1));
    EXPECT_EQ(c.failedStep(), zel::ftp::Step::Connect);
    EXPECT_NE(c.lastErrorText().find("curl error 28"), std::string::npos) << c.lastErrorText();
}

// A put that breaks off, whatever breaks it, leaves the final name as it
// was (here an earlier whole upload) and no part file.
TEST_F(FtpTest, ABrokenPutNeverTouchesTheFinalName)
{
    struct Case
    {
        const char* fault;
        int code;         // 0: any failure of the library
        const char* text; // in the error text
    };
    const std::string earlier = makeFile("earlier.jpg", 300000);
    const std::string later = makeFile("later.jpg", 2000000);
    for (const Case& k : {Case{"drop", 0, ""}, Case{"full", 0, "552"}, Case{"reply", 28, "no reply"},
                          Case{"abort", Error::Aborted, ""}}) {
        SCOPED_TRACE(k.fault);
        Connection c(server.port());
        ASSERT_TRUE(connect(c, true, 2));
        ASSERT_TRUE(c.put(earlier, "big_ZELTAG_1.jpg", {}, "big.part")) << c.lastErrorText();
        const std::string fault = k.fault;
        // "reply": the server reads every byte and never answers.
        if (fault == "reply")
            server.setFault("stall", 2000000);
        else if (fault == "abort")
            server.setFault("slow", 200000);
        else
            server.setFault(k.fault, 100000);
        int calls = 0;
        const bool ok = c.put(later, "big_ZELTAG_1.jpg", [&](const zel::ftp::TransferStats&) {
            return fault != "abort" || ++calls < 3;
        }, "big.part");
        server.setFault("none");
        EXPECT_FALSE(ok);
        if (k.code)
            EXPECT_EQ(c.lastError(), k.code) << c.lastErrorText();
        else
            EXPECT_GT(c.lastError(), 0);
        EXPECT_NE(c.lastErrorText().find(k.text), std::string::npos) << c.lastErrorText();
        zel::ftp::TransferStats stats;
        EXPECT_FALSE(c.stats(stats));
        EXPECT_EQ(stored("big_ZELTAG_1.jpg"), contents(earlier));
        EXPECT_EQ(QDir(server.folder()).entryList(QDir::Files), QStringList{"big_ZELTAG_1.jpg"});
        // The next put of the same image, after a new login as the
        // uploader makes one, goes through whole.
        c.disconnect();
        ASSERT_TRUE(connect(c, true, 2));
        ASSERT_TRUE(c.put(later, "big_ZELTAG_1.jpg", {}, "big.part")) << c.lastErrorText();
        EXPECT_EQ(stored("big_ZELTAG_1.jpg"), contents(later));
        EXPECT_EQ(QDir(server.folder()).entryList(QDir::Files), QStringList{"big_ZELTAG_1.jpg"});
        QFile::remove(server.folder() + "/big_ZELTAG_1.jpg");
    }
}

TEST_F(FtpTest, ProgressHandlerAbortsASlowPut)
{
    server.setFault("slow", 20000);
    Connection c(server.port());
    ASSERT_TRUE(connect(c));
    int calls = 0;
    EXPECT_FALSE(c.put(makeFile("slow.jpg", 1000000), "slow.jpg", [&](const zel::ftp::TransferStats& sofar) {
        ++calls;
        return sofar.bytes == 0 || calls < 3;
    }));
    EXPECT_EQ(c.lastError(), Error::Aborted);
    EXPECT_LT(c.bytesTransferred(), 1000000);
}

TEST_F(FtpTest, RemoteNamesArriveAsGiven)
{
    Connection c(server.port());
    ASSERT_TRUE(connect(c));
    const std::string path = makeFile("n.jpg", 2000);
    for (const char* name :
         {"noext_ZELTAG_5.", "two.dots_ZELTAG_6.jpg", "a blank_ZELTAG_7.jpg", "hash#_ZELTAG_8.jpg",
          "what?_ZELTAG_9.jpg", "100%_ZELTAG_10.jpg", "\xc3\x9cml\xc3\xa4ut_ZELTAG_11.jpg"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(c.put(path, name, {})) << c.lastErrorText();
        EXPECT_EQ(stored(QString::fromUtf8(name)), contents(path));
    }
    const int before = server.stored();
    EXPECT_FALSE(c.put(path, "cr\r\nDELE x_ZELTAG_1.jpg", {}));
    EXPECT_EQ(c.lastError(), Error::BadName);
    EXPECT_NE(c.lastErrorText().find(path), std::string::npos);
    EXPECT_TRUE(c.isConnected());
    EXPECT_EQ(server.stored(), before);
    EXPECT_EQ(zel::ftp::encodeName("a b#?%\xc3\x9c~.-_"), "a%20b%23%3F%25%C3%9C~.-_");
}

TEST_F(FtpTest, AStalledPutEndsWithTheTimeOutError)
{
    Connection c(server.port());
    ASSERT_TRUE(connect(c, true, 2));
    // More than the socket buffers on both sides hold, so the put must wait
    // on the server once it stops reading.
    const std::string path = makeFile("stall.jpg", 48 * 1024 * 1024);
    server.setFault("stall", 100000);
    auto put = std::async(std::launch::async, [&] { return c.put(path, "stall.jpg", {}); });
    const bool ended = put.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
    if (!ended)
        server.stop(); // ends the put, so the test can report instead of hanging
    EXPECT_TRUE(ended) << "a put to a server that stopped reading never ended";
    EXPECT_FALSE(put.get());
    EXPECT_EQ(c.lastError(), 28) << c.lastErrorText();
    EXPECT_NE(c.lastErrorText().find("curl error 28"), std::string::npos) << c.lastErrorText();
}

// The answer to EPSV can be read in the same step that sent it (a quick
// server; here one that sends it ahead). The data connection is then still
// to be opened and nothing is left to wait on: a put that idles until its
// next wake-up misses the shortest time-out a user can set, and fails.
TEST_F(FtpTest, APassiveReplyAlreadyWaitingOpensTheDataConnectionAtOnce)
{
    server.setFault("eager");
    Connection c(server.port());
    ASSERT_TRUE(connect(c, true, 1)) << c.lastErrorText();
    const std::string path = makeFile("eager.jpg", 5000);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "eager_ZELTAG_" + std::to_string(i) + ".jpg";
        ASSERT_TRUE(c.put(path, name, {}, "eager.part")) << c.lastErrorText();
        EXPECT_EQ(stored(QString::fromStdString(name)), contents(path));
    }
    EXPECT_EQ(server.logins(), 1);
}

TEST_F(FtpTest, HostTextsWithAndWithoutAPort)
{
    struct Case
    {
        const char* text;
        bool taken;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"ftp.example.com", true, "ftp.example.com", 21},
        {"127.0.0.1:2121", true, "127.0.0.1", 2121},
        {"  my-host_1.test:65535 ", true, "my-host_1.test", 65535},
        {"[::1]", true, "[::1]", 21},
        {"[fe80::1]:990", true, "[fe80::1]", 990},
        {"", false, "", 0},
        {"   ", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:21x", false, "", 0},
        {"host:-21", false, "", 0},
        {":21", false, "", 0},
        {"::1", false, "", 0},
        {"[::1", false, "", 0},
        {"[]:21", false, "", 0},
        {"[::1]21", false, "", 0},
        {"ftp://host", false, "", 0},
        {"host/dir", false, "", 0},
        {"user@host", false, "", 0},
        {"a host", false, "", 0},
        {"h\xc3\xb6st", false, "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        std::string host = "unchanged";
        int port = -1;
        EXPECT_EQ(zel::ftp::parseHost(k.text, 21, host, port), k.taken);
        if (k.taken) {
            EXPECT_EQ(host, k.host);
            EXPECT_EQ(port, k.port);
        }
    }
}

TEST_F(FtpTest, AHostWithAPortReachesTheServerOnThatPort)
{
    Connection c(1); // nothing listens on the port the host does not name
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(c.connect(host, "zel", "secret", "zoziroz", 5, true)) << c.lastErrorText();
    const std::string path = makeFile("port.jpg", 4000);
    ASSERT_TRUE(c.put(path, "port.jpg", {})) << c.lastErrorText();
    EXPECT_EQ(stored("port.jpg"), contents(path));
    c.disconnect();

    // A host the URL cannot hold fails before anything is sent, and says so.
    EXPECT_FALSE(c.connect("127.0.0.1:21:21", "zel", "secret", "zoziroz", 5, true));
    EXPECT_EQ(c.lastError(), Error::BadHost);
    EXPECT_EQ(c.failedStep(), zel::ftp::Step::Connect);
    EXPECT_NE(c.lastErrorText().find("127.0.0.1:21:21"), std::string::npos) << c.lastErrorText();
    EXPECT_EQ(server.logins(), 1);
}

TEST_F(FtpTest, AbsoluteAndRelativeFoldersUnderALoginFolderOfItsOwn)
{
    server.setLoginFolder("users/zel");
    ASSERT_TRUE(QDir().mkpath(server.home() + "/upload"));
    ASSERT_TRUE(QDir().mkpath(server.home() + "/users/zel/upload"));
    struct Case
    {
        const char* folder;
        const char* lands; // under the server's root
    };
    for (const Case& k : {Case{"/upload", "/upload"}, Case{"upload", "/users/zel/upload"},
                          Case{"/users/zel", "/users/zel"}, Case{"", "/users/zel"}}) {
        SCOPED_TRACE(k.folder);
        Connection c(server.port());
        ASSERT_TRUE(c.connect("127.0.0.1", "zel", "secret", k.folder, 5, true)) << c.lastErrorText();
        const std::string path = makeFile("where.jpg", 1500);
        ASSERT_TRUE(c.put(path, "where.jpg", {})) << c.lastErrorText();
        const QString landed = server.home() + k.lands + "/where.jpg";
        EXPECT_TRUE(QFile::exists(landed)) << landed.toStdString();
        QFile::remove(landed);
    }
    struct Encoded
    {
        const char* folder;
        const char* path;
    };
    for (const Encoded& k : {Encoded{"/upload", "%2Fupload/"}, Encoded{"upload", "upload/"},
                             Encoded{"/a b//c/", "%2Fa%20b/c/"}, Encoded{"/", "%2F/"}, Encoded{"", ""}}) {
        SCOPED_TRACE(k.folder);
        EXPECT_EQ(zel::ftp::encodePath(k.folder), k.path);
    }
}

} // namespace

namespace {

// The part files the uploader names: "<title>_ZELPART_<tag>.<ext>.part".
bool partNaming(const std::string& name)
{
    const std::size_t mark = name.rfind("_ZELPART_");
    if (mark == std::string::npos || name.size() < 5 || name.compare(name.size() - 5, 5, ".part") != 0)
        return false;
    const std::string rest = name.substr(mark + 9, name.size() - 5 - mark - 9); // "<tag>.<ext>"
    const std::size_t dot = rest.find('.');
    return dot != std::string::npos && dot > 0 &&
           rest.find_first_not_of("0123456789") == dot && rest.find('.', dot + 1) == std::string::npos;
}

} // namespace

// A put that replaces an earlier file, on every server dialect: the final
// name ends up holding the new file, or the put fails naming the refusal in
// words and the final name keeps the earlier file whole.
TEST_F(FtpTest, EveryServerDialectReplacesTheEarlierFileOrSaysItCannot)
{
    struct Case
    {
        QStringList dialect;
        bool replaced;
    };
    const std::string earlier = makeFile("earlier.jpg", 300000);
    const std::string later = makeFile("later.jpg", 500000);
    for (const Case& k : {Case{{}, true}, Case{{"no-rename-over"}, true}, Case{{"no-delete"}, true},
                          Case{{"no-rename-over", "no-delete"}, false}}) {
        SCOPED_TRACE(k.dialect.join(' ').toStdString());
        server.setDialect({});
        Connection c(server.port());
        ASSERT_TRUE(connect(c, true, 2));
        ASSERT_TRUE(c.put(earlier, "big_ZELTAG_1.jpg", {}, "big_ZELPART_1.jpg.part")) << c.lastErrorText();
        server.setDialect(k.dialect);
        const int before = server.stores("big_");
        const bool ok = c.put(later, "big_ZELTAG_1.jpg", {}, "big_ZELPART_1.jpg.part");
        EXPECT_EQ(server.stores("big_") - before, 1) << "the file went more than once";
        QStringList expected = {"big_ZELTAG_1.jpg"};
        if (k.replaced) {
            EXPECT_TRUE(ok) << c.lastErrorText();
            EXPECT_EQ(stored("big_ZELTAG_1.jpg"), contents(later));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(c.lastError(), Error::ReplaceRefused);
            EXPECT_EQ(c.lastErrorText(), "The server does not allow the uploaded file to replace big_ZELTAG_1.jpg, "
                                         "which it already holds");
            EXPECT_EQ(stored("big_ZELTAG_1.jpg"), contents(earlier));
            // A server that deletes nothing keeps the part file too; the
            // next put of the image writes over it.
            expected << "big_ZELPART_1.jpg.part";
        }
        // The connection is still good for the next put.
        EXPECT_TRUE(c.put(later, "other_ZELTAG_2.jpg", {}, "other_ZELPART_2.jpg.part")) << c.lastErrorText();
        expected << "other_ZELTAG_2.jpg";
        QStringList held = QDir(server.folder()).entryList(QDir::Files);
        held.sort();
        expected.sort();
        EXPECT_EQ(held, expected);
        for (const QString& f : held)
            QFile::remove(server.folder() + "/" + f);
    }
    server.setDialect({});
}

// A server slow to read the last bytes: the wait for its word counts from
// when they have left, not from when they were handed to the socket, in
// passive mode as in active mode (where the library closes the data
// connection it accepted itself).
TEST_F(FtpTest, AServerSlowToReadTheLastBytesGetsTheWholeTimeOutAfterThem)
{
    const std::string path = makeFile("slow.jpg", 3 * 1024 * 1024);
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        Connection c(server.port());
        ASSERT_TRUE(connect(c, passive, 5));
        // About ten seconds for the whole file.
        server.setFault("slow", 320 * 1024);
        std::int64_t lastShown = 0;
        const bool ok = c.put(path, "slow_ZELTAG_3.jpg", [&](const zel::ftp::TransferStats& sofar) {
            lastShown = sofar.bytes;
            return true;
        }, "slow_ZELPART_3.jpg.part");
        server.setFault("none");
        EXPECT_TRUE(ok) << c.lastErrorText();
        EXPECT_EQ(stored("slow_ZELTAG_3.jpg"), contents(path));
        EXPECT_LE(lastShown, 3 * 1024 * 1024);
        QFile::remove(server.folder() + "/slow_ZELTAG_3.jpg");
    }
}

// What a killed put leaves: its part file, older than the time-out by the
// server's clock. The next connection's first put removes it, and nothing
// else: not a part file still being written, not a file of any other name.
TEST_F(FtpTest, APartFileLeftByAKilledPutGoesWithTheNextConnectionsFirstPut)
{
    struct Left
    {
        const char* name;
        int age; // seconds since it was last written
        bool removed;
    };
    const Left left[] = {
        {"gone_ZELPART_7.jpg.part", 3600, true},    // killed an hour ago
        {"two.dots_ZELPART_12.jpeg.part", 30, true}, // just past the time-out
        {"noext_ZELPART_13..part", 3600, true},
        {"busy_ZELPART_8.jpg.part", 0, false},      // a put under way elsewhere
        {"old_ZELTAG_7.jpg", 3600, false},          // an uploaded photo
        {"notes.part", 3600, false},                 // not of the program's naming
        {"x_ZELPART_y.jpg.part", 3600, false},
        {"x_ZELPART_9.jpg", 3600, false},
        {"x_ZELPART_9.jpg.part.bak", 3600, false},
    };
    for (const bool deleteRefused : {false, true}) {
        SCOPED_TRACE(deleteRefused ? "delete refused" : "delete allowed");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const Left& l : left) {
            QFile f(server.folder() + "/" + l.name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("cut short");
            f.flush();
            f.setFileTime(now.addSecs(-l.age), QFileDevice::FileModificationTime);
        }
        server.setDialect(deleteRefused ? QStringList{"no-delete"} : QStringList{});
        Connection c(server.port());
        c.setPartNaming(partNaming);
        ASSERT_TRUE(connect(c, true, 5));
        const std::string path = makeFile("new.jpg", 100000);
        EXPECT_TRUE(c.put(path, "new_ZELTAG_20.jpg", {}, "new_ZELPART_20.jpg.part")) << c.lastErrorText();
        EXPECT_EQ(c.lastError(), Error::None);
        for (const Left& l : left)
            EXPECT_EQ(QFile::exists(server.folder() + "/" + l.name), !l.removed || deleteRefused) << l.name;
        EXPECT_EQ(stored("new_ZELTAG_20.jpg"), contents(path));
        EXPECT_FALSE(QFile::exists(server.folder() + "/new_ZELPART_20.jpg.part"));
        server.setDialect({});
        for (const QString& f : QDir(server.folder()).entryList(QDir::Files))
            QFile::remove(server.folder() + "/" + f);
    }
}

// A replace that loses its connection after any command of it, or is killed
// there: the final name holds one version, whole, at every moment the
// program can see, and once the next connection has started it holds the
// new version wherever the earlier one was given up, with nothing else left.
TEST_F(FtpTest, AReplaceLostAfterAnyOfItsCommandsLeavesOneVersionWhole)
{
    struct Case
    {
        QStringList dialect;
        const char* command;
        int nth;
    };
    const std::string earlier = makeFile("earlier.jpg", 300000);
    const std::string later = makeFile("later.jpg", 500000);
    const QString final = "big_ZELTAG_1.jpg";
    const std::vector<Case> cases = {
        {{}, "RNFR", 1},
        {{}, "RNTO", 1},
        {{"no-rename-over"}, "RNFR", 1},
        {{"no-rename-over"}, "RNTO", 1},
        {{"no-rename-over"}, "DELE", 1},
        {{"no-rename-over"}, "RNFR", 2},
        {{"no-rename-over"}, "RNTO", 2},
        {{"no-rename-over"}, "RNFR", 3},
        {{"no-rename-over"}, "RNTO", 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(QString("%1 cut after %2 #%3").arg(k.dialect.join(' '), k.command).arg(k.nth).toStdString());
        server.setDialect({});
        server.setFault("none");
        {
            Connection c(server.port());
            c.setPartNaming(partNaming);
            ASSERT_TRUE(connect(c, true, 2));
            ASSERT_TRUE(c.put(earlier, final.toStdString(), {}, "big_ZELPART_1.jpg.part")) << c.lastErrorText();
            server.setDialect(k.dialect);
            server.cutAfter(k.command, k.nth);
            const bool ok = c.put(later, final.toStdString(), {}, "big_ZELPART_1.jpg.part");
            // Seen right after the put, whatever it says.
            const QByteArray held = stored(final);
            EXPECT_TRUE(held == contents(earlier) || held == contents(later)) << "the final name holds neither version";
            if (ok) {
                EXPECT_EQ(held, contents(later));
            }
        }
        // The next connection's start (of the program started again).
        server.setFault("none");
        Connection next(server.port());
        next.setPartNaming(partNaming);
        ASSERT_TRUE(connect(next, true, 2));
        const QByteArray held = stored(final);
        EXPECT_TRUE(held == contents(earlier) || held == contents(later)) << "the final name holds neither version";
        EXPECT_EQ(QDir(server.folder()).entryList(QDir::Files), QStringList{final});
        for (const QString& f : QDir(server.folder()).entryList(QDir::Files))
            QFile::remove(server.folder() + "/" + f);
    }
    server.setDialect({});
}

// What kill -9 in a replace leaves (the new version whole under its own
// name, the earlier one gone or not): the next connection's start puts the
// new one under the final name, where the server lets it.
TEST_F(FtpTest, AReplaceKilledHalfWayIsFinishedAtTheNextConnectionsStart)
{
    struct Case
    {
        QStringList dialect;
        bool earlierThere;
        bool finished;
    };
    const QString final = "big_ZELTAG_1.jpg";
    const QString whole = QString::fromStdString(Connection::wholeName(final.toStdString()));
    EXPECT_EQ(Connection::finalOfWhole(whole.toStdString()), final.toStdString());
    EXPECT_EQ(Connection::finalOfWhole("big_ZELPART_1.jpg.part"), "");
    EXPECT_FALSE(whole.contains("_ZELTAG_"));
    for (const Case& k : {Case{{"no-rename-over"}, false, true}, Case{{"no-rename-over"}, true, true},
                          Case{{"no-rename-over", "no-delete"}, false, true},
                          Case{{"no-rename-over", "no-delete"}, true, false}}) {
        SCOPED_TRACE(QString("%1, earlier %2").arg(k.dialect.join(' ')).arg(k.earlierThere).toStdString());
        QFile w(server.folder() + "/" + whole);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write("the new version");
        w.close();
        if (k.earlierThere) {
            QFile e(server.folder() + "/" + final);
            ASSERT_TRUE(e.open(QIODevice::WriteOnly));
            e.write("the earlier version");
        }
        server.setDialect(k.dialect);
        Connection c(server.port());
        c.setPartNaming(partNaming);
        ASSERT_TRUE(connect(c, true, 2));
        if (k.finished) {
            EXPECT_EQ(stored(final), "the new version");
            EXPECT_EQ(QDir(server.folder()).entryList(QDir::Files), QStringList{final});
        } else {
            // Nothing is lost where the server deletes nothing.
            EXPECT_EQ(stored(final), "the earlier version");
            EXPECT_EQ(stored(whole), "the new version");
        }
        server.setDialect({});
        for (const QString& f : QDir(server.folder()).entryList(QDir::Files))
            QFile::remove(server.folder() + "/" + f);
    }
}
