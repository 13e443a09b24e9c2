// The FTP thread against the FTP test server: its commands, the jobs it
// reports, the faults of the server, stops during and between files, and
// what reaches the log.

#include "core/settings/Settings.h"
#include "core/trace/Trace.h"
#include "service/upload/FTPUploader.h"
#include "tests/platform/ftp/FtpServer.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

// System
#include <map>
#include <mutex>

// Test
#include <gtest/gtest.h>

namespace {

// One message as the receiver got it. hasJob tells a job that came with the message from the
// default one that stands here when none did, as with WM_FTP_UPLOAD_STOPPED.
struct Posted
{
    int message = 0;
    FTPUploadJob job;
    bool hasJob = false;
};

// Takes the place of the window that the uploader reports to. Messages arrive as Qt events, which
// are delivered in the receiver's own thread, so posts grows only while a test runs the event
// loop. It therefore needs no lock and stands still between two waits.
class Recorder : public QObject
{
public:
    QList<Posted> posts;

    bool event(QEvent* e) override
    {
        if (e->type() != zel::ui::WindowMessageEvent::eventType())
            return QObject::event(e);
        auto* m = static_cast<zel::ui::WindowMessageEvent*>(e);
        Posted p;
        p.message = m->message();
        // Null when the message carries no job; it is recorded all the same, with hasJob left
        // false.
        if (auto job = m->takeRecord<FTPUploadJob>()) {
            p.job = *job;
            p.hasJob = true;
        }
        posts.append(p);
        return true;
    }
    int count(int message) const
    {
        return static_cast<int>(
            std::count_if(posts.begin(), posts.end(), [&](const Posted& p) { return p.message == message; }));
    }
    // Copies of the finished jobs in the order their messages came. Tests use the index as the
    // place in the queue, so the order matters.
    QList<FTPUploadJob> ended() const
    {
        QList<FTPUploadJob> out;
        for (const Posted& p : posts)
            if (p.message == WM_FTP_UPLOAD_ENDED)
                out.append(p.job);
        return out;
    }
    // Delivers posted events until `n` messages of the kind arrived or 20 s passed.
    bool waitFor(int message, int n)
    {
        QElapsedTimer clock;
        clock.start();
        // `n` is a total since posts was last cleared, not a number of new messages: after one
        // ended job, the next one is awaited with n = 2.
        while (count(message) < n && clock.elapsed() < 20000) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        return count(message) >= n;
    }
    // For showing that nothing more comes, which cannot be waited for by a count. It always runs
    // the full 50 rounds of 4 ms, at least 200 ms, so a message later than that would go unseen.
    void settle()
    {
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(4);
        }
    }
};

class FtpUploaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isRunning());
        // The files are bytes that stand in for photos.
        uploader.SetImageCheck([](const QString&) { return true; });
        AppSettings& s = zel::appSettings();
        s.VelmoraUSER = "zel";
        s.VelmoraPassword = "secret";
        s.Inet.Inet_FTP_host = "127.0.0.1";
        s.Inet.Inet_FTP_user = "zel";
        s.Inet.Inet_FTP_pwd = "secret";
        s.Inet.Inet_FTP_dir = "zoziroz";
        s.Inet.Inet_FTP_timeout = 5;
        s.Inet.Inet_FTP_passive_mode = true;
        // Has to follow the assignments above; the log test calls it again after each change of a
        // password.
        zel::settings::protectPasswords(s);
    }

    // Writes in blocks of 64 kB with a shorter last one: 250000 bytes are three blocks of 65536
    // and one of 53392. `left` then drops below zero, which ends the loop. The file is closed when
    // the function returns, so the uploader finds it whole.
    QString makeFile(const QString& name, qint64 size)
    {
        QFile f(folder.file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'z');
        for (qint64 left = size; left > 0; left -= block.size())
            f.write(block.constData(), std::min<qint64>(left, block.size()));
        return f.fileName();
    }
    // The tag goes into the remote name, and 0 means the image is not synchronised. `id` serves as
    // image ID and row alike, so a test can tell from Row which job came back.
    FTPUploadJob job(const QString& path, int tag, int id = 1)
    {
        FTPUploadJob j;
        j.GalleryID = 3;
        j.ImageID = id;
        j.LocalPath = path;
        j.Tag = tag;
        j.Row = id;
        return j;
    }
    // Starts the thread, initialises the library and connects.
    int start(bool init = true)
    {
        uploader.Start();
        // INIT is queued ahead of CONNECT and so is performed first; a start without it ends in
        // error -1.
        if (init)
            uploader.PostCommand(CFTPUploader::CMD_FTP_INIT);
        return connect();
    }
    // Returns 0 when connected, a positive code when the attempt failed, and -1 when the library
    // was not initialised; the text goes to `error`. The wait is tied to the sequence number of
    // this very CONNECT, so the result of an earlier one cannot be taken for it.
    int connect()
    {
        const auto sequence = uploader.PostConnect();
        EXPECT_TRUE(uploader.WaitForConnect(sequence, 20000));
        return uploader.GetLastFtpError(error);
    }
    // A missing file gives a marker of 9 bytes and not an empty array, so it can't be mistaken for
    // an empty file, and the size checks fail on it.
    QByteArray stored(const QString& name)
    {
        QFile f(server.folder() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    void brokenTransfer(const char* fault);

    zel::test::FtpServer server;
    zel::test::TempFolder folder;
    Recorder receiver;
    // Declared after the server and the receiver because it is built from both. Members are
    // destroyed in reverse order, so the uploader goes first and its receiver is still there while
    // it does.
    CFTPUploader uploader{&receiver, server.port()};
    QString error;
};

TEST_F(FtpUploaderTest, UploadsOneFileInEitherModeAndReportsIt)
{
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        // Set before the connect of the round; the same thread then serves both modes.
        zel::appSettings().Inet.Inet_FTP_passive_mode = passive;
        receiver.posts.clear();
        if (!uploader.IsRunning())
            uploader.Start();
        uploader.PostCommand(CFTPUploader::CMD_FTP_INIT);
        ASSERT_EQ(connect(), 0) << error.toStdString();
        const QString path = makeFile(passive ? "pass.jpg" : "act.jpg", 250000);
        uploader.AppendJob(job(path, passive ? 77 : 78));
        ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_ENDED, 1));
        // The announcement has to come before any progress or end message.
        ASSERT_EQ(receiver.posts.first().message, WM_FTP_NOW_UPLOADING);
        // job() leaves the size unset, so the value was filled in by the uploader from the file.
        EXPECT_EQ(receiver.posts.first().job.Size, 250000);
        const FTPUploadJob ended = receiver.ended().first();
        EXPECT_EQ(ended.ErrorCode, 0) << ended.ErrorText.toStdString();
        EXPECT_EQ(ended.Stats.bytes, 250000);
        EXPECT_EQ(ended.GalleryID, 3);
        EXPECT_EQ(ended.Row, 1);
        EXPECT_GT(ended.StartTime, 0);
        EXPECT_EQ(stored(passive ? "pass_ZELTAG_77.jpg" : "act_ZELTAG_78.jpg").size(), 250000);
        // Without this the second round's connect would keep the open connection, as a second
        // connect makes no new login, and the active mode would not be tried from the start.
        uploader.PostCommand(CFTPUploader::CMD_FTP_DISCONNECT);
    }
}

TEST_F(FtpUploaderTest, ThreeFilesGoOverOneLoginAndASecondConnectAddsNone)
{
    ASSERT_EQ(start(), 0);
    // Connecting while connected must succeed and leave the login as it is; the count of one below
    // depends on it.
    ASSERT_EQ(connect(), 0);
    for (int i = 1; i <= 3; ++i)
        uploader.AppendJob(job(makeFile(QString("f%1.jpg").arg(i), 5000 * i), i, i));
    ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_ENDED, 3));
    for (const FTPUploadJob& j : receiver.ended())
        EXPECT_EQ(j.ErrorCode, 0);
    EXPECT_EQ(server.logins(), 1);
    EXPECT_EQ(server.stored(), 3);
    EXPECT_EQ(uploader.QueuedJobs(), 0);
}

