// The synchronisation uploader thread against the service emulator, with a
// receiver that records what the thread posts.

#include "service/client/VelmoraServer.h"
#include "service/sync/SyncUploader.h"
#include "tests/service/ServiceEmulator.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMap>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QThread>

// Test
#include <gtest/gtest.h>

// System
#include <condition_variable>
#include <mutex>
#include <thread>

using zel::test::ServiceEmulator;
using ThumbnailRenditions = CVelmoraServer::ThumbnailRenditions;

namespace {

const QString kUpload = "/_vti_bin/upload2basket.dll";

// One delivered message as the tests compare it. For a message that came without a job, record
// keeps its default values.
struct Posted
{
    int message = 0;
    quintptr wParam = 0;
    bool abandoned = false;
    SyncUploadResult record;
};

// Lives on the test's thread, so messages the uploader posts from its own thread reach event()
// only while this thread processes events. That is why posts needs no lock, and why nothing is
// recorded between calls to waitFor() or settle().
class Recorder : public QObject
{
public:
    QList<Posted> posts;

    bool event(QEvent* e) override
    {
        // Other Qt events sent to the object keep their normal handling and never count as posts.
        if (e->type() != zel::ui::WindowMessageEvent::eventType())
            return QObject::event(e);
        auto* m = static_cast<zel::ui::WindowMessageEvent*>(e);
        // The abandoned flag is read at delivery, not at posting, so a message queued before
        // Kill() can still show up as abandoned.
        Posted p{m->message(), m->wParam(), m->isAbandoned(), {}};
        // The result is copied into p because the job taken from the event lasts no longer than
        // this if statement.
        if (auto job = m->takeRecord<SyncJob>())
            p.record = SyncUploadResult(*job);
        posts.append(p);
        return true;
    }

