// The live record stream: the sender never holds its caller; a viewer that
// keeps up gets every record, one that falls behind or stops is told where
// and how many it missed; the reader finds records across any split of the
// stream.

#include "platform/ipc/LiveRecord.h"
#include "platform/ipc/LiveSender.h"
#include "platform/ipc/SocketPaths.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QFile>

// Test
#include <gtest/gtest.h>

// System
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

int listenAt(const QString& path)
{
    const int fd = zel::test::bindLocalSocket(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    return fd;
}

// Everything a connection carries until the sender closes it.
QByteArray readToEnd(int fd)
{
    QByteArray stream;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        stream.append(buffer, n);
    return stream;
}

const zel::ipc::LiveTime kTime = {2004, 3, 5, 19, 13, 7, 9, 42};

QByteArray record(int i)
{
    const QByteArray text = "record " + QByteArray::number(i);
    return zel::ipc::frameLiveRecord(
        zel::ipc::encodeLiveRecord(kTime, 'I', 1, "G", text, static_cast<int>(text.size())));
}

// What a viewer got, checked against the records 0.. the sender was given:
// each arrives in order or is counted by a missed record in its place.
// Returns the records missed, or -1 (with a failure) when the stream says
// otherwise.
long long checkToldStream(const std::vector<QByteArray>& frames, int records)
{
    long long next = 0;
    long long missed = 0;
    for (const QByteArray& frame : frames) {
        const auto r = zel::ipc::decodeLiveRecord(frame);
        if (!r) {
            ADD_FAILURE() << "a record no sender makes";
            return -1;
        }
        if (const auto count = zel::ipc::missedCount(*r)) {
            next += static_cast<long long>(*count);
            missed += static_cast<long long>(*count);
            EXPECT_EQ(r->time, kTime) << "the time of the first record missed";
            continue;
        }
        if (r->text != "record " + QByteArray::number(next)) {
            ADD_FAILURE() << "got " << r->text.constData() << " where record " << next << " belongs";
            return -1;
        }
        ++next;
    }
    EXPECT_EQ(next, records) << "every record arrives or is told missed";
    return missed;
}

using Clock = std::chrono::steady_clock;

} // namespace

// A writer flat out into a viewer that reads more slowly than it writes:
// the writer is never held, and every record arrives, whole and in order,
// or the viewer is told how many it missed and where, however the viewer
// takes them (in large reads, in small ones, with pauses between them).
TEST(LiveSender, ViewerSlowerThanAFlatOutWriterIsToldWhatItMissed)
{
    struct Pace
    {
        const char* name;
        size_t readSize;
        int pauseUs; // after each read
    };
    const Pace paces[] = {
        {"large reads", 65536, 2000}, {"small reads", 512, 20}, {"long pauses", 16384, 20000}};
    for (const Pace& pace : paces) {
        const QString path = zel::ipc::socketFolder() + QStringLiteral("/slow");
        ::unlink(QFile::encodeName(path).constData());
        const int listener = listenAt(path);
        constexpr int kRecords = 20000;
        std::vector<QByteArray> frames;
        std::thread viewer([&] {
            const int conn = ::accept(listener, nullptr, nullptr);
            zel::ipc::LiveRecordReader reader;
            std::vector<char> buffer(pace.readSize);
            for (ssize_t n; (n = ::read(conn, buffer.data(), buffer.size())) > 0;) {
                for (const QByteArray& r : reader.feed(QByteArray(buffer.data(), n)))
                    frames.push_back(r);
                std::this_thread::sleep_for(std::chrono::microseconds(pace.pauseUs));
            }
            ::close(conn);
        });
        Clock::duration longest{};
        {
            zel::ipc::LiveSender sender(path, 16 * 1024);
            for (int i = 0; i < kRecords; ++i) {
                const auto start = Clock::now();
                sender.send(record(i));
                longest = std::max(longest, Clock::now() - start);
            }
            sender.flush(10000);
            EXPECT_EQ(sender.sent() + sender.dropped(), static_cast<std::uint64_t>(kRecords)) << pace.name;
            sender.disconnect();
            viewer.join();
            EXPECT_EQ(checkToldStream(frames, kRecords), static_cast<long long>(sender.dropped())) << pace.name;
        }
        // A liveness bound: no wait for the viewer's pace.
        EXPECT_LT(longest, std::chrono::milliseconds(500)) << pace.name;
        ::close(listener);
        ::unlink(QFile::encodeName(path).constData());
    }
}