TEST_F(FtpUploaderTest, AFileThatIsNoWholeImageOrHasNoTagIsNotSentAndTheQueueGoesOn)
{
    // Brings back the real check in place of the one from SetUp that passes everything.
    uploader.SetImageCheck(CFTPUploader::IsWholeImage);
    ASSERT_EQ(start(), 0);
    QFile photo(folder.file("photo.jpg"));
    ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
    photo.write(zel::test::cameraJpeg(320, 240));
    photo.close();
    // Three jobs, of which one may go: bytes that are no picture, a good photo with tag 0, and the
    // same photo with tag 3. Using one photo twice leaves the tag as the only difference between
    // the last two.
    uploader.AppendJob(job(makeFile("bytes.jpg", 3000), 1, 1));
    uploader.AppendJob(job(photo.fileName(), 0, 2));
    uploader.AppendJob(job(photo.fileName(), 3, 3));
    ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_ENDED, 3));
    const QList<FTPUploadJob> ended = receiver.ended();
    EXPECT_EQ(ended[0].ErrorCode, kFtpNotWholeImage);
    EXPECT_EQ(ended[1].ErrorCode, kFtpNotSynchronised);
    EXPECT_EQ(ended[2].ErrorCode, 0);
    // Only the whole, tagged photo was announced and stored, over the one login.
    EXPECT_EQ(receiver.count(WM_FTP_NOW_UPLOADING), 1);
    EXPECT_EQ(server.stored(), 1);
    EXPECT_EQ(server.logins(), 1);
    EXPECT_EQ(QDir(server.folder()).entryList(QDir::Files), QStringList{"photo_ZELTAG_3.jpg"});
}

// The files' checks as the uploader asks them, from any thread: how often
// each file was judged, and the names in the order asked.
struct CheckLog
{
    // The check can run outside the test's thread while the test polls asked(), so both take the
    // lock. Tests read `times` and `order` directly only when the checks they look for have been
    // made.
    std::mutex lock;
    std::map<QString, int> times;
    QStringList order;
    void add(const QString& path)
    {
        std::lock_guard guard(lock);
        const QString name = QFileInfo(path).fileName();
        ++times[name];
        order << name;
    }
    bool asked(const QString& name)
    {
        std::lock_guard guard(lock);
        // count() and not times[name], which would add an entry for a file never checked.
        return times.count(name) > 0;
    }
};

// Delivers posted events until `done` holds or 20 s passed.
template <typename Done>
bool waitUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return done();
}

TEST_F(FtpUploaderTest, TheNextFilesCheckRunsWhileTheCurrentFileIsSent)
{
    CheckLog checks;
    uploader.SetImageCheck([&](const QString& path) {
        checks.add(path);
        return true;
    });
    // The first file takes minutes at this pace: it is still on the wire
    // when the second one's check must have run.
    server.setFault("slow", 20000);
    ASSERT_EQ(start(), 0);
    uploader.AppendJob(job(makeFile("going.jpg", 2000000), 1, 1));
    uploader.AppendJob(job(makeFile("next.jpg", 10), 2, 2));
    // The first progress message shows that the put of going.jpg is under way.
    ASSERT_TRUE(receiver.waitFor(WM_FTP_PROGRESS, 1));
    EXPECT_TRUE(waitUntil([&] { return checks.asked("next.jpg"); })) << "the next file waits for the current put";
    // With the first file still unfinished, the check of next.jpg must have overlapped its put.
    EXPECT_EQ(receiver.count(WM_FTP_UPLOAD_ENDED), 0);
    EXPECT_EQ(checks.order, (QStringList{"going.jpg", "next.jpg"}));

    // A stop still ends the put under way and sends nothing more.
    uploader.RequestStop();
    ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_ENDED, 1));
    receiver.settle();
    EXPECT_EQ(receiver.ended().first().ErrorCode, kFtpAborted);
    // Only the aborted file is reported. The second, though already checked, vanishes from the
    // queue with neither an announcement nor an end.
    EXPECT_EQ(receiver.count(WM_FTP_UPLOAD_ENDED), 1);
    EXPECT_EQ(receiver.count(WM_FTP_NOW_UPLOADING), 1);
    EXPECT_EQ(uploader.QueuedJobs(), 0);
}

