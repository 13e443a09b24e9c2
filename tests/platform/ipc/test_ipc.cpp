// The live record stream: a viewer that never reads makes the sender drop
// records instead of blocking, and the reader finds records across any
// split of the stream.

#include "platform/ipc/LiveRecord.h"
#include "platform/ipc/LiveSender.h"
#include "platform/ipc/SocketPaths.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QFile>

// Test
#include <gtest/gtest.h>

// System
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int listenAt(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, native.constData(), native.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    return fd;
}

QByteArray record(int i)
{
    const QByteArray text = "record " + QByteArray::number(i);
    return zel::ipc::frameLiveRecord(
        zel::ipc::encodeLiveRecord({}, 'I', 1, "G", text, static_cast<int>(text.size())));
}

} // namespace

TEST(LiveSender, StalledViewerDropsRecordsAndNeverBlocks)
{
    const QString path = zel::ipc::socketFolder() + QStringLiteral("/stalled");
    const int listener = listenAt(path);
    zel::ipc::LiveSender sender(path, 4096);
    int sent = 0;
    // Far more than the socket and the bounded queue take: returns at once.
    for (int i = 0; i < 20000; ++i)
        sent += sender.send(record(i)) ? 1 : 0;
    EXPECT_GT(sent, 0);
    EXPECT_GT(sender.dropped(), 0u);
    EXPECT_EQ(sender.sent() + sender.dropped(), 20000u);

    // What arrives is whole records, in order, from the first one on.
    const int conn = ::accept(listener, nullptr, nullptr);
    sender.disconnect();
    QByteArray stream;
    char buffer[65536];
    for (ssize_t n; (n = ::read(conn, buffer, sizeof buffer)) > 0;)
        stream.append(buffer, n);
    zel::ipc::LiveRecordReader reader;
    const auto records = reader.feed(stream);
    ASSERT_FALSE(records.empty());
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(zel::ipc::decodeLiveRecord(records[i])->text, "record " + QByteArray::number(static_cast<int>(i)));
    ::close(conn);
    ::close(listener);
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
