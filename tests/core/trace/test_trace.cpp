// The log file's name and lines, the live record the viewer receives, and
// the clean-up of old day files, all from a fixed clock.

#include "core/trace/Trace.h"
#include "platform/ipc/LiveRecord.h"
#include "platform/ipc/SocketPaths.h"
#include "platform/registry/Profile.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QDir>
#include <QFile>

// Test
#include <gtest/gtest.h>

// System
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every expected stamp follows from this moment: the text 03/19/2004 14:05:06.789, the file name
// ZELLOG.03192004.log and weekday 5, a Friday, in the live record.
const QDateTime kNoon(QDate(2004, 3, 19), QTime(14, 5, 6, 789));

// A live viewer stand-in: a listening socket at the viewer's path.
class ViewerSocket
{
public:
    // Only binds and listens; accepting is left to records(). The kernel completes a connection to
    // a listening socket by itself, so the tracer can connect and write on the test's own thread
    // before anyone reads. A socket file left at the path would make the bind fail, hence the
    // unlink first.
    ViewerSocket()
    {
        const QByteArray path = QFile::encodeName(zel::ipc::logViewerSocketPath());
        ::unlink(path.constData());
        m_listen = zel::test::bindLocalSocket(QFile::decodeName(path));
        EXPECT_GE(m_listen, 0);
        EXPECT_EQ(::listen(m_listen, 4), 0);
    }
    ~ViewerSocket()
    {
        if (m_conn >= 0)
            ::close(m_conn);
        ::close(m_listen);
        ::unlink(QFile::encodeName(zel::ipc::logViewerSocketPath()).constData());
    }
    // The records received within a short wait.
    std::vector<QByteArray> records()
    {
        // The connection is accepted once and kept for later calls. If nobody has connected within
        // 200 ms the result is empty, which is how the mode tests show that nothing was sent.
        if (m_conn < 0) {
            pollfd p = {m_listen, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                return {};
            m_conn = ::accept(m_listen, nullptr, nullptr);
        }
        std::vector<QByteArray> out;
        for (;;) {
            // There is no end mark to wait for: 100 ms of silence, a closed peer or a read error
            // ends the collection.
            pollfd p = {m_conn, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = ::read(m_conn, buffer, sizeof buffer);
            if (n <= 0)
                break;
            // A stream socket doesn't keep record borders, so one read may bring several records
            // or part of one. The reader is a member so that its state lasts from one read, and
            // one call, to the next.
            for (QByteArray& r : m_reader.feed(QByteArray(buffer, n)))
                out.push_back(std::move(r));
        }
        return out;
    }

private:
    int m_listen = -1;
    int m_conn = -1;
    zel::ipc::LiveRecordReader m_reader;
};

// The tracer's mode, clock, secrets and open file are global to the process, so each test starts
// from a known set of them and closes its log before the temporary folder is removed. SetUp
// doesn't start a log; a test that needs the day file calls startLog() itself, after any change of
// mode or viewer it wants the start record to see.
class TraceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zel::test::TestEnvironment::freshRegistry();
        zel::profile::setApplication(QStringLiteral("VelmoraNet"), QStringLiteral("ZEL 2.3"));
        zel::trace::setClock([] { return kNoon; });
        zel::trace::setSecrets({});
        zel::trace::setLoggingMode(1);
        // The slash is needed: dayFile() appends the bare name to this, and the start record shows
        // the folder exactly as given.
        m_folder = m_dir.path() + QLatin1Char('/');
    }
    void TearDown() override
    {
        // A test may end in any mode. In mode 0 the closing record would be ignored and the file
        // would stay open.
        zel::trace::setLoggingMode(1);
        WriteTraceText('0', 0, "stop log", QString());
        // Points later tests' records away from this test's folder.
        zel::trace::setLoggingMode(0);
        zel::trace::setClock({});
    }
    // The text of a "start log" record is the folder in which the day file is opened, so this call
    // both chooses the file and writes its first line.
    void startLog() { WriteTraceText('0', 0, "start log", m_folder); }
    QString dayFile() const { return m_folder + QStringLiteral("ZELLOG.03192004.log"); }
    // Reads the file afresh on each call, so it sees what has been written so far while the log is
    // still open. A missing file gives an empty list. Splitting after the final CRLF leaves one
    // empty piece, which is removed; an empty file likewise ends as no lines.
    QStringList lines() const
    {
        QFile f(dayFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = f.readAll();
        EXPECT_TRUE(all.isEmpty() || all.endsWith("\r\n"));
        QStringList out = QString::fromUtf8(all).split(QStringLiteral("\r\n"));
        out.removeLast();
        return out;
    }

    zel::test::TempFolder m_dir;
    QString m_folder;
};

} // namespace

