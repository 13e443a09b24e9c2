// The live channel end to end: zunt's sender, a real local socket, the
// viewer's server and the main dialog.

#include "controls/grid/TableCtrl.h"
#include "platform/ipc/LiveSender.h"
#include "platform/ipc/LiveServer.h"
#include "platform/ipc/SocketPaths.h"
#include "tests/support/TestEnvironment.h"
#include "tests/viewer/ViewerTestSupport.h"
#include "viewer/LogViewerDlg.h"

// Qt
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

// Test
#include <gtest/gtest.h>

// System
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

using zel::test::liveFrame;
using zel::test::waitUntil;

namespace {

// Numbers the sockets, so that each test in the process listens on a path of its own.
int g_socketCount = 0;

// The viewer runs in the test's own thread and reads only while waitUntil turns the event loop.
// Members are destroyed in reverse order: the sender goes before the dialog it talks to, and the
// temporary folder outlasts the dialog, which may be showing a log from it.
class LiveViewer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = zel::ipc::socketFolder() + QStringLiteral("/viewer-%1").arg(++g_socketCount);
        m_dlg.ensureInitialised();
        // Only counts, so that a quit request can be checked and the test goes on.
        m_dlg.SetQuitHandler([this] { ++m_quits; });
        // If this fails, SetUp returns before the sender is made, and gtest skips the test body.
        ASSERT_TRUE(m_dlg.StartListening(m_path));
        m_sender = std::make_unique<zel::ipc::LiveSender>(m_path);
    }

    // Sends and waits until the viewer stored `expected` records in all.
    void send(const QByteArray& frames, size_t expected)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on after it.
        ASSERT_TRUE(m_sender->send(frames));
        m_sender->flush(2000);
        // expected is the store's total, not the number of frames sent: control records do not
        // count. Once the store is full its size stands still, so tests that go past 999 wait for
        // a message text instead.
        ASSERT_TRUE(waitUntil([&] { return m_dlg.records().size() == expected; })) << m_dlg.records().size();
    }
    QListWidget* groups() { return m_dlg.findChild<QListWidget*>(QStringLiteral("1007")); }
    QPushButton* button(int id) { return m_dlg.findChild<QPushButton*>(QString::number(id)); }
    int rowHeight(size_t index) { return m_dlg.grid()->GetRowHeight(static_cast<int>(index) + 1); }
    // A log file "z.log" with the given lines, in the test's own folder.
    QString writeLog(const QByteArray& lines)
    {
        QFile file(m_temp.file(QStringLiteral("z.log")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines);
        return file.fileName();
    }

    zel::test::TempFolder m_temp;
    QString m_path;
    CLogViewerDlg m_dlg;
    std::unique_ptr<zel::ipc::LiveSender> m_sender;
    int m_quits = 0;
};

} // namespace

TEST_F(LiveViewer, ControlRecordsSwitchLoggingAndAreNotStored)
{
    // Two frames but one record: "start log" only switches the flag. While it is set, both open
    // buttons are off.
    send(liveFrame('0', 0, "start log", "/var/log/") + liveFrame('I', 1, "G", "a"), 1);
    EXPECT_TRUE(m_dlg.isLogging());
    EXPECT_FALSE(button(IDC_OPEN_LAST_LOG)->isEnabled());
    EXPECT_FALSE(button(IDC_OPEN_ANY_LOG)->isEnabled());
    send(liveFrame('0', 0, "restart log", "") + liveFrame('0', 0, "", "") + liveFrame('I', 1, "G", "b"), 2);
    EXPECT_TRUE(m_dlg.isLogging()); // others are ignored
    // The record c comes after "stop log" and is stored all the same; the flag does not decide
    // what is kept.
    send(liveFrame('0', 0, "stop log", "") + liveFrame('I', 1, "G", "c"), 3);
    EXPECT_FALSE(m_dlg.isLogging());
    EXPECT_TRUE(button(IDC_OPEN_LAST_LOG)->isEnabled());
    EXPECT_TRUE(button(IDC_OPEN_ANY_LOG)->isEnabled());
    for (const LogViewRecord& r : m_dlg.records())
        EXPECT_NE(r.kind, '0');
    EXPECT_EQ(m_quits, 0);
}