// A viewer that reads nothing (stopped) costs the caller nothing; once it
// reads again it gets the records from the first on and a count of the
// rest.
TEST(LiveSender, StoppedViewerNeverHoldsTheCallerAndIsToldWhatItMissed)
{
    const QString path = zel::ipc::socketFolder() + QStringLiteral("/stalled");
    ::unlink(QFile::encodeName(path).constData());
    const int listener = listenAt(path);
    zel::ipc::LiveSender sender(path, 4096);
    int sent = 0;
    Clock::duration longest{};
    // Far more than the socket and the bounded queue take.
    for (int i = 0; i < 20000; ++i) {
        const auto start = Clock::now();
        sent += sender.send(record(i)) ? 1 : 0;
        longest = std::max(longest, Clock::now() - start);
    }
    EXPECT_LT(longest, std::chrono::milliseconds(500));
    EXPECT_GT(sent, 0);
    EXPECT_GT(sender.dropped(), 0u);
    EXPECT_EQ(sender.sent() + sender.dropped(), 20000u);

    std::vector<QByteArray> frames;
    std::thread viewer([&] {
        const int conn = ::accept(listener, nullptr, nullptr);
        zel::ipc::LiveRecordReader reader;
        frames = reader.feed(readToEnd(conn));
        ::close(conn);
    });
    sender.flush(10000);
    sender.disconnect();
    viewer.join();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(checkToldStream(frames, 20000), static_cast<long long>(sender.dropped()));
    // The last count comes last: nothing was sent after the drops.
    EXPECT_TRUE(zel::ipc::missedCount(*zel::ipc::decodeLiveRecord(frames.back())));
    const auto told = std::count_if(frames.begin(), frames.end(), [](const QByteArray& frame) {
        return zel::ipc::missedCount(*zel::ipc::decodeLiveRecord(frame)).has_value();
    });
    EXPECT_EQ(sender.sent(), frames.size() - static_cast<size_t>(told));
    EXPECT_EQ(sender.sent() + sender.dropped(), 20000u);
    ::close(listener);
    ::unlink(QFile::encodeName(path).constData());
}