TEST_F(TraceTest, StartRecordNamesTheDayFileAndRemembersIt)
{
    startLog();
    EXPECT_EQ(zel::trace::logFileName(), dayFile());
    EXPECT_EQ(zel::profile::GetProfileString(QStringLiteral("Settings"), QStringLiteral("LastLogFile")), dayFile());
    ASSERT_EQ(lines().size(), 1);
    EXPECT_EQ(lines()[0], QStringLiteral("0 03/19/2004 14:05:06.789 0 [start log] ") + m_folder);
}

TEST_F(TraceTest, GoldenLines)
{
    startLog();
    WriteTrace('I', 0, "StartStop", "IEF403I ZEL STARTED %s", "Mar 19 2004 (Friday)");
    {
        // The number after the time is the nesting depth: 1 for the outer scope and its Log line,
        // 2 for the inner one. The inner scope writes no exit line but must still give its level
        // back, or the outer exit would show 2 instead of 1.
        ZELTrace scope("LoadGalleries", "ZEL_DB", "root=%d", 7);
        scope.Log('W', "%d of %d", 2, 3);
        {
            ZELTrace inner("Count", "ZEL_DB");
            inner.m_suppressExit = true;
        }
        // Has to be set while the scope is open, because the exit line is written when it is
        // destroyed.
        scope.m_returnText = QStringLiteral("TRUE");
    }
    // This call takes finished text, so the percent signs must come out unchanged and not be read
    // as formats.
    WriteTraceText('E', 0, "System", QStringLiteral("100% of %s in /tmp/%d"));
    const QStringList expected = {
        QStringLiteral("0 03/19/2004 14:05:06.789 0 [start log] ") + m_folder,
        QStringLiteral("I 03/19/2004 14:05:06.789 0 [StartStop] IEF403I ZEL STARTED Mar 19 2004 (Friday)"),
        QStringLiteral("> 03/19/2004 14:05:06.789 1 [ZEL_DB] Enter LoadGalleries (root=7)"),
        QStringLiteral("W 03/19/2004 14:05:06.789 1 [ZEL_DB] LoadGalleries: 2 of 3"),
        QStringLiteral("> 03/19/2004 14:05:06.789 2 [ZEL_DB] Enter Count"),
        QStringLiteral("< 03/19/2004 14:05:06.789 1 [ZEL_DB] Exit from LoadGalleries, returns TRUE"),
        QStringLiteral("E 03/19/2004 14:05:06.789 0 [System] 100% of %s in /tmp/%d"),
    };
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(zel::trace::level(), 0);
}

TEST_F(TraceTest, ScopeLogTurnsBadUtf8IntoReplacementCharacters)
{
    startLog();
    {
        ZELTrace scope("Scan", "G");
        scope.m_suppressExit = true;
        // The byte FF can't occur in UTF-8 and becomes U+FFFD, while the valid pair C3 A9 next to
        // it still decodes to é.
        scope.Log('I', "%s", "bad \xff byte, good \xc3\xa9");
    }
    ASSERT_EQ(lines().size(), 3);
    EXPECT_EQ(lines()[2], QStringLiteral("I 03/19/2004 14:05:06.789 1 [G] Scan: bad \uFFFD byte, good \u00e9"));
}