// Wherever a file that fails its check stands in the queue, it is refused
// under its own name and row, each file is checked once, and the others go.
TEST_F(FtpUploaderTest, AFileFailingItsCheckAheadIsNamedAndTheOthersGo)
{
    const QStringList names = {"n1.jpg", "n2.jpg", "n3.jpg", "n4.jpg"};
    // Each entry lists the places in the queue whose files fail: none, the first, the second, the
    // last, two neighbours, and all four.
    const std::vector<std::vector<int>> failing = {{}, {0}, {1}, {3}, {1, 2}, {0, 1, 2, 3}};
    // A running total, because the server's count is not reset between rounds: 4, 7, 10, 13, 15
    // and again 15.
    int sent = 0;
    for (const std::vector<int>& bad : failing) {
        QStringList badNames;
        for (int i : bad)
            badNames << names[i];
        SCOPED_TRACE(badNames.join(',').toStdString());
        CheckLog checks;
        // The check refers to this round's own log and names, so a new one is set each round
        // before any job is queued.
        uploader.SetImageCheck([&](const QString& path) {
            checks.add(path);
            return !badNames.contains(QFileInfo(path).fileName());
        });
        // Makes the message counts those of this round alone, unlike the server's count.
        receiver.posts.clear();
        // True in the first round only if all goes well: a refused file must not cost the
        // connection, which the single login at the end confirms.
        if (!uploader.IsRunning()) {
            ASSERT_EQ(start(), 0);
        }
        for (int i = 0; i < names.size(); ++i)
            uploader.AppendJob(job(makeFile(names[i], 40000 + i), 10 + i, i + 1));
        ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_ENDED, names.size()));
        receiver.settle();
        const QList<FTPUploadJob> ended = receiver.ended();
        ASSERT_EQ(ended.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names[i].toStdString());
            EXPECT_EQ(QFileInfo(ended[i].LocalPath).fileName(), names[i]);
            EXPECT_EQ(ended[i].Row, i + 1);
            EXPECT_EQ(ended[i].ErrorCode, badNames.contains(names[i]) ? kFtpNotWholeImage : 0);
            // One check in total, whether it ran ahead or in the file's turn; the result found
            // ahead is used and not asked for again.
            EXPECT_EQ(checks.times[names[i]], 1);
        }
        sent += names.size() - badNames.size();
        EXPECT_EQ(receiver.count(WM_FTP_NOW_UPLOADING), names.size() - badNames.size());
        EXPECT_EQ(server.stored(), sent);
        EXPECT_EQ(uploader.QueuedJobs(), 0);
    }
    EXPECT_EQ(server.logins(), 1);
}

// The next file is checked ahead; cut after its check (while the one before
// it went), it is judged again and refused.
TEST_F(FtpUploaderTest, AFileChangedAfterItsCheckIsCheckedAgain)
{
    CheckLog checks;
    uploader.SetImageCheck([&](const QString& path) {
        checks.add(path);
        // later.jpg passes only at its full 5000 bytes, so its first check succeeds and one made
        // after the cut fails. Other files always pass.
        return QFileInfo(path).fileName() != "later.jpg" || QFileInfo(path).size() == 5000;
    });
    server.setFault("slow", 100000);
    ASSERT_EQ(start(), 0);
    uploader.AppendJob(job(makeFile("before.jpg", 400000), 1, 1));
    const QString later = makeFile("later.jpg", 5000);
    uploader.AppendJob(job(later, 2, 2));
    ASSERT_TRUE(waitUntil([&] { return checks.asked("later.jpg"); }));
    // Guards the order the test needs: later.jpg is cut after its early check but while before.jpg
    // is still going. Had the first file ended already, the cut could come too late to matter.
    ASSERT_EQ(receiver.count(WM_FTP_UPLOAD_ENDED), 0) << "checked ahead of its turn";
    QFile cut(later);
    ASSERT_TRUE(cut.resize(2500));
    ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_ENDED, 2));
    const QList<FTPUploadJob> ended = receiver.ended();
    EXPECT_EQ(ended[0].ErrorCode, 0);
    EXPECT_EQ(ended[1].ErrorCode, kFtpNotWholeImage);
    EXPECT_EQ(QFileInfo(ended[1].LocalPath).fileName(), "later.jpg");
    // Once ahead at 5000 bytes and once more in its turn at 2500.
    EXPECT_EQ(checks.times["later.jpg"], 2);
    EXPECT_EQ(server.stored(), 1);
}