// A viewer that quits and starts again gets the very next record: the hung-up
// connection is replaced, nothing is counted twice.
TEST(LiveSender, RestartedViewerGetsTheNextRecord)
{
    const QString path = zel::ipc::socketFolder() + QStringLiteral("/restarted");
    const auto receive = [](int listener, int expected) {
        const int conn = ::accept(listener, nullptr, nullptr);
        zel::ipc::LiveRecordReader reader;
        std::vector<QByteArray> got;
        char buffer[4096];
        while (static_cast<int>(got.size()) < expected) {
            const ssize_t n = ::read(conn, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (QByteArray& r : reader.feed(QByteArray(buffer, n)))
                got.push_back(r);
        }
        ::close(conn);
        return got;
    };
    zel::ipc::LiveSender sender(path);
    for (int round = 1; round <= 3; ++round) {
        ::unlink(QFile::encodeName(path).constData());
        const int listener = listenAt(path);
        ASSERT_TRUE(sender.send(record(round * 10)));
        ASSERT_TRUE(sender.send(record(round * 10 + 1)));
        const auto got = receive(listener, 2); // then the viewer quits
        ::close(listener);
        ASSERT_EQ(got.size(), 2u) << round;
        EXPECT_EQ(zel::ipc::decodeLiveRecord(got[0])->text, "record " + QByteArray::number(round * 10));
    }
    EXPECT_EQ(sender.sent(), 6u);
    EXPECT_EQ(sender.dropped(), 0u);
    ::unlink(QFile::encodeName(path).constData());
}

// While held, records written before the viewer listens wait for it and
// reach it in order ahead of the next one; over the bound they are dropped,
// and a release with nobody listening drops what waited.
TEST(LiveSender, HeldRecordsWaitForAViewerThatIsStarting)
{
    const QString path = zel::ipc::socketFolder() + QStringLiteral("/starting");
    ::unlink(QFile::encodeName(path).constData());
    const qsizetype frame = record(1).size();
    zel::ipc::LiveSender sender(path, static_cast<std::size_t>(frame * 3));
    sender.hold();
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(sender.send(record(i)), i <= 3) << i;
    EXPECT_EQ(sender.dropped(), 1u);

    const int listener = listenAt(path);
    sender.release();
    sender.flush(5000); // the queue was full: the held records leave first
    ASSERT_TRUE(sender.send(record(5)));
    const int conn = ::accept(listener, nullptr, nullptr);
    sender.flush(5000);
    sender.disconnect();
    zel::ipc::LiveRecordReader reader;
    std::vector<QByteArray> texts;
    for (const QByteArray& r : reader.feed(readToEnd(conn)))
        texts.push_back(zel::ipc::decodeLiveRecord(r)->text);
    // The record that found no room is told missed, in its place.
    EXPECT_EQ(texts, (std::vector<QByteArray>{"record 1", "record 2", "record 3", "1", "record 5"}));
    EXPECT_EQ(sender.sent(), 4u);
    ::close(conn);
    ::close(listener);
    ::unlink(QFile::encodeName(path).constData());

    // A viewer that never comes: what waited is dropped at the release, and
    // later records are dropped at once again.
    sender.hold();
    EXPECT_TRUE(sender.send(record(6)));
    sender.release();
    EXPECT_EQ(sender.dropped(), 2u);
    EXPECT_FALSE(sender.send(record(7)));
    EXPECT_EQ(sender.dropped(), 3u);
    EXPECT_EQ(sender.sent(), 4u);
}

TEST(LiveSender, NoViewerCountsDrops)
{
    zel::ipc::LiveSender sender(zel::ipc::socketFolder() + QStringLiteral("/nobody"));
    EXPECT_FALSE(sender.send(record(1)));
    EXPECT_FALSE(sender.send(record(2)));
    EXPECT_EQ(sender.dropped(), 2u);
    EXPECT_FALSE(zel::ipc::isListening(zel::ipc::socketFolder() + QStringLiteral("/nobody")));
}

TEST(LiveRecordReader, FindsRecordsAcrossAnySplit)
{
    const QByteArray stream = record(1) + record(22) + record(333);
    for (int cut = 0; cut <= stream.size(); ++cut) {
        zel::ipc::LiveRecordReader reader;
        auto first = reader.feed(stream.left(cut));
        const auto second = reader.feed(stream.mid(cut));
        first.insert(first.end(), second.begin(), second.end());
        ASSERT_EQ(first.size(), 3u) << cut;
        EXPECT_EQ(zel::ipc::decodeLiveRecord(first[2])->text, QByteArray("record 333"));
    }
}

// The record as zunt's codec writes it, byte for byte: the viewer and the
// fuzz seeds rely on these offsets.
TEST(LiveRecordCodec, GoldenBytesAndFieldOffsets)
{
    const QByteArray record = zel::ipc::encodeLiveRecord(kTime, 'W', 3, "FTP_Uploader", "hello", 5);
    const QByteArray golden = QByteArray::fromHex("d4070300050013000d00070009002a00"
                                                  "57000000"
                                                  "03000000"
                                                  "4654505f55706c6f61646572"
                                                  "68656c6c6f00"
                                                  "000000");
    EXPECT_EQ(record.toHex(), golden.toHex());
    const auto r = zel::ipc::decodeLiveRecord(record);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->time, kTime);
    EXPECT_EQ(r->severity, 'W');
    EXPECT_EQ(r->level, 3u);
    EXPECT_EQ(r->group, QByteArray("FTP_Uploader")); // 12 characters, no NUL: not read into the text
    EXPECT_EQ(r->text, QByteArray("hello"));
    EXPECT_EQ(zel::ipc::frameLiveRecord(record).left(4).toHex(), QByteArray("2d000000"));
}

TEST(LiveRecordCodec, DecodesWhatTheSenderMakes)
{
    const QByteArray cut(2000, 'x');
    struct Case
    {
        const char* name;
        QByteArray group;
        QByteArray text;
        int length;
        int size;
    } cases[] = {
        {"empty group and text", "", "", 0, 40},
        {"short group", "DB", "text", 4, 44},
        {"group cut at 12", "FTP_Uploader_2", "t", 1, 41},
        {"text cut to 1024", "G", cut.left(1024), 1025, 1065},
    };
    for (const Case& c : cases) {
        const QByteArray record = zel::ipc::encodeLiveRecord(kTime, 'I', 7, c.group, c.text, c.length);
        EXPECT_EQ(record.size(), c.size) << c.name;
        const auto r = zel::ipc::decodeLiveRecord(record);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->group, c.group.left(12)) << c.name;
        EXPECT_EQ(r->text, c.text) << c.name;
    }
}