TEST_F(LiveViewer, ExitLogQuitsAlsoWhileAFileIsShown)
{
    ASSERT_TRUE(m_dlg.OpenLogFile(writeLog("I 03/19/2004 13:07:09.042 2 [G] from the file\r\n")));
    // Sent without the helper, because an exit record adds nothing to the store that the helper
    // could wait for.
    ASSERT_TRUE(m_sender->send(liveFrame('0', 0, "exit log", "")));
    EXPECT_TRUE(waitUntil([&] { return m_quits == 1; }));
}

TEST_F(LiveViewer, TheThousandthRecordLeavesNineHundredNinetyNine)
{
    QByteArray frames;
    for (int i = 0; i < 1000; ++i)
        frames += liveFrame('I', 1, "G", QByteArray::number(i));
    ASSERT_TRUE(m_sender->send(frames));
    m_sender->flush(2000);
    // The size is 999 both before and after the last record, so the text is checked as well. The
    // size is tested first because index 998 depends on it.
    ASSERT_TRUE(waitUntil([&] { return m_dlg.records().size() == 999 && m_dlg.records()[998].message == "999"; }));
    // Record 0 was pushed out, which leaves 1 to 999.
    EXPECT_EQ(m_dlg.records()[0].message, QByteArray("1"));
}

TEST_F(LiveViewer, GroupsAndLevelFilterOnArrival)
{
    m_dlg.findChild<QSpinBox*>(QStringLiteral("1011"))->setValue(5);
    send(liveFrame('I', 1, "New", "a"), 1);
    ASSERT_EQ(groups()->count(), 1);
    EXPECT_TRUE(groups()->item(0)->isSelected()); // a new group arrives selected
    groups()->item(0)->setSelected(false);
    send(liveFrame('I', 1, "New", "b") + liveFrame('I', 1, "", "c") + liveFrame('I', 6, "", "d") +
             liveFrame('I', 6, "Other", "e") + liveFrame('I', 1, "FTP_Uploader", "f"),
         6);
    // Record by record: a came while New was selected; b came after New was unselected; c has no
    // group; d is over the limit of 5; e is over it too, though its group is new and selected; f
    // has a new group and is within the limit.
    const bool hidden[] = {false, true, false, true, true, false};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(m_dlg.records()[i].hidden, hidden[i]) << i;
    EXPECT_EQ(m_dlg.records()[5].group, QStringLiteral("FTP_Uploader"));
    // New, Other and FTP_Uploader: the empty group gets no entry, and Other gets one although its
    // only record is hidden.
    EXPECT_EQ(groups()->count(), 3);

    // The verdict shows in the grid only after a refresh.
    ASSERT_TRUE(waitUntil([&] { return !m_dlg.gridUpdatePending(); }));
    // Record b is already marked hidden, yet its row still has its height.
    EXPECT_GT(rowHeight(1), 0);
    m_dlg.OnRefresh(); // now "New" is unselected for the first record too
    const bool refreshed[] = {true, true, false, true, true, false};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(rowHeight(i) == 0, refreshed[i]) << i;
}

TEST_F(LiveViewer, GroupEntriesOfAFileFilterLiveRecords)
{
    const QString log = writeLog("I 03/19/2004 13:07:09.042 2 [A] one\r\nI 03/19/2004 13:07:09.043 2 [B] two\r\n");
    send(liveFrame('I', 1, "C", "before"), 1); // an entry the file replaces
    // The second round opens the same file after A was unselected and C was added: the list has to
    // be back to A and B alone.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(m_dlg.OpenLogFile(log));
        ASSERT_EQ(groups()->count(), 2);
        groups()->item(0)->setSelected(false); // A
        // Two records of the file and three live ones make five, so the live ones are at indexes 2
        // to 4. A file this short does not lower the cap to its own count.
        send(liveFrame('I', 1, "A", "a") + liveFrame('I', 1, "B", "b") + liveFrame('I', 1, "C", "c"), 5);
        EXPECT_TRUE(m_dlg.records()[2].hidden) << round;
        EXPECT_FALSE(m_dlg.records()[3].hidden) << round;
        EXPECT_FALSE(m_dlg.records()[4].hidden) << round;
        ASSERT_EQ(groups()->count(), 3) << round; // C once, selected
        EXPECT_TRUE(groups()->item(2)->isSelected()) << round;
    }
}