TEST_F(FtpUploaderTest, RefusedConnectLeavesTheErrorAndNoConnection)
{
    struct Case
    {
        const char* fault;
        const char* reply;
    };
    // The first fault refuses the login itself, the second the change of directory after it. Both
    // must leave no usable connection.
    for (const Case& k : {Case{"login", "530"}, Case{"cwd", "550"}}) {
        SCOPED_TRACE(k.fault);
        server.setFault(k.fault);
        if (!uploader.IsRunning()) {
            uploader.Start();
            uploader.PostCommand(CFTPUploader::CMD_FTP_INIT);
        }
        // A positive code belongs to the failed attempt. It is read before a job is appended,
        // because the job then replaces it with -1 and "No Connect".
        EXPECT_GT(connect(), 0);
        EXPECT_TRUE(error.contains(k.reply)) << error.toStdString();
        receiver.posts.clear();
        uploader.AppendJob(job(makeFile("x.jpg", 10), 1));
        // Nothing may be reported for a job without a connection, so there is no message to wait
        // for.
        receiver.settle();
        EXPECT_TRUE(receiver.posts.isEmpty());
        EXPECT_EQ(uploader.GetLastFtpError(error), -1);
        EXPECT_EQ(error, "No Connect");
    }
}

// A data connection dropped or a full disk: the job fails, the rest of the
// queue and its commands are dropped, and the connection is gone.
void FtpUploaderTest::brokenTransfer(const char* fault)
{
    // Connected before the fault is set, so it strikes in the transfer and not in the login.
    ASSERT_EQ(start(), 0);
    server.setFault(fault, 50000);
    QStringList files;
    for (int i = 1; i <= 3; ++i)
        files << makeFile(QString("b%1.jpg").arg(i), 2000000);
    // Queued together, before the first put can fail.
    for (int i = 1; i <= 3; ++i)
        uploader.AppendJob(job(files[i - 1], i, i));
    ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_ENDED, 1));
    receiver.settle();
    // Three jobs were queued but one end is reported: the two behind the failed one go without a
    // message.
    ASSERT_EQ(receiver.count(WM_FTP_UPLOAD_ENDED), 1);
    EXPECT_GT(receiver.ended().first().ErrorCode, 0);
    EXPECT_FALSE(receiver.ended().first().ErrorText.isEmpty());
    // A failure is not a stop: the receiver learns of it from the ended job alone.
    EXPECT_EQ(receiver.count(WM_FTP_UPLOAD_STOPPED), 0);
    EXPECT_EQ(uploader.QueuedJobs(), 0);
    // Without a connection a job is neither taken nor reported.
    uploader.AppendJob(job(makeFile("late.jpg", 10), 9));
    receiver.settle();
    EXPECT_EQ(receiver.count(WM_FTP_NOW_UPLOADING), 1);
    EXPECT_EQ(uploader.GetLastFtpError(error), -1);
    EXPECT_EQ(error, "No Connect");
    // The late job stays in the queue, unlike the ones dropped when the transfer broke.
    EXPECT_EQ(uploader.QueuedJobs(), 1);
}

TEST_F(FtpUploaderTest, DroppedDataConnectionFailsTheJob)
{
    brokenTransfer("drop");
}

TEST_F(FtpUploaderTest, FullDiskFailsTheJob)
{
    brokenTransfer("full");
}

TEST_F(FtpUploaderTest, StopDuringAPutAbortsItWithoutAStoppedMessage)
{
    server.setFault("slow", 20000);
    ASSERT_EQ(start(), 0);
    uploader.AppendJob(job(makeFile("slow.jpg", 2000000), 1, 1));
    uploader.AppendJob(job(makeFile("next.jpg", 10), 2, 2));
    // Makes sure the stop meets a running put. Before or after one it would be the case of the
    // next test, which ends in a stopped message.
    ASSERT_TRUE(receiver.waitFor(WM_FTP_PROGRESS, 1));
    uploader.RequestStop();
    ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_ENDED, 1));
    receiver.settle();
    EXPECT_EQ(receiver.ended().first().ErrorCode, kFtpAborted);
    EXPECT_EQ(receiver.count(WM_FTP_UPLOAD_ENDED), 1);
    EXPECT_EQ(receiver.count(WM_FTP_UPLOAD_STOPPED), 0);
    // The abort uses up the request, so it can't stop a later job as well.
    EXPECT_FALSE(uploader.IsStopWanted());
    EXPECT_EQ(uploader.QueuedJobs(), 0);
}

