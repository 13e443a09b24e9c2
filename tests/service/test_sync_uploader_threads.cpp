// The synchronisation uploader's locking under ThreadSanitizer, without the
// emulator: a child process started through QProcess confuses the
// sanitizer's view of the process-wide thread lock, so these cases use a
// closed port and a held session pool instead.

#include "service/client/VelmoraServer.h"
#include "service/sync/SyncUploader.h"

// Qt
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Test
#include <gtest/gtest.h>

namespace {

class Recorder : public QObject
{
public:
    QList<std::pair<int, int>> posts; // message, result (-1 for the stop answer)

    bool event(QEvent* e) override
    {
        if (e->type() != zel::ui::WindowMessageEvent::eventType())
            return QObject::event(e);
        auto* m = static_cast<zel::ui::WindowMessageEvent*>(e);
        if (m->isAbandoned())
            return true; // a killed run's late post, ignored as the dialog does
        auto job = m->takeRecord<SyncJob>();
        posts.append({m->message(), job ? job->Result : -1});
        return true;
    }

    void settle(int count)
    {
        settleUntil([&] { return posts.size() >= count; });
    }

    template <typename Done> void settleUntil(Done done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
    }
};

SyncJob job(int i)
{
    SyncJob j;
    j.ImageID = i;
    j.ServerGalleryID = 1;
    j.FullPath = QString("/nowhere/%1.jpg").arg(i);
    return j;
}

} // namespace

TEST(SyncUploaderThreads, FailuresAndStopsFromTheUiThread)
{
    CVelmoraServer server;
    VelmoraSettings s;
    s.longConnect = 500;
    server.SetSettings(s);
    server.SetBaseUrl("127.0.0.1:1");
    server.SetThumbnailMaker([](const QString&, QSize, int) { return QByteArray("JPEG"); });

    // A refused connection fails the first job and drops the rest, while the
    // UI thread asks for a stop meanwhile.
    Recorder receiver;
    {
        CSyncUploader uploader(&receiver, &server);
        uploader.Start();
        for (int i = 0; i < 5; ++i)
            uploader.QueueJob(job(i));
        uploader.RequestStop();
        // Until the run has answered: the stop answer, or the first upload's
        // end (its start may come first, and on a busy machine alone for a
        // while).
        receiver.settleUntil([&] {
            return !receiver.posts.isEmpty() &&
                   (receiver.posts.last().second == -1 || receiver.posts.last().first == WM_SYNC_UPLOAD_ENDED);
        });
        EXPECT_EQ(uploader.WaitingJobs(), 0);
        ASSERT_FALSE(receiver.posts.isEmpty());
        // Either the stop was seen first (one stop answer) or the first
        // upload ran and failed (its start and a failed end).
        const auto last = receiver.posts.last();
        EXPECT_TRUE(last.second == -1 || last.second == FAIL);
    }

    // The first uploader has ended: whatever it posted is queued by now and
    // is delivered before the count starts again.
    QCoreApplication::sendPostedEvents(&receiver);
    receiver.posts.clear();

    // No free long session: a failure, posted.
    CVelmoraSession* held = server.GetLongSession(false);
    {
        CSyncUploader uploader(&receiver, &server);
        uploader.Start();
        uploader.QueueJob(job(7));
        uploader.QueueJob(job(8));
        receiver.settle(1);
        // Each job that finds no session fails; with no one dropping the
        // queue here, the second may have failed too by now.
        ASSERT_FALSE(receiver.posts.isEmpty());
        for (const auto& post : receiver.posts) {
            EXPECT_EQ(post.first, WM_SYNC_UPLOAD_ENDED);
            EXPECT_EQ(post.second, FAIL);
        }
        // Killed, it runs again at once.
        uploader.Kill(0, true);
        QCoreApplication::sendPostedEvents(&receiver);
        const auto before = receiver.posts.size();
        uploader.Start();
        uploader.QueueJob(job(9));
        receiver.settle(int(before) + 1);
        EXPECT_EQ(receiver.posts.size(), before + 1);
    }
    server.ReleaseLongSession(held, true);
}