TEST(LiveRecordCodec, DropsRecordsNoSenderMakes)
{
    const QByteArray good = zel::ipc::encodeLiveRecord(kTime, 'I', 1, "G", "text", 4);
    const auto withU16 = [&](int offset, std::uint16_t v) {
        QByteArray r = good;
        r[offset] = static_cast<char>(v & 0xFF);
        r[offset + 1] = static_cast<char>(v >> 8);
        return r;
    };
    const auto withSeverity = [&](std::int32_t v) {
        QByteArray r = good;
        for (int i = 0; i < 4; ++i)
            r[16 + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
        return r;
    };
    QByteArray feb31 = withU16(2, 2);
    feb31[6] = 31;
    QByteArray noNul = good;
    noNul.replace(36, noNul.size() - 36, QByteArray(noNul.size() - 36, 'x'));
    struct Case
    {
        const char* name;
        QByteArray record;
    } cases[] = {
        {"text without NUL", noNul},
        {"shorter than 40", good.left(39)},
        {"longer than 1065", good + QByteArray(1100, '\0')},
        {"severity 0", withSeverity(0)},
        {"severity -1", withSeverity(-1)},
        {"severity 0x141", withSeverity(0x141)},
        {"severity DEL", withSeverity(0x7F)},
        {"month 0", withU16(2, 0)},
        {"month 13", withU16(2, 13)},
        {"weekday 7", withU16(4, 7)},
        {"day 0", withU16(6, 0)},
        {"31 February", feb31},
        {"hour 24", withU16(8, 24)},
        {"minute 60", withU16(10, 60)},
        {"second 60", withU16(12, 60)},
        {"milliseconds 1000", withU16(14, 1000)},
        {"year 1600", withU16(0, 1600)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(zel::ipc::decodeLiveRecord(c.record)) << c.name;
    EXPECT_TRUE(zel::ipc::decodeLiveRecord(withU16(6, 31))); // 31 March
}

TEST(LiveRecordReader, FrameSizeNoSenderWritesStopsTheStream)
{
    const auto frameOfSize = [](std::uint32_t size) {
        QByteArray f(4, '\0');
        for (int i = 0; i < 4; ++i)
            f[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
        return f + QByteArray(static_cast<int>(std::min<std::uint32_t>(size, 2000)), '\0');
    };
    for (const std::uint32_t size : {0u, 39u, 1066u, 0xFFFFFFFFu}) {
        zel::ipc::LiveRecordReader reader;
        const auto records = reader.feed(record(1) + frameOfSize(size) + record(2));
        ASSERT_EQ(records.size(), 1u) << size;
        EXPECT_TRUE(reader.failed()) << size;
        EXPECT_TRUE(reader.feed(record(3)).empty()) << size;
    }
    zel::ipc::LiveRecordReader reader;
    EXPECT_EQ(reader.feed(frameOfSize(40).left(44) + frameOfSize(1065).left(1069)).size(), 2u);
    EXPECT_FALSE(reader.failed());
}

TEST(SocketFolder, RefusedWhenALinkOrNotOurs)
{
    zel::test::TempFolder temp;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", temp.path().toUtf8());
    ASSERT_EQ(::symlink("/tmp", QFile::encodeName(temp.file(QStringLiteral("VelmoraNet"))).constData()), 0);
    EXPECT_TRUE(zel::ipc::socketFolder().isEmpty());
    EXPECT_TRUE(zel::ipc::logViewerSocketPath().isEmpty());
    if (::getuid() == 0) { // only root can give a folder away
        zel::test::TempFolder other;
        qputenv("XDG_RUNTIME_DIR", other.path().toUtf8());
        const QByteArray folder = QFile::encodeName(other.file(QStringLiteral("VelmoraNet")));
        ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
        ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
        EXPECT_TRUE(zel::ipc::socketFolder().isEmpty());
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_FALSE(zel::ipc::socketFolder().isEmpty());
}