TEST_F(FtpUploaderTest, StopBetweenFilesDropsTheQueueWithAStoppedMessage)
{
    ASSERT_EQ(start(), 0);
    uploader.AppendJob(job(makeFile("a.jpg", 100), 1, 1));
    ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_ENDED, 1));
    // Asked while the thread has nothing to send, so the request stays pending until the next job
    // is taken.
    uploader.RequestStop();
    uploader.AppendJob(job(makeFile("b.jpg", 100), 2, 2));
    uploader.AppendJob(job(makeFile("c.jpg", 100), 3, 3));
    // Taking b.jpg finds the request: that job and c.jpg behind it are dropped, and a single
    // message without a job tells of it.
    ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_STOPPED, 1));
    receiver.settle();
    EXPECT_EQ(receiver.count(WM_FTP_NOW_UPLOADING), 1); // the taken job is not reported
    EXPECT_EQ(receiver.count(WM_FTP_UPLOAD_ENDED), 1);
    EXPECT_EQ(receiver.count(WM_FTP_UPLOAD_STOPPED), 1);
    EXPECT_FALSE(receiver.posts.last().hasJob);
    EXPECT_FALSE(uploader.IsStopWanted());

    // A stop asked after the last file must not reach the next run.
    uploader.RequestStop();
    // No job follows to use up the request, so it has to be withdrawn by hand, or d.jpg would be
    // dropped like b.jpg.
    uploader.ClearStopWanted();
    ASSERT_EQ(connect(), 0);
    uploader.AppendJob(job(makeFile("d.jpg", 100), 4, 4));
    // Two in all: a.jpg from before the stop and now d.jpg.
    ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_ENDED, 2));
    EXPECT_EQ(receiver.ended().last().ErrorCode, 0);
}