TEST_F(LiveViewer, VisibilityStaysWithItsRecordWhenOlderOnesGo)
{
    m_dlg.findChild<QSpinBox*>(QStringLiteral("1011"))->setValue(3);
    QByteArray frames;
    for (int i = 0; i < 999; ++i)
        frames += liveFrame('I', i % 7, "G", QByteArray::number(i));
    // Fills the store exactly to its cap. The refresh below then hides the rows where i % 7 is
    // over 3.
    send(frames, 999);
    m_dlg.OnRefresh();
    frames.clear();
    for (int i = 999; i < 1400; ++i)
        frames += liveFrame('I', i % 7, "G", QByteArray::number(i));
    ASSERT_TRUE(m_sender->send(frames));
    m_sender->flush(2000);
    // The 401 new records push out 0 to 400, so 401 to 1399 remain. The store was full already, so
    // index 998 is valid from the start. The grid may lag behind the store, hence the second
    // condition.
    ASSERT_TRUE(waitUntil([&] { return m_dlg.records()[998].message == "1399" && !m_dlg.gridUpdatePending(); }));
    for (size_t i = 0; i < 999; ++i) {
        const LogViewRecord& r = m_dlg.records()[i];
        const int n = r.message.toInt();
        // Only records from before the refresh can have hidden rows. Record 403 has level 4 and is
        // hidden, now at index 2; record 1005 has level 4 too but keeps its row until another
        // refresh. If heights stayed at their row numbers, index 2 would still show the height of
        // record 2, which was visible.
        EXPECT_EQ(r.rowHidden, n < 999 && n % 7 > 3) << n;
        ASSERT_EQ(rowHeight(i) == 0, r.rowHidden) << n;
    }
}

TEST_F(LiveViewer, ManyRecordsInOneWriteGiveTheStateOfOneByOne)
{
    QByteArray frames;
    // The reference dialog gets the same records by direct call, without a socket. Levels run from
    // 0 to 11 against the default limit of 9, so the hidden flags differ among the records too.
    CLogViewerDlg single;
    single.ensureInitialised();
    for (int i = 0; i < 10000; ++i) {
        const QByteArray group = "G" + QByteArray::number(i % 13);
        const QByteArray text = "message " + QByteArray(i % 50, 'w') + QByteArray::number(i);
        frames += liveFrame(i % 11 == 0 ? 'E' : 'I', i % 12, group, text);
        single.OnCopyData(zel::test::liveRecord(i % 11 == 0 ? 'E' : 'I', i % 12, group, text));
        if (i % 500 == 0) // updates in between, as records arriving apart get
            single.flushGridUpdate();
    }
    single.flushGridUpdate();

    // The whole burst in as few writes as the socket takes.
    const int fd = zel::ipc::connectStream(m_path, true);
    ASSERT_GE(fd, 0);
    qsizetype at = 0;
    // The predicate also does the writing: when the socket is full, write fails, the loop stops,
    // and the next event turn lets the server drain it. The socket is non-blocking because both
    // ends share this thread; a write that blocked would wait for a server that cannot run.
    ASSERT_TRUE(waitUntil([&] {
        while (at < frames.size()) {
            const ssize_t n = ::write(fd, frames.constData() + at, frames.size() - at);
            if (n <= 0)
                break;
            at += n;
        }
        // Size and text show that the last record is in, the pending flag that the grid has caught
        // up.
        return m_dlg.records().size() == 999 && m_dlg.records()[998].message.endsWith("9999") &&
               !m_dlg.gridUpdatePending();
    })) << m_dlg.receivedCount();
    ::close(fd);
    // 10000 records in fewer than 100 updates: the grid is brought up to date in batches, not per
    // record.
    EXPECT_LT(m_dlg.gridUpdateCount(), 100);
    ASSERT_EQ(m_dlg.records().size(), single.records().size());
    for (size_t i = 0; i < 999; ++i) {
        const LogViewRecord& a = m_dlg.records()[i];
        const LogViewRecord& b = single.records()[i];
        ASSERT_TRUE(a.time == b.time && a.kind == b.kind && a.depth == b.depth && a.group == b.group &&
                    a.message == b.message && a.hidden == b.hidden)
            << i;
    }
    EXPECT_EQ(m_dlg.grid()->GetRowCount(), single.grid()->GetRowCount());
    // Columns sized over different batches have to end at the same widths.
    for (int col = 0; col < 5; ++col)
        EXPECT_EQ(m_dlg.grid()->GetColumnWidth(col), single.grid()->GetColumnWidth(col)) << col;
}

