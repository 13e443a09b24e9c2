// The log file reader over bytes: which lines become records, and that a
// damaged or unusual file never ends reading early nor reads past a line.

#include "viewer/LogFile.h"
#include "viewer/LogStore.h"

// Qt
#include <QBuffer>

// Test
#include <gtest/gtest.h>

namespace {

// With a one-letter group and a one-digit depth, the text ahead of the message is 32 bytes long,
// and the size-limit cases below rely on that. Changing the fixed date or the spacing shifts those
// limits.
QByteArray line(char kind, const char* group, const QByteArray& message, int depth = 2, const char* end = "\r\n")
{
    return QByteArray(1, kind) + " 03/19/2004 13:07:09.042 " + QByteArray::number(depth) + " [" + group + "] " +
           message + end;
}

QStringList read(const QByteArray& bytes)
{
    // QBuffer takes a pointer to a byte array it may modify, so it gets a local copy, which has to
    // outlive the reading loop.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QStringList out;
    for (const LogViewRecord& r : zel::viewer::ReadLogRecords(buffer))
        out << QString::fromUtf8(r.message);
    return out;
}

} // namespace

// Each case pairs the bytes of a whole file with the messages that must come out, in file order. A
// good line next to the odd one shows that reading goes on after it, or that earlier records
// survive it.
TEST(LogFileReader, WhichLinesBecomeRecords)
{
    const QByteArray big(20 * 1024, 'x');
    // 32 bytes of prefix plus this message make exactly kMaxLineSize bytes ahead of the CR LF. The
    // case with one more "y" is then the shortest line that must be dropped.
    const QByteArray limit(zel::viewer::kMaxLineSize - 32, 'y'); // the whole line just fits
    struct Case
    {
        const char* name;
        QByteArray file;
        QStringList messages;
    } cases[] = {
        {"last line without line end", line('I', "G", "a") + line('I', "G", "b", 2, ""), {"a"}},
        {"last line with CR only", line('I', "G", "a") + line('I', "G", "b", 2, "\r"), {"a"}},
        {"control lines", line('0', "start log", "/var/log/") + line('I', "G", "a") + line('0', "stop log", ""), {"a"}},
        {"LF only", line('I', "G", "a", 2, "\n") + line('W', "G", "b", 2, "\n"), {"a", "b"}},
        {"lone CR is text", line('I', "G", "a\rb") + line('I', "G", "c"), {"a\rb", "c"}},
        {"line of 20 KB skipped", line('I', "G", "a") + line('I', "G", big) + line('I', "G", "c"), {"a", "c"}},
        {"longest line kept", line('I', "G", limit) + line('I', "G", "c"), {QString::fromLatin1(limit), "c"}},
        {"one byte longer skipped", line('I', "G", limit + "y") + line('I', "G", "c"), {"c"}},
        {"empty lines", "\r\n\n" + line('I', "G", "a") + "\r\n", {"a"}},
        {"short and garbled lines",
         "I 03/19\r\n" + QByteArray(40, '#') + "\r\nI 03/19/2004 13:07:09.042 2 [no close\r\n" +
             "I 03/19/2004 13:07:09.042 2 no open]\r\n" + line('I', "G", "a"),
         {"a"}},
        {"bad UTF-8 replaced", line('I', "G", "a\xff\xfe" "b"), {QStringLiteral("a\uFFFD\uFFFD" "b")}},
        {"message cut at the line's end", "I 03/19/2004 13:07:09.042 2 [G]\r\n", {""}},
        {"a ] before the [", "I 03/19/2004 13:07:09.042 2 ]x [G] m\r\n", {"m"}},
    };
    // The case name goes into the failure text, since all cases share this one check.
    for (const Case& c : cases)
        EXPECT_EQ(read(c.file), c.messages) << c.name;
}

TEST(LogFileReader, LineLongerThanAReadBlockIsSkippedWhole)
{
    // 3 << 20 is 3145728 bytes. The message "c" after it shows that reading resumes at the next
    // line start and takes no piece of the long line for a record.
    const QByteArray huge(3 << 20, 'z');
    EXPECT_EQ(read(line('I', "G", "a") + line('I', "G", huge) + line('I', "G", "c")), QStringList({"a", "c"}));
    // ... and one that never ends is simply not shown.
    EXPECT_EQ(read(line('I', "G", "a") + huge), QStringList({"a"}));
}