TEST_F(FtpUploaderTest, BlankUserOrPasswordLogsInWithTheAccountsAndNoPasswordIsLogged)
{
    zel::test::TempFolder logs;
    zel::trace::setLoggingMode(1);
    WriteTraceText('0', 0, "start log", logs.path() + '/');
    AppSettings& s = zel::appSettings();
    // Blanks alone count as no user, just as the empty password counts as none.
    s.Inet.Inet_FTP_user = "   ";
    s.Inet.Inet_FTP_pwd = "";
    zel::settings::protectPasswords(s);
    EXPECT_EQ(start(), 0) << error.toStdString();
    uploader.PostCommand(CFTPUploader::CMD_FTP_DISCONNECT);

    // The FTP password with blanks around it: logged in trimmed, and the
    // trimmed form never reaches the log either.
    s.VelmoraPassword = "other";
    s.Inet.Inet_FTP_user = "zel";
    // The account's password is now a wrong one, so this login can succeed only with the FTP
    // password, and only once its blanks are trimmed off.
    s.Inet.Inet_FTP_pwd = "  secret ";
    zel::settings::protectPasswords(s);
    EXPECT_EQ(connect(), 0) << error.toStdString();
    uploader.PostCommand(CFTPUploader::CMD_FTP_DISCONNECT);
    s.Inet.Inet_FTP_pwd = " secret";
    zel::settings::protectPasswords(s);
    // A refused login, so that the line written on failure is in the log as well and can be
    // searched for the password.
    server.setFault("login");
    EXPECT_GT(connect(), 0);
    std::uint32_t code = 0;
    // Ends the thread before the log is read, so its last lines are in the file and none are added
    // during the reading.
    uploader.Stop(code, CThread::INFINITE);

    QFile file(zel::trace::logFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    WriteTraceText('0', 0, "stop log", QString());
    zel::trace::setLoggingMode(0);
    EXPECT_TRUE(log.contains("user/pwd=[zel/********]")) << log.constData();
    EXPECT_TRUE(log.contains("FtpLogin(zel/********) failed"));
    EXPECT_TRUE(log.contains("Already disconnected") || log.contains("FTPDisconnect"));
    // Finds the password with or without blanks around it, as the bare word is part of each form.
    EXPECT_FALSE(log.contains("secret"));
    // The two good logins; the refused third is not counted.
    EXPECT_EQ(server.logins(), 2);
}

TEST_F(FtpUploaderTest, WithoutInitNothingConnects)
{
    // The thread runs and performs the CONNECT, but without INIT it never gets as far as the
    // server.
    EXPECT_EQ(start(false), -1);
    EXPECT_EQ(error, "FTP not inintialized");
    uploader.AppendJob(job(makeFile("x.jpg", 10), 1));
    receiver.settle();
    EXPECT_TRUE(receiver.posts.isEmpty());
    // The job does not change the reason: it is still the missing initialisation and not "No
    // Connect".
    EXPECT_EQ(uploader.GetLastFtpError(error), -1);
    EXPECT_EQ(error, "FTP not inintialized");
    EXPECT_EQ(server.logins(), 0);
}

TEST_F(FtpUploaderTest, ASilentServerEndsTheConnectWithinTheTimeOut)
{
    ASSERT_EQ(start(), 0);
    // The connection must go first, or the next connect would find it open and never meet the
    // silent server.
    uploader.PostCommand(CFTPUploader::CMD_FTP_DISCONNECT);
    server.setFault("silent");
    zel::appSettings().Inet.Inet_FTP_timeout = 1;
    // The earlier CONNECT left the status performed: the wait must be for
    // this one, not return at once on the old result.
    const auto sequence = uploader.PostConnect();
    // The server does not answer, so nothing can be finished after 100 ms; true here would mean
    // the old CONNECT was taken for this one.
    EXPECT_FALSE(uploader.WaitForConnect(sequence, 100));
    // The second wait is for the same CONNECT, which must have given up by itself before these 11
    // seconds are over.
    EXPECT_TRUE(uploader.WaitForConnect(sequence, 11000));
    EXPECT_GT(uploader.GetLastFtpError(error), 0);
}

TEST_F(FtpUploaderTest, RemoteNamesKeepTheFilesTitleAndExtension)
{
    ASSERT_EQ(start(), 0);
    struct Case
    {
        const char* local;
        const char* remote;
    };
    // The tag goes before the last dot: two.dots.jpg with tag 5 becomes two.dots_ZELTAG_5.jpg. A
    // name without an extension still gets the dot at its end. The last pair is Ümläut.jpg written
    // as UTF-8 bytes, which must come out the same on the server's disk.
    const Case cases[] = {{"noext", "noext_ZELTAG_5."},
                          {"two.dots.jpg", "two.dots_ZELTAG_5.jpg"},
                          {"a blank.jpg", "a blank_ZELTAG_5.jpg"},
                          {"hash#.jpg", "hash#_ZELTAG_5.jpg"},
                          {"\xc3\x9cml\xc3\xa4ut.jpg", "\xc3\x9cml\xc3\xa4ut_ZELTAG_5.jpg"}};
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.local);
        uploader.AppendJob(job(makeFile(QString::fromUtf8(k.local), 300), 5, ++n));
        // `n` is the job's row and also the total of ended jobs so far, so each round waits for
        // its own file.
        ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_ENDED, n));
        EXPECT_EQ(receiver.ended().last().ErrorCode, 0) << receiver.ended().last().ErrorText.toStdString();
        EXPECT_EQ(stored(QString::fromUtf8(k.remote)).size(), 300);
    }
    // A line break in the name never reaches the command stream.
    const QString cr = makeFile("cr\rDELE x.jpg", 300);
    uploader.AppendJob(job(cr, 5, ++n));
    ASSERT_TRUE(receiver.waitFor(WM_FTP_UPLOAD_ENDED, n));
    const FTPUploadJob ended = receiver.ended().last();
    EXPECT_NE(ended.ErrorCode, 0);
    EXPECT_TRUE(ended.ErrorText.contains(cr));
    // Six jobs have ended and five files are stored: the name with the line break was refused
    // before anything was sent under it, and the error text names the local file.
    EXPECT_EQ(server.stored(), n - 1);
}

} // namespace