TEST_F(LiveViewer, BadFrameClosesOnlyItsConnection)
{
    const int fd = zel::ipc::connectStream(m_path, false);
    ASSERT_GE(fd, 0);
    // A good frame, then bytes the server refuses as a frame. The record that came before them is
    // kept.
    const QByteArray bad = liveFrame('I', 1, "G", "a") + QByteArray::fromHex("ffff0000") + QByteArray(100, 'x');
    ASSERT_EQ(::write(fd, bad.constData(), bad.size()), bad.size());
    // Counts the connections that the server closes itself.
    ASSERT_TRUE(waitUntil([&] { return m_dlg.liveServer()->closedConnections() == 1; }));
    EXPECT_EQ(m_dlg.records().size(), 1u);
    ::close(fd);
    QByteArray noNul = liveFrame('I', 1, "G", "b");
    noNul.chop(4); // the text's NUL and the padding
    // Four other bytes take the place of the chopped ones, so the frame keeps its length and only
    // the end of its text is wrong. That costs this one record; c, next on the same connection, is
    // still stored.
    noNul += "cccc";
    send(noNul + liveFrame('I', 1, "G", "c"), 2);
    EXPECT_EQ(m_dlg.liveServer()->droppedRecords(), 1u);
    EXPECT_EQ(m_dlg.records()[1].message, QByteArray("c"));
}

// Where zunt dropped records the viewer was too slow for, the list shows a
// row with their number, unfiltered; a count not spelt as the sender spells
// it is ignored, as any unknown control record.
TEST_F(LiveViewer, MissedRecordsShowWhereAndHowMany)
{
    // Differs from the time liveFrame stamps, so the check below shows that the row carries the
    // time of the gap.
    const zel::ipc::LiveTime gap = {2004, 3, 5, 19, 13, 7, 8, 1};
    QByteArray frames = liveFrame('I', 1, "G", "a") + zel::ipc::missedRecordFrame(gap, 1234) +
                        liveFrame('I', 1, "G", "b");
    // Empty, zero, a leading zero, a trailing letter, signs, a space, and two numbers beyond 64
    // bits, the first of them 2 to the power of 64, one more than fits.
    for (const QByteArray bad : {"", "0", "012", "12a", "-5", " 7", "+7", "18446744073709551616",
                                 "99999999999999999999999"})
        frames += liveFrame('0', 0, zel::ipc::kMissedGroup, bad);
    frames += liveFrame('I', 0, "missed", "an ordinary record of a group so named") +
              zel::ipc::missedRecordFrame(gap, 1);
    m_dlg.findChild<QSpinBox*>(QStringLiteral("1011"))->setValue(0); // a level filter that hides level 1
    // Five rows: a, the gap of 1234, b, the ordinary record and the gap of 1. The nine bad counts
    // leave none.
    send(frames, 5);
    m_dlg.flushGridUpdate();
    const auto& r = m_dlg.records();
    EXPECT_EQ(r[0].message, QByteArray("a"));
    EXPECT_EQ(r[1].kind, CLogViewerDlg::kMissedKind);
    EXPECT_EQ(r[1].message, QByteArray("1234 records missed here: the viewer fell behind"));
    EXPECT_TRUE(r[1].time == gap);
    EXPECT_EQ(r[1].group, QString());
    EXPECT_EQ(r[1].depth, 0);
    // The limit of 0 filters out a and b at level 1, but not the gap row, so the loss stays in
    // sight.
    EXPECT_FALSE(r[1].hidden);
    EXPECT_GT(rowHeight(1), 0);
    EXPECT_EQ(r[2].message, QByteArray("b"));
    EXPECT_EQ(r[3].kind, 'I');
    EXPECT_EQ(r[4].message, QByteArray("1 record missed here: the viewer fell behind"));
    // 1234 + 1. Rows for missed records do not count as received: a, b and the ordinary record
    // make 3.
    EXPECT_EQ(m_dlg.missedCount(), 1235u);
    EXPECT_EQ(m_dlg.receivedCount(), 3);
}