TEST_F(TraceTest, LongTextIsCutAt1024)
{
    startLog();
    // The limit applies to the message alone: of 2000 characters 1024 remain, and the prefix with
    // time and group comes on top.
    const std::string text(2000, 'x');
    WriteTrace('I', 0, "G", "%s", text.c_str());
    const QString prefix = QStringLiteral("I 03/19/2004 14:05:06.789 0 [G] ");
    ASSERT_EQ(lines().size(), 2);
    EXPECT_EQ(lines()[1], prefix + QString(1024, QLatin1Char('x')));
}

TEST_F(TraceTest, PasswordsAreMaskedInFileAndLiveRecord)
{
    zel::trace::setLoggingMode(2);
    // The viewer must be listening before the first record is written in mode 2, otherwise that
    // record is dropped.
    ViewerSocket viewer;
    startLog();
    zel::trace::setSecrets({QStringLiteral("s3cret!"), QStringLiteral("ftp-pw")});
    WriteTrace('I', 0, "VlServer", "login user=studio pwd=%s", "s3cret!");
    ZELTrace scope("Connect", "FTP_Uploader", "%s:%s", "studio", "ftp-pw");
    scope.m_suppressExit = true;
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 3);
    // The mask is eight stars whatever the length of the secret: seven characters here, six in the
    // next line. It covers plain lines as well as the arguments of a scope's enter line.
    EXPECT_TRUE(l[1].endsWith(QStringLiteral("login user=studio pwd=********")));
    EXPECT_TRUE(l[2].endsWith(QStringLiteral("Enter Connect (studio:********)")));
    for (const QByteArray& r : viewer.records()) {
        EXPECT_FALSE(r.contains("s3cret!"));
        EXPECT_FALSE(r.contains("ftp-pw"));
    }
}

TEST_F(TraceTest, LiveRecordLayout)
{
    zel::trace::setLoggingMode(2);
    ViewerSocket viewer;
    WriteTrace('I', 3, "FTP_Uploader", "%s", "hello");
    const std::string longText(2000, 'y');
    WriteTrace('E', 0, "G", "%s", longText.c_str());
    WriteTraceText('0', 0, "exit log", QString());
    const auto records = viewer.records();
    ASSERT_EQ(records.size(), 3u);

    const QByteArray& r = records[0];
    // The text starts at offset 36 and four NULs follow it, so "hello" gives 36 + 5 + 4 = 45
    // bytes.
    ASSERT_EQ(r.size(), 45); // 40 + n
    const auto decoded = zel::ipc::decodeLiveRecord(r);
    ASSERT_TRUE(decoded);
    // The fields are year, month, weekday, day, hour, minute, second and millisecond. The year
    // 2004 is 0x07D4, which is why the record begins with the bytes D4 07, followed by 03 00 for
    // March.
    EXPECT_EQ(decoded->time, (zel::ipc::LiveTime{2004, 3, 5, 19, 14, 5, 6, 789}));
    EXPECT_EQ(decoded->severity, 'I');
    EXPECT_EQ(decoded->level, 3u);
    // The group name is exactly 12 characters and fills its field, so a reader must stop at the
    // field's end and not look for a terminator. The shorter "G" below is padded with NULs.
    EXPECT_EQ(r.mid(24, 12), QByteArray("FTP_Uploader")); // no NUL within the field
    EXPECT_EQ(decoded->group, QByteArray("FTP_Uploader"));
    EXPECT_EQ(r.mid(36), QByteArray("hello\0\0\0\0", 9));
    // Little-endian on the wire whatever the machine.
    EXPECT_EQ(r.left(4), QByteArray("\xD4\x07\x03\x00", 4));

    // The 2000 characters are cut to 1024 here too, but five NULs follow instead of four: 36 +
    // 1024 + 5 = 1065.
    const QByteArray& cut = records[1];
    EXPECT_EQ(cut.size(), 1065);
    EXPECT_EQ(cut.mid(36, 1024), QByteArray(1024, 'y'));
    EXPECT_EQ(cut.mid(1060), QByteArray(5, '\0'));
    EXPECT_EQ(cut.mid(24, 12), QByteArray("G\0\0\0\0\0\0\0\0\0\0\0", 12));

    EXPECT_EQ(zel::ipc::decodeLiveRecord(records[2])->severity, '0');
    EXPECT_EQ(zel::ipc::decodeLiveRecord(records[2])->group, QByteArray("exit log"));
}