TEST(LogFileReader, ColumnsOfALine)
{
    // The group ends at the first "]" after its "[", so the brackets inside the message must come
    // through untouched.
    const QByteArray text = "E 12/31/2003 23:59:58.999 14 [FTP_Uploader_Long] Upload failed: ]x[";
    LogViewRecord r;
    ASSERT_TRUE(zel::viewer::ParseLine(text.constData(), text.size(), r));
    EXPECT_EQ(r.kind, 'E');
    // The month counts from 1, so December is 12. The third member is expected to be 0, as no
    // column of the line supplies it.
    EXPECT_EQ(r.time, (zel::ipc::LiveTime{2003, 12, 0, 31, 23, 59, 58, 999}));
    EXPECT_EQ(r.depth, 14);
    EXPECT_EQ(r.group, QStringLiteral("FTP_Uploader_Long"));
    EXPECT_EQ(r.message, QByteArray("Upload failed: ]x["));
    EXPECT_FALSE(r.hidden);

    // Numbers stop at the first non-digit; huge ones do not overflow.
    const QByteArray odd = "I 1x/99/9999 ab:cd:ef.ghi 99999999999999 [] ";
    // The record still holds the first line's values, so these checks also prove they are
    // overwritten: month 12 becomes 1 from "1x", hour 23 becomes 0 from "ab", and the depth stops
    // at INT32_MAX.
    ASSERT_TRUE(zel::viewer::ParseLine(odd.constData(), odd.size(), r));
    EXPECT_EQ(r.time.month, 1);
    EXPECT_EQ(r.time.year, 9999);
    EXPECT_EQ(r.time.hour, 0);
    EXPECT_EQ(r.depth, INT32_MAX);
    EXPECT_TRUE(r.group.isEmpty());
}

TEST(LogFileReader, ManyRecordsAllKept)
{
    QByteArray file;
    for (int i = 0; i < 1500; ++i)
        file += line('I', "G", QByteArray::number(i));
    // The messages are the numbers 0 to 1499, so the count together with the last one shows that
    // neither end was cut.
    const QStringList messages = read(file);
    ASSERT_EQ(messages.size(), 1500);
    EXPECT_EQ(messages.last(), QStringLiteral("1499"));
}

TEST(LogRecordStore, LiveCapFollowsTheLastFile)
{
    // The depth serves as a serial number, so a record's place in the store tells which ones were
    // dropped.
    const auto rec = [](int i) {
        LogViewRecord r;
        r.depth = i;
        return r;
    };
    LogRecordStore store;
    // appendLive returns how many records it dropped from the front, which is 0 until 999 are
    // held.
    for (int i = 0; i < 999; ++i)
        EXPECT_EQ(store.appendLive(rec(i)), 0u);
    EXPECT_EQ(store.appendLive(rec(999)), 1u); // the 1000th leaves 999
    EXPECT_EQ(store.size(), 999u);
    EXPECT_EQ(store[0].depth, 1);

    // The file's records carry depth -1, which tells them from the live ones. After 3000 live
    // records, 2000 of the file remain in front and the last live one, 2999, sits at index 4999.
    std::vector<LogViewRecord> file(5000, rec(-1));
    store.replaceWithFile(std::move(file));
    EXPECT_EQ(store.size(), 5000u); // a file is kept whole
    for (int i = 0; i < 3000; ++i)
        store.appendLive(rec(i));
    EXPECT_EQ(store.size(), 5000u); // and live records do not grow it further
    EXPECT_EQ(store[4999].depth, 2999);

    // An empty file brings the cap back to 999 instead of 0, so of 1200 live records the newest
    // 999 stay.
    store.replaceWithFile({});
    for (int i = 0; i < 1200; ++i)
        store.appendLive(rec(i));
    EXPECT_EQ(store.size(), 999u);
}