// A viewer whose window is busy (its event loop stopped) while zunt writes
// flat out: the writer goes on; once the window runs again every record
// is there or counted in a row where it is missing.
TEST_F(LiveViewer, StoppedWindowIsToldHowManyItMissed)
{
    // The records come to over 2 MB against the 64 KiB this sender is given, and the event loop
    // stands still while they are sent, so some have to be dropped.
    zel::ipc::LiveSender sender(m_path, 64 * 1024);
    constexpr int kRecords = 20000;
    for (int i = 0; i < kRecords; ++i)
        sender.send(liveFrame('I', 1, "G", "record " + QByteArray::number(i) + ' ' + QByteArray(100, 'x')));
    EXPECT_GT(sender.dropped(), 0u);
    // Sender and viewer take turns: flush passes on what is still waiting, then the event loop
    // lets the viewer read. Each record has to end up on one side of the sum.
    ASSERT_TRUE(waitUntil([&] {
        sender.flush(10);
        return m_dlg.receivedCount() + static_cast<long long>(m_dlg.missedCount()) == kRecords;
    })) << m_dlg.receivedCount() << " + " << m_dlg.missedCount();
    EXPECT_EQ(m_dlg.missedCount(), sender.dropped());
    EXPECT_EQ(static_cast<std::uint64_t>(m_dlg.receivedCount()), sender.sent());
    // If the last records were dropped, the list ends with the row that counts them.
    EXPECT_TRUE(m_dlg.records()[m_dlg.records().size() - 1].message.startsWith("record 19999 ") ||
                m_dlg.records()[m_dlg.records().size() - 1].kind == CLogViewerDlg::kMissedKind);
}

TEST(LiveServer, StaleSocketDoesNotStopAStartButALiveOneDoes)
{
    const QString path = zel::ipc::socketFolder() + QStringLiteral("/stale");
    const int fd = zel::test::bindLocalSocket(path);
    ASSERT_GE(fd, 0);
    ::close(fd); // a file nobody listens on
    int received = 0;
    zel::ipc::LiveServer first([&](const zel::ipc::LiveRecord&) { ++received; });
    // Closing a bound local socket leaves its file behind, and binding to that path again would
    // fail. The server has to find that nobody listens there and take the path over.
    ASSERT_TRUE(first.listen(path));

    zel::ipc::LiveServer second([](const zel::ipc::LiveRecord&) {});
    // The path now has a live listener. The refused start must also leave the socket file alone,
    // or new senders could no longer reach the first server; the record sent below shows that they
    // can.
    EXPECT_FALSE(second.listen(path));
    EXPECT_TRUE(QFile::exists(path));
    zel::ipc::LiveSender sender(path);
    ASSERT_TRUE(sender.send(liveFrame('I', 1, "G", "a")));
    EXPECT_TRUE(waitUntil([&] { return received == 1; }));
}