TEST_F(TraceTest, LoggingModesDecideWhatIsWritten)
{
    // Listening from the start, so that empty results below come from the mode and not from an
    // absent viewer.
    ViewerSocket viewer;
    // Mode 0: nothing at all, not even the start record.
    zel::trace::setLoggingMode(0);
    startLog();
    WriteTrace('I', 0, "G", "dropped");
    EXPECT_FALSE(QFile::exists(dayFile()));
    EXPECT_TRUE(zel::profile::GetProfileString(QStringLiteral("Settings"), QStringLiteral("LastLogFile")).isEmpty());
    EXPECT_TRUE(viewer.records().empty());

    // Mode 1: the file only.
    zel::trace::setLoggingMode(1);
    // The start record of mode 0 was ignored, so the log has to be started again: this line and
    // the next make two.
    startLog();
    WriteTrace('I', 0, "G", "file only");
    EXPECT_EQ(lines().size(), 2);
    EXPECT_TRUE(viewer.records().empty());

    // Mode 3 behaves as 2.
    zel::trace::setLoggingMode(3);
    WriteTrace('I', 0, "G", "both");
    EXPECT_EQ(lines().size(), 3);
    EXPECT_EQ(viewer.records().size(), 1u);
}

TEST_F(TraceTest, AbsentViewerCostsOnlyDroppedRecords)
{
    zel::trace::setLoggingMode(2);
    startLog();
    // The counter runs on for the whole process and the start record has already been dropped, so
    // only the difference counts. The file still holds all six lines.
    const auto before = zel::trace::droppedLiveRecords();
    for (int i = 0; i < 5; ++i)
        WriteTrace('I', 0, "G", "line %d", i);
    EXPECT_EQ(zel::trace::droppedLiveRecords() - before, 5u);
    EXPECT_EQ(lines().size(), 6);
}

// Without a fixed clock a line carries the local wall time, also in a zone
// far from UTC.
TEST_F(TraceTest, LinesCarryLocalTime)
{
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", "XYZ-5"); // five hours east of UTC, no summer time
    zel::trace::setClock({});
    startLog();
    const QDateTime before = QDateTime::currentDateTime();
    WriteTrace('I', 0, "G", "now");
    const QDateTime after = QDateTime::currentDateTime();
    const QString name = zel::trace::logFileName();
    // The name comes from the tracer because dayFile() is tied to the fixed date.
    QFile file(name);
    file.open(QIODevice::ReadOnly);
    const QString line = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).value(1);
    // The zone is restored before the checks, since a failed ASSERT leaves the test at once. A
    // null value means TZ was unset, which differs from set but empty.
    if (oldZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldZone);
    const QString date = before.toString(QStringLiteral("MMddyyyy"));
    EXPECT_TRUE(name.endsWith(QStringLiteral("ZELLOG.%1.log").arg(date))) << qPrintable(name);
    QFile::remove(name);
    // Skips the severity and a space, then takes the 23 characters of date and time, 10 + 1 + 12.
    const QDateTime stamp = QDateTime::fromString(line.mid(2, 23), QStringLiteral("MM/dd/yyyy HH:mm:ss.zzz"));
    ASSERT_TRUE(stamp.isValid()) << qPrintable(line);
    EXPECT_GE(stamp.addMSecs(1000), before) << qPrintable(line);
    EXPECT_LE(stamp, after.addMSecs(1000)) << qPrintable(line);
}