    // Delivers posted events until `count` arrived or 10 s passed.
    bool waitFor(int count)
    {
        QElapsedTimer clock;
        clock.start();
        // One processEvents() call may deliver several messages, so posts can end up larger than
        // count. Tests that need an exact number call settle() and then compare the size.
        while (posts.size() < count && clock.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        return posts.size() >= count;
    }
    // Delivers what is posted in a short while, to show nothing more comes.
    void settle()
    {
        // 25 rounds of 4 ms give a late message about 100 ms to appear.
        for (int i = 0; i < 25; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(4);
        }
    }
};

// Runs a real uploader and server client against the emulator. Each test creates its own uploader,
// which is destroyed before the fixture's receiver and server that it points to.
class SyncUploaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emulator.isRunning());
        VelmoraSettings s;
        s.user = "studio";
        s.password = "secret";
        s.shopperId = "C7001";
        s.silentDelay = 1;
        server.SetSettings(s);
        server.SetBaseUrl(emulator.host());
        // The fixed bytes stand in for a rendition, so the image files need not hold a real
        // picture; one byte each is enough.
        server.SetThumbnailMaker([](const QString&, QSize, int) { return QByteArray("JPEG"); });
        // The gallery id must match ServerGalleryID in job(), as the uploads are addressed to it.
        emulator.set({{"galleries", QJsonObject{{"42", QJsonObject{{"name", "G"}}}}}});
        for (int i = 0; i < 4; ++i) {
            QFile f(folder.file(QString("img%1.jpg").arg(i)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
    }

    // A job for one of the files SetUp() wrote, so i must lie in 0..3. ImageID equals i, which
    // lets a test tell from a post which job it answers.
    SyncJob job(int i)
    {
        SyncJob j;
        j.GalleryID = 1;
        j.ImageID = i;
        j.ServerGalleryID = 42;
        j.FullPath = folder.file(QString("img%1.jpg").arg(i));
        return j;
    }
    int uploads() { return emulator.requestsTo(kUpload).size(); }

    ServiceEmulator emulator;
    zel::test::TempFolder folder;
    CVelmoraServer server;
    Recorder receiver;
};

} // namespace

TEST_F(SyncUploaderTest, StopEndsTheUploadWaitingForItsReplyAndDropsTheRest)
{
    // Holding the reply fixes the moment of the stop: the request has reached the service, and
    // jobs 1 and 2 are still queued behind it.
    emulator.script(kUpload, {QJsonObject{{"hold", "first"}}});
    CSyncUploader uploader(&receiver, &server);
    uploader.Start();
    for (int i = 0; i < 3; ++i)
        uploader.QueueJob(job(i));
    ASSERT_TRUE(emulator.waitHeld("first"));
    uploader.RequestStop();
    // Ended with the reply still held: a failed upload, whose image the
    // next run looks for on the service.
    ASSERT_TRUE(receiver.waitFor(2));
    emulator.release("first");
    receiver.settle();
    // Two posts for three jobs: the start and the failed end of image 0. The two dropped jobs
    // leave no message of their own.
    ASSERT_EQ(receiver.posts.size(), 2);
    EXPECT_EQ(receiver.posts[0].message, WM_SYNC_UPLOAD_STARTED);
    EXPECT_EQ(receiver.posts[1].message, WM_SYNC_UPLOAD_ENDED);
    EXPECT_EQ(receiver.posts[1].wParam, 0u);
    EXPECT_EQ(receiver.posts[1].record.Result, FAIL);
    EXPECT_EQ(uploader.WaitingJobs(), 0);
    EXPECT_EQ(uploads(), 1);
}

// The thumbnails of the jobs behind the one being sent are made ahead, each
// once: every upload must still carry its own image's renditions, in queue
// order, and a file of which none can be made is reported without holding
// up the rest.
TEST_F(SyncUploaderTest, EachUploadCarriesItsOwnThumbnailsMadeOnceInQueueOrder)
{
    // The maker is called off the test's thread while madeCount() reads the map here, so both
    // sides take this lock.
    std::mutex lock;
    QMap<QString, int> made; // "path WxH" -> times made
    const auto key = [](const QString& path, QSize size) {
        return QString("%1 %2x%3").arg(path).arg(size.width()).arg(size.height());
    };
    server.SetThumbnailMaker([&](const QString& path, QSize size, int proof) {
        {
            std::lock_guard guard(lock);
            ++made[key(path, size)];
        }
        // An empty result means no rendition. The uploader then does not ask for the second size
        // of this image, which is why the expected count is 2 * 4 - 1 = 7 and not 8.
        if (path.endsWith("img2.jpg"))
            return QByteArray();
        // The bytes spell out path, size and proof kind, so a rendition from another image, of the
        // wrong size or with the wrong proof kind gives a different hash.
        return QString("%1 %2").arg(key(path, size)).arg(proof).toUtf8();
    });
    const auto madeCount = [&] {
        std::lock_guard guard(lock);
        return made.size();
    };
    const auto sha = [](const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
    };
    emulator.script(kUpload, {QJsonObject{{"hold", "first"}}});
    CSyncUploader uploader(&receiver, &server);
    uploader.Start();
    const int jobs = 4;
    for (int i = 0; i < jobs; ++i) {
        SyncJob j = job(i);
        // Alternating the proof kind between neighbouring jobs exposes a thumbnail made ahead with
        // another job's setting.
        j.ProofKind = i % 2;
        uploader.QueueJob(j);
    }
    ASSERT_TRUE(emulator.waitHeld("first"));
    // While the first is sent, the others are made: two renditions each, one
    // for the file that has none.
    QElapsedTimer clock;
    clock.start();
    // Reaching 7 while the first reply is still held proves the thumbnails are made ahead of their
    // uploads. On a time-out the loop just ends, and the checks below decide.
    while (madeCount() < 2 * jobs - 1 && clock.elapsed() < 10000)
        QThread::msleep(2);
    emulator.release("first");
    ASSERT_TRUE(receiver.waitFor(2 * jobs));
    receiver.settle();
    {
        std::lock_guard guard(lock);
        // These counts must be checked before the loop below, because MakeThumbnailRenditions()
        // there calls the same maker again and raises them.
        EXPECT_EQ(made.size(), 2 * jobs - 1);
        for (auto it = made.begin(); it != made.end(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    }
    const QJsonArray sent = emulator.requestsTo(kUpload);
    ASSERT_EQ(sent.size(), jobs - 1);
    // Counts requests apart from jobs, since image 2 sends none: image 3 is job 3 but request 2.
    int request = 0;
    for (int i = 0; i < jobs; ++i) {
        SCOPED_TRACE(i);
        // Every job posts a start and then an end, so the end of job i is at 2 * i + 1; for image
        // 2 that is post 5.
        const Posted& ended = receiver.posts[2 * i + 1];
        EXPECT_EQ(ended.record.ImageID, i);
        if (i == 2) {
            EXPECT_EQ(ended.record.Result, NO_THUMBNAIL);
            continue;
        }
        EXPECT_EQ(ended.record.Result, SUCCESS);
        const ThumbnailRenditions renditions = server.MakeThumbnailRenditions(i % 2, job(i).FullPath);
        QMap<QString, QString> digests;
        // Parts are looked up by name, so their order within the request does not matter.
        for (const auto& part : sent[request++].toObject().value("parts").toArray())
            digests[part.toObject().value("name").toString()] = part.toObject().value("sha256").toString();
        EXPECT_EQ(digests.value("InFile1"), sha(renditions.large));
        EXPECT_EQ(digests.value("InFile2"), sha(renditions.small));
    }
}

// A stop request that finds no queued jobs behind the running upload must be used up by that
// upload. If it lingered, it would drop the jobs queued next on the same uploader.
TEST_F(SyncUploaderTest, StopDuringTheLastUploadDoesNotDropTheNextRun)
{
    emulator.script(kUpload, {QJsonObject{{"hold", "last"}}});
    CSyncUploader uploader(&receiver, &server);
    uploader.Start();
    uploader.QueueJob(job(0));
    ASSERT_TRUE(emulator.waitHeld("last"));
    uploader.RequestStop();
    ASSERT_TRUE(receiver.waitFor(2));
    emulator.release("last");
    EXPECT_EQ(receiver.posts[1].record.Result, FAIL);

    // The next run queues: its jobs run, no stop answer comes.
    uploader.QueueJob(job(1));
    uploader.QueueJob(job(2));
    // Two posts from the stopped upload plus a start and an end for each of the two new jobs make
    // six; post 5 is then the end of image 2.
    ASSERT_TRUE(receiver.waitFor(6));
    receiver.settle();
    ASSERT_EQ(receiver.posts.size(), 6);
    for (const Posted& p : receiver.posts)
        EXPECT_EQ(p.wParam, 0u);
    EXPECT_EQ(receiver.posts[5].record.ImageID, 2);
    EXPECT_EQ(uploads(), 3);
}

// Three jobs are queued per row, and the last post must still belong to image 0: a failure of
// these kinds ends the run for the jobs behind it.
TEST_F(SyncUploaderTest, FailuresEndTheRunAndCarryTheirOwnText)
{
    struct Row
    {
        const char* name;
        bool takePool; // the one long session is held elsewhere
        QJsonArray script;
        int result;
        QString reply;
        int uploads;
    };
    const Row rows[] = {
        {"no free session", true, {}, FAIL, "no free connection", 0},
        {"status 500", false, {QJsonObject{{"status", 500}}}, FAIL, "", 1},
        {"reply not a tag", false, {QJsonObject{{"lines", QJsonArray{"oops"}}}}, ABORT, "UploadTNToGallery: oops", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Requests and posts are counted per row, so both records start empty.
        emulator.clear();
        receiver.posts.clear();
        if (!row.script.isEmpty())
            emulator.script(kUpload, row.script);
        // Taken before the uploader starts, so that its first job already finds no session.
        CVelmoraSession* held = row.takePool ? server.GetLongSession(false) : nullptr;
        {
            // The inner scope ends the uploader before the held session is given back and before
            // the next row clears the posts.
            CSyncUploader uploader(&receiver, &server);
            uploader.Start();
            for (int i = 0; i < 3; ++i)
                uploader.QueueJob(job(i));
            ASSERT_TRUE(receiver.waitFor(1));
            // waitFor(1) may return on the start message alone; settling lets the end arrive
            // before the last post is read.
            receiver.settle();
            const Posted& last = receiver.posts.back();
            EXPECT_EQ(last.message, WM_SYNC_UPLOAD_ENDED);
            EXPECT_EQ(last.wParam, 0u);
            EXPECT_EQ(last.record.Result, row.result);
            EXPECT_EQ(last.record.ImageID, 0);
            if (!row.reply.isEmpty()) {
                EXPECT_TRUE(last.record.ReplyText.contains(row.reply)) << last.record.ReplyText.toStdString();
            }
            EXPECT_EQ(uploader.WaitingJobs(), 0);
            EXPECT_EQ(uploads(), row.uploads);
        }
        server.ReleaseLongSession(held, true);
    }
}

TEST_F(SyncUploaderTest, EachThreadKeepsItsOwnLastErrorText)
{
    // A worker's failed call keeps its text while the UI thread's calls
    // start (and clear) their own.
    std::mutex m;
    std::condition_variable cv;
    // Orders the two threads: 1 means the worker's call has failed, 2 means this thread's own
    // calls are done. Waiting on the value keeps a notification sent before the wait began from
    // being missed.
    int step = 0;
    QString workerText;
    emulator.script("/c_GetGWDTime.asp", {QJsonObject{{"lines", QJsonArray{"garbage"}}}});
    std::thread worker([&] {
        CVelmoraSession* s = server.GetLongSession(false);
        QDateTime t;
        server.GetServerCurrentTime(s, t);
        // The session goes back before the text is read, so the text must belong to the thread and
        // survive the release.
        server.ReleaseLongSession(s, true);
        std::unique_lock lock(m);
        step = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return step == 2; });
        workerText = server.LastErrorText();
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return step == 1; });
    }
    CVelmoraSession* s = server.GetShortSession();
    EXPECT_TRUE(server.CheckUser(s));
    // The worker's failure already exists at this point, yet this thread must see a clean state of
    // its own.
    EXPECT_EQ(server.GetErrorText(s), "No errors.");
    server.ReleaseShortSession(s, true);
    {
        std::lock_guard lock(m);
        step = 2;
    }
    cv.notify_all();
    worker.join();
    EXPECT_EQ(workerText, "GetServerCurrentTime: garbage");
}

// Kill() gives up a thread that is in the middle of an upload. The start it had already posted may
// still be delivered, but marked as abandoned, so a receiver can tell it from the messages of a
// later run.
TEST_F(SyncUploaderTest, AKilledUploadersPostsArriveAbandonedOrNotAtAll)
{
    emulator.script(kUpload, {QJsonObject{{"hold", "killed"}}});
    CSyncUploader uploader(&receiver, &server);
    uploader.Start();
    uploader.QueueJob(job(0));
    ASSERT_TRUE(emulator.waitHeld("killed"));
    uploader.Kill(0, true);
    emulator.release("killed");
    // The given-up thread ends its upload; its result is never posted.
    QElapsedTimer clock;
    clock.start();
    while (uploads() < 1 && clock.elapsed() < 5000)
        QThread::msleep(5);
    receiver.settle();
    // Just the start posted before the kill; an end message here would mean the given-up thread
    // still reported its result.
    ASSERT_EQ(receiver.posts.size(), 1);
    EXPECT_EQ(receiver.posts[0].message, WM_SYNC_UPLOAD_STARTED);
    EXPECT_TRUE(receiver.posts[0].abandoned);

    // The object runs again at once with a new thread.
    receiver.posts.clear();
    uploader.Start();
    uploader.QueueJob(job(1));
    // The start and end of image 1. An end that is not abandoned shows the mark stays with the
    // killed run and does not pass to the new thread.
    ASSERT_TRUE(receiver.waitFor(2));
    EXPECT_FALSE(receiver.posts[1].abandoned);
    EXPECT_EQ(receiver.posts[1].record.Result, SUCCESS);
}