TEST(LiveServer, ABurstIsHandledInSlicesAndWhollyAfterItsSenderLeaves)
{
    const QString path = zel::ipc::socketFolder() + QStringLiteral("/burst");
    std::vector<QByteArray> texts;
    zel::ipc::LiveServer server([&](const zel::ipc::LiveRecord& r) { texts.push_back(r.text); });
    ASSERT_TRUE(server.listen(path));

    // As much as the socket takes, written before the server runs at all,
    // and the sender gone: all of it is there to read in the first turn.
    const auto text = [](int i) { return QByteArray::number(i).rightJustified(6, '0') + QByteArray(100, 't'); };
    // Numbers padded to six digits make all frames the same size, so the bytes written divided by
    // this size give the number of whole frames.
    const QByteArray frame = liveFrame('I', 1, "G", text(0));
    QByteArray frames;
    for (int i = 0; i < 20000; ++i)
        frames += liveFrame('I', 1, "G", text(i));
    const int fd = zel::ipc::connectStream(path, true);
    ASSERT_GE(fd, 0);
    qsizetype at = 0;
    // Stops as soon as the socket is full, perhaps in the middle of a frame.
    for (ssize_t n; at < frames.size() && (n = ::write(fd, frames.constData() + at, frames.size() - at)) > 0;)
        at += n;
    ::close(fd);
    // The division leaves out a frame cut off at the end, which the server must not deliver
    // either.
    const size_t count = static_cast<size_t>(at / frame.size());
    // More than two slices' worth, so that there are turns between slices to observe.
    ASSERT_GT(count, 2u * zel::ipc::LiveServer::kSliceRecords);

    // A zero timer runs once per event-loop turn: it must get turns while
    // the burst is being handled.
    int turnsInside = 0;
    QTimer turn;
    // Counts only the turns that find the burst partly delivered.
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!texts.empty() && texts.size() < count)
            ++turnsInside;
    });
    turn.start(0);
    ASSERT_TRUE(waitUntil([&] { return texts.size() >= count; })) << texts.size() << " of " << count;
    // The wait ends at count or more; this catches a surplus.
    ASSERT_EQ(texts.size(), count);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(texts[i], text(static_cast<int>(i))) << i;
    EXPECT_GT(turnsInside, 0);
    // The sender left by itself, which does not count as a connection closed by the server.
    EXPECT_EQ(server.closedConnections(), 0u);
}

TEST(LiveServer, MoreThanItsReadBufferArrivesWholeAndInOrder)
{
    const QString path = zel::ipc::socketFolder() + QStringLiteral("/large");
    // Up to 199 fill characters vary the length, so frames do not line up with the read buffer and
    // some are split between two reads.
    const auto text = [](size_t i) {
        return QByteArray::number(static_cast<qulonglong>(i)) + ' ' + QByteArray(i % 200, 'm');
    };
    size_t received = 0;
    bool inOrder = true;
    zel::ipc::LiveServer server(
        [&](const zel::ipc::LiveRecord& r) { inOrder = inOrder && r.text == text(received++); });
    ASSERT_TRUE(server.listen(path));
    constexpr size_t kCount = 60000; // many times the read buffer and the socket's
    QByteArray frames;
    for (size_t i = 0; i < kCount; ++i)
        frames += liveFrame('I', 1, "G", text(i));
    ASSERT_GT(frames.size(), 8 * zel::ipc::LiveServer::kReadBufferSize);
    const int fd = zel::ipc::connectStream(path, false);
    ASSERT_GE(fd, 0);
    // A blocking writer: the server's buffer fills and empties many times.
    std::thread writer([&] {
        // Needs a thread of its own: send blocks whenever the socket is full, and the server reads
        // only in the main thread's event loop.
        for (qsizetype at = 0; at < frames.size();) {
            // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end
            // the test program.
            const ssize_t n =
                ::send(fd, frames.constData() + at, static_cast<size_t>(frames.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += n;
        }
        ::close(fd);
    });
    const bool all = waitUntil([&] { return received == kCount; }, 30000);
    // After a timeout the writer may still sit in send; closing the server's end makes that call
    // fail, so that join can return.
    if (!all)
        server.close(); // frees a writer still blocked
    // Joined before the ASSERT, which returns from the test on failure: destroying a thread that
    // is still joinable calls std::terminate. The writer also uses frames and fd by reference, so
    // it must end before they do.
    writer.join();
    ASSERT_TRUE(all) << received;
    EXPECT_TRUE(inOrder);
}