// The open descriptors of the process.
int openDescriptors()
{
    // Entries for sockets and pipes link to no real path and are listed only with QDir::System.
    // The figure is meant for comparing two calls.
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

TEST_F(TraceTest, FileKeptOpenFollowsModeAndStartAndCloses)
{
    const int before = openDescriptors();
    startLog();
    WriteTrace('I', 0, "G", "one");
    // A mode change reopens: a file removed meanwhile comes back whole.
    QFile::remove(dayFile());
    // Without the reopening, "two" would go to the removed file through the old descriptor and no
    // day file would be found. The new file holds just that line, as the start record and "one"
    // went with the old one.
    zel::trace::setLoggingMode(3);
    WriteTrace('I', 0, "G", "two");
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines()[0].endsWith(QStringLiteral("[G] two")));
    // A new start into another folder writes there from its first line.
    const QString first = dayFile();
    m_folder = m_dir.path() + QStringLiteral("/next/");
    QDir().mkpath(m_folder);
    startLog();
    WriteTrace('I', 0, "G", "three");
    EXPECT_EQ(lines().size(), 2);
    // Back to the first folder, to show that "three" and the second start record didn't reach the
    // old file.
    m_folder = QFileInfo(first).path() + QLatin1Char('/');
    EXPECT_EQ(lines().size(), 1);
    // The last record of a run leaves no descriptor behind.
    WriteTraceText('0', 0, "stop log", QString());
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(TraceTest, UnwritableFolderStopsFileLoggingWithOneMessage)
{
    std::vector<zel::ui::MessageBoxCall> boxes;
    zel::ui::setMessageBoxHandler([&](const zel::ui::MessageBoxCall& c) {
        boxes.push_back(c);
        return zel::ui::IDOK;
    });
    // The folder doesn't exist, so creating the file fails whatever rights the user has. The next
    // line must then pass without a second message.
    WriteTraceText('0', 0, "start log", m_folder + QStringLiteral("missing/"));
    WriteTrace('I', 0, "G", "after");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("ZEL Logfile not created!\r\n")));
    EXPECT_TRUE(boxes[0].text.endsWith(QStringLiteral("\r\nLogging will be disabled.")));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
    EXPECT_TRUE(zel::trace::logFileName().isEmpty());
    // The first handler refers to the local vector, so it is replaced before that vector goes
    // away.
    zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall&) { return zel::ui::IDCANCEL; });
}

TEST(DeleteOldLogs, RemovesDayFilesOfTheGivenAge)
{
    zel::test::TempFolder dir;
    // Age comes from the date in the name, as all these files were created just now. The upper or
    // lower case of the name doesn't matter; a seven-digit date, month 13 with day 40, or another
    // extension keeps a file out.
    const QStringList names = {"ZELLOG.12312003.log", "zellog.12302003.log", "ZELLOG.01012004.log",
                               "ZELLOG.01022004.log", "ZELLOG.1231203.log",  "other.log",
                               "ZELLOG.12312003.txt", "ZELLOG.13402003.log"};
    for (const QString& n : names) {
        QFile f(dir.file(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir().mkdir(dir.file(QStringLiteral("ZELLOG.11302003.log")));
    // From 1 January to 1 March 2004 is 31 + 29 = 60 days, the leap day included, so the file of 1
    // January lies exactly on the limit and is deleted.
    zel::trace::setClock([] { return QDateTime(QDate(2004, 3, 1), QTime(12, 0)); });
    DeleteOldLogs(dir.path(), 60);
    zel::trace::setClock({});
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    left.sort();
    // 61, 62 and 60 days old go; 59 days, other names and folders stay.
    EXPECT_EQ(left.join(QLatin1Char(' ')).toStdString(), QStringList({"ZELLOG.01022004.log", "ZELLOG.11302003.log", "ZELLOG.12312003.txt",
                                 "ZELLOG.1231203.log", "ZELLOG.13402003.log", "other.log"})
                                                             .join(QLatin1Char(' '))
                                                             .toStdString());
}
