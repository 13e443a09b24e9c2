// A log file read into the lean store gives the records the reader gives,
// field for field, with each message read back from its place in the file:
// across the reader's blocks, after over-long lines and bad UTF-8.

#include "tests/support/TestEnvironment.h"
#include "viewer/LogFile.h"
#include "viewer/LogStore.h"

// Qt
#include <QBuffer>
#include <QFile>

// Test
#include <gtest/gtest.h>

// System
#include <memory>

TEST(LogFileStore, RecordsAsTheReaderGivesThem)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < 3 * (1 << 20); ++i) {
        const QByteArray group = i % 7 == 0 ? QByteArray("G\xff") : "Group" + QByteArray::number(i % 5);
        QByteArray message = "message " + QByteArray::number(i) + ' ' + QByteArray(i % 300, 'a' + i % 26);
        if (i % 11 == 0)
            message += "\xc3(bad\rcr";
        bytes += QByteArray(1, "IWE>< "[i % 6]) + " 03/19/2004 13:07:09.042 " + QByteArray::number(i % 13) + " [" +
                 group + "] " + message + (i % 3 ? "\r\n" : "\n");
        if (i % 1000 == 17)
            bytes += QByteArray(20000, 'L') + "\r\n"; // over-long: skipped
        if (i % 1000 == 500)
            bytes += "0 03/19/2004 13:07:09.042 0 [start log] /logs/\r\nnot a log line\r\n\r\n";
    }
    bytes += "I 03/19/2004 13:07:09.042 1 [G] no line end";
    zel::test::TempFolder temp;
    QFile out(temp.file(QStringLiteral("ZELLOG.03192004.log")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const std::vector<LogViewRecord> expected = zel::viewer::ReadLogRecords(buffer);
    LogRecordStore store;
    auto file = std::make_unique<QFile>(out.fileName());
    ASSERT_TRUE(file->open(QIODevice::ReadOnly));
    store.readFile(std::move(file));
    ASSERT_EQ(store.size(), expected.size());
    ASSERT_GT(store.size(), 10000u);
    for (size_t i = 0; i < expected.size(); ++i) {
        const LogViewRecord r = store[i];
        const LogViewRecord& e = expected[i];
        ASSERT_TRUE(r.time == e.time && r.kind == e.kind && r.depth == e.depth && r.group == e.group &&
                    r.message == e.message && !r.hidden && !r.rowHidden)
            << i << ": " << r.message.constData() << " | " << e.message.constData();
    }
    // Equal group texts share one number.
    EXPECT_EQ(store.groupCount(), 6u);
    // Live records after the file keep their own texts and leave last.
    LogViewRecord live;
    live.group = QStringLiteral("Group1");
    live.message = "live one";
    store.appendLive(live);
    EXPECT_EQ(store.size(), expected.size()); // the oldest went
    EXPECT_EQ(store[store.size() - 1].message, QByteArray("live one"));
    EXPECT_EQ(store[0].message, expected[1].message);
    EXPECT_EQ(store.groupCount(), 6u);
}
