// The FTP upload dialog's controller against the FTP test server and a test
// catalogue: uploads and their results, failures and the retry countdown,
// stops, Close, and the faults of earlier builds.

#include "core/settings/Settings.h"
#include "service/report/FSUReport.h"
#include "service/upload/FTPUploadController.h"
#include "service/upload/FTPUploader.h"
#include "tests/platform/ftp/FtpServer.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/service/FullUploadTestKit.h"
#include "tests/support/MessageBoxRecorder.h"

// Qt
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

// Test
#include <gtest/gtest.h>

// System
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace zel::test;
using namespace zel::transfer;

namespace {

// Keeps every text the progress cells showed.
class ProgressView : public RecordingFullView
{
public:
    QStringList progress;
    void SetProgress(int row, int position, const QString& text) override
    {
        progress << text;
        RecordingFullView::SetProgress(row, position, text);
    }
};

class FtpUploadControllerTest : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        ASSERT_TRUE(server.isRunning());
        AppSettings& s = zel::appSettings();
        s.VelmoraUSER = "zel";
        s.VelmoraPassword = "secret";
        s.Inet.Inet_FTP_host = "127.0.0.1";
        s.Inet.Inet_FTP_user = "zel";
        s.Inet.Inet_FTP_pwd = "secret";
        s.Inet.Inet_FTP_dir = "zoziroz";
        s.Inet.Inet_FTP_timeout = 5;
        s.Inet.Inet_FTP_passive_mode = true;
        s.Inet.Inet_TimerPeriod = 1000;
        s.Inet.Inet_FSI_UploadDelay = 3000;
        zel::settings::protectPasswords(s);
        galleryId = addGallery("G");
        controller = std::make_unique<FTPUploadController>(&m_db, owner, view, server.port());
        // The stand-ins are bytes, not images: they count as photos. Every
        // other file is judged as the program judges it.
        controller->SetImageCheck([this](const QString& path) {
            return standIns.contains(path) || CFTPUploader::IsWholeImage(path);
        });
    }
    void TearDown() override { controller.reset(); }

    // An image of the gallery, synchronised, with a tag and no full size.
    ImageStatusRecord image(const QString& name, int tag, qint64 size = 3000)
    {
        standIns << m_db.GetGalleryPath(galleryId) + "/" + name;
        return file(name, tag, QByteArray(size, 'x'));
    }
    // An image of the gallery holding these bytes, as image() makes it.
    ImageStatusRecord file(const QString& name, int tag, const QByteArray& bytes)
    {
        const QString path = m_db.GetGalleryPath(galleryId) + "/" + name;
        const qint64 size = bytes.size();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.flush();
        // Written when the row says, before any upload.
        f.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000), QFileDevice::FileModificationTime);
        f.close();
        EXPECT_TRUE(m_db.AddOrUpdateImage(galleryId, name, 1700000000, int(size)));
        ImageStatusRecord r;
        r.GalleryID = galleryId;
        r.ImageID = int(scalar(QString("SELECT ImageID FROM GalleryImages WHERE FileName='%1'").arg(name)));
        r.ImageState = ImageState_Synced | ImageState_Ordered;
        r.ServerImageID = tag;
        r.FullPath = path;
        r.FileSize = size;
        return r;
    }
    // Delivers the thread's messages until nothing is in flight (up to 20 s).
    void settle()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            QCoreApplication::processEvents();
            const auto s = controller->State();
            if (controller->InFlight() == 0 && s != Running && s != WaitingToStop)
                break;
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
    }
    bool has(const QString& text) const { return view.history.contains(text); }

    // Delivers the thread's messages while the upload runs, up to `seconds`;
    // false when it still runs then.
    bool waitWhileRunning(int seconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (controller->State() == Running && clock.elapsed() < seconds * 1000) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        QCoreApplication::processEvents();
        return controller->State() != Running;
    }

    FtpServer server;
    QSet<QString> standIns;
    ProgressView view;
    CountingOwner owner{m_db};
    MessageBoxRecorder boxes;
    int galleryId = 0;
    std::unique_ptr<FTPUploadController> controller;
};

TEST_F(FtpUploadControllerTest, UploadMarksTheImageAndWritesTheCatalogue)
{
    controller->AddImage(image("a.jpg", 41, 5000));
    controller->AddImage(image("a.jpg", 41, 5000)); // the same image once only
    ASSERT_EQ(controller->Images().size(), 1u);
    const int filesBefore = int(QDir(m_db.GetGalleryPath(galleryId)).entryList(QDir::Files).size());

    controller->OnStartStop();
    EXPECT_EQ(controller->State(), Running);
    settle();
    EXPECT_TRUE(boxes.calls().isEmpty()) << boxes.texts().join('|').toStdString();
    const ImageStatusRecord& r = controller->Images()[0];
    EXPECT_EQ(r.ImageState & 0xFFu, ((ImageState_Synced | ImageState_Ordered) & 0x17u) | ImageState_FullSize);
    EXPECT_EQ(r.ImageState & ImageState_Queued, 0u);
    EXPECT_GT(r.UploadTime, 0);
    EXPECT_TRUE(view.rows[0].text.startsWith("4kB at ")) << view.rows[0].text.toStdString();
    EXPECT_EQ(view.rows[0].icon, 1);
    EXPECT_TRUE(has("Connection established"));
    EXPECT_TRUE(view.hasEvent("FSU has been completed", FTPUploadController::DoneColour));
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_TRUE(owner.files.IsEmpty());
    EXPECT_EQ(owner.most, 1);
    EXPECT_EQ(owner.redrawn, QList<int>{r.ImageID});
    EXPECT_EQ(scalar(QString("SELECT UploadTime FROM GalleryImages WHERE ImageID=%1").arg(r.ImageID)),
              r.UploadTime);
    EXPECT_GT(QDir(m_db.GetGalleryPath(galleryId)).entryList(QDir::Files).size(), filesBefore)
        << "the directory file is written";
    QFile stored(server.folder() + "/a_ZELTAG_41.jpg");
    EXPECT_EQ(stored.size(), 5000);
}

TEST_F(FtpUploadControllerTest, FilesThatAreNoWholeImagesAreNotSent)
{
    // A camera photo cut short still holds its header and EXIF stamp.
    controller->AddImage(file("cut.jpg", 51, cameraJpeg().left(20 * 1024)));
    controller->AddImage(file("text.jpg", 52, "a note\n"));
    controller->AddImage(file("photo.jpg", 53, cameraJpeg(320, 240)));
    controller->OnStartStop();
    settle();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_TRUE(QFile::exists(server.folder() + "/photo_ZELTAG_53.jpg"));
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        const ImageStatusRecord& r = controller->Images()[row];
        EXPECT_FALSE(QFile::exists(server.folder() + QString("/%1_ZELTAG_%2.jpg").arg(row ? "text" : "cut").arg(51 + row)));
        EXPECT_EQ(r.ImageState & 0xFFu, ImageState_Synced | ImageState_Ordered);
        EXPECT_EQ(view.rows[row].text, CVelmoraServer::NoThumbnailText());
        EXPECT_TRUE(view.hasEvent(QFileInfo(r.FullPath).fileName() + ": " + CVelmoraServer::NoThumbnailText(),
                                  FTPUploadController::ErrorColour));
    }
    // The run does not end saying that the upload is complete, nor does the
    // next, which finds only those two to send.
    const QString refused = "Not uploaded in this run (tried again by the next one): cut.jpg, text.jpg";
    EXPECT_TRUE(view.hasEvent(refused, FTPUploadController::ErrorColour));
    EXPECT_FALSE(view.hasEvent("FSU has been completed", FTPUploadController::DoneColour));
    view.events.clear();
    controller->OnStartStop();
    settle();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_TRUE(view.hasEvent(refused, FTPUploadController::ErrorColour));
    EXPECT_FALSE(view.hasEvent("Nothing to upload, make sure a gallery has images missing on the server",
                               FTPUploadController::DoneColour));
}

TEST_F(FtpUploadControllerTest, ImagesNeverSynchronisedAreNamedAtTheEnd)
{
    // Files the synchronisation refused stay fresh, without a tag: a cut
    // camera photo, an empty file and a note; beside them a whole photo
    // not yet synchronised and one ready to go.
    auto fresh = [&](const QString& name, const QByteArray& bytes) {
        ImageStatusRecord r = file(name, 0, bytes);
        r.ImageState = 0;
        return r;
    };
    controller->AddImage(fresh("cut.jpg", cameraJpeg().left(20 * 1024)));
    controller->AddImage(image("ready.jpg", 61));
    controller->AddImage(fresh("empty.jpg", QByteArray()));
    controller->AddImage(fresh("unsynced.jpg", cameraJpeg(320, 240)));
    controller->AddImage(fresh("note.jpg", "a note\n"));
    controller->OnStartStop();
    settle();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_TRUE(QFile::exists(server.folder() + "/ready_ZELTAG_61.jpg"));
    EXPECT_EQ(QDir(server.folder()).entryList(QDir::Files).size(), 1);
    struct Left
    {
        int row;
        QString text;
    };
    const QString notSynced = "Fresh. Image can not be uploaded, please sync it first.";
    for (const Left& l : {Left{0, CVelmoraServer::NoThumbnailText()}, Left{2, CVelmoraServer::NoThumbnailText()},
                          Left{3, notSynced}, Left{4, CVelmoraServer::NoThumbnailText()}}) {
        SCOPED_TRACE(l.row);
        const ImageStatusRecord& r = controller->Images()[size_t(l.row)];
        EXPECT_EQ(r.ImageState, 0u);
        EXPECT_EQ(view.rows[l.row].text.toStdString(), l.text.toStdString());
        EXPECT_TRUE(view.hasEvent(QFileInfo(r.FullPath).fileName() + ": " + l.text, FTPUploadController::ErrorColour));
    }
    // The run ends as the HTTP one does: naming what it left out, not green.
    EXPECT_TRUE(view.hasEvent("Not uploaded in this run (tried again by the next one): cut.jpg, empty.jpg, "
                              "unsynced.jpg, note.jpg",
                              FTPUploadController::ErrorColour))
        << view.history.join("\n").toStdString();
    EXPECT_FALSE(view.hasEvent("FSU has been completed", FTPUploadController::DoneColour));

    // A run over two galleries names each file with its gallery: both may
    // hold a cut.jpg.
    const int second = addGallery("H");
    const int first = galleryId;
    galleryId = second;
    controller->AddImage(fresh("cut.jpg", cameraJpeg().left(20 * 1024)));
    galleryId = first;
    view.events.clear();
    controller->OnStartStop();
    settle();
    EXPECT_TRUE(view.hasEvent("Not uploaded in this run (tried again by the next one): G/cut.jpg, G/empty.jpg, "
                              "G/unsynced.jpg, G/note.jpg, H/cut.jpg",
                              FTPUploadController::ErrorColour))
        << view.history.join("\n").toStdString();
}

TEST_F(FtpUploadControllerTest, TheWholeImageCheckRunsOnTheUploaderThreadNotAtStart)
{
    // A check as slow as decoding a large TIFF: it holds until the test
    // lets it go, and records the thread it runs on.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int done = 0;
    QList<QThread*> threads;
    controller->SetImageCheck([&](const QString& path) {
        std::unique_lock guard(lock);
        threads << QThread::currentThread();
        changed.wait_for(guard, std::chrono::seconds(5), [&] { return open; });
        ++done;
        return standIns.contains(path);
    });
    controller->AddImage(image("a.tif", 71));
    controller->AddImage(image("b.png", 72));
    controller->OnStartStop();
    // Start returned with no check finished: none ran on this thread.
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(done, 0);
        open = true;
    }
    changed.notify_all();
    EXPECT_EQ(controller->State(), Running);
    settle();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_EQ(threads.size(), 2);
    for (QThread* t : threads)
        EXPECT_NE(t, QCoreApplication::instance()->thread());
    EXPECT_TRUE(QFile::exists(server.folder() + "/a_ZELTAG_71.tif"));
    EXPECT_TRUE(QFile::exists(server.folder() + "/b_ZELTAG_72.png"));
    EXPECT_TRUE(view.hasEvent("FSU has been completed", FTPUploadController::DoneColour));
}

TEST_F(FtpUploadControllerTest, NothingToUpload)
{
    ImageStatusRecord uploaded = image("b.jpg", 7);
    uploaded.ImageState |= ImageState_FullSize;
    uploaded.UploadTime = 1700000000;
    controller->AddImage(uploaded);
    controller->OnStartStop();
    EXPECT_TRUE(view.hasEvent("Nothing to upload, make sure a gallery has images missing on the server",
                              FTPUploadController::DoneColour));
    EXPECT_EQ(controller->State(), Stopped);
}

TEST_F(FtpUploadControllerTest, AFailureMarksTheImageAndTheCountdownRetriesIt)
{
    controller->AddImage(image("f.jpg", 7, 400000));
    server.setFault("full", 1000);
    controller->OnStartStop();
    settle();
    const ImageStatusRecord& r = controller->Images()[0];
    EXPECT_EQ(r.fullSizeState(), int(ImageState_FullSizeFailed));
    EXPECT_EQ(controller->State(), WaitingTimer);
    EXPECT_TRUE(controller->IsTimerActive());
    EXPECT_TRUE(view.countdownShown);
    EXPECT_TRUE(view.rows[0].text.contains("552")) << view.rows[0].text.toStdString();
    EXPECT_EQ(view.rows[0].icon, 2);
    EXPECT_TRUE(owner.files.IsEmpty());

    // The countdown's end reconnects and sends the image again.
    server.setFault("none");
    for (int i = 0; i < 3 && controller->State() == WaitingTimer; ++i)
        controller->OnRetryTick();
    settle();
    EXPECT_EQ(controller->Images()[0].fullSizeState(), int(ImageState_FullSize));
    EXPECT_EQ(controller->State(), Stopped);
    // The first, the one that removed the part file, and the reconnect.
    EXPECT_EQ(server.logins(), 3);
}

TEST_F(FtpUploadControllerTest, AFailedImageCheckedTooEarlyWaitsOnTheTimer)
{
    ImageStatusRecord r = image("e.jpg", 5);
    r.ImageState |= ImageState_FullSizeFailed;
    r.CheckTime = static_cast<std::int32_t>(QDateTime::currentSecsSinceEpoch());
    controller->AddImage(r);
    EXPECT_EQ(controller->CountWaitingImages(), 1);
    controller->OnStartStop();
    EXPECT_EQ(controller->State(), WaitingTimer);
    // The time the row gives is when the countdown ends and the server is
    // asked, not the countdown's next tick.
    const qint64 end = QDateTime::currentSecsSinceEpoch() + 3;
    EXPECT_TRUE(view.rows[0].text == FullUploadController::NextCheckText(end, end - 3) ||
                view.rows[0].text == FullUploadController::NextCheckText(end - 1, end - 3))
        << view.rows[0].text.toStdString();
    EXPECT_EQ(controller->InFlight(), 0);
}

TEST_F(FtpUploadControllerTest, CloseIsRefusedInFlight)
{
    server.setFault("slow", 20000);
    controller->AddImage(image("s.jpg", 3, 400000));
    controller->OnStartStop();
    ASSERT_EQ(controller->InFlight(), 1);
    EXPECT_FALSE(controller->OnOK());
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_EQ(boxes.calls()[0].text, QString::fromLatin1(kCloseRefusedText));
    EXPECT_EQ(controller->Images().size(), 1u);
    QElapsedTimer clock;
    clock.start();
    while (!view.rows[0].text.contains("has been uploaded") && clock.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_TRUE(owner.files.Contains(controller->Images()[0].FullPath));
    controller->OnStartStop(); // Stop: the put under way is aborted
    EXPECT_EQ(controller->State(), WaitingToStop);
    settle();
    EXPECT_EQ(view.rows[0].text, "Cancelled by user");
    EXPECT_TRUE(view.hasEvent("FSU stopped by user", FTPUploadController::ErrorColour));
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_EQ(controller->Images()[0].fullSizeState(), 0);
}

TEST_F(FtpUploadControllerTest, AResultForAnUnknownImageChangesNothing)
{
    controller->AddImage(image("k.jpg", 2));
    auto job = std::make_unique<FTPUploadJob>();
    job->GalleryID = galleryId;
    job->ImageID = 999;
    zel::ui::postMessage(controller.get(), WM_FTP_UPLOAD_ENDED, 0, 0, std::move(job));
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_TRUE(boxes.calls()[0].text.startsWith("ZEL recovered from a serious error"));
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_EQ(controller->Images()[0].ImageState, ImageState_Synced | ImageState_Ordered);
}

TEST_F(FtpUploadControllerTest, StopAfterTheLastFileDoesNotDropTheNextRun)
{
    controller->AddImage(image("one.jpg", 1));
    controller->OnStartStop();
    settle();
    ASSERT_EQ(controller->State(), Stopped);
    // A stop that arrives when nothing is left to stop.
    controller->Uploader()->RequestStop();
    controller->AddImage(image("two.jpg", 2));
    controller->AddImage(image("three.jpg", 3));
    controller->OnStartStop();
    settle();
    EXPECT_EQ(controller->Images()[1].fullSizeState(), int(ImageState_FullSize));
    EXPECT_EQ(controller->Images()[2].fullSizeState(), int(ImageState_FullSize));
    EXPECT_FALSE(has("Stopped by user."));
    EXPECT_EQ(server.stored(), 3);
}

TEST_F(FtpUploadControllerTest, ASilentServerFailsTheStartWithinTheBound)
{
    server.setFault("silent");
    zel::appSettings().Inet.Inet_FTP_timeout = 1;
    controller->AddImage(image("q.jpg", 1));
    controller->OnStartStop();
    ASSERT_EQ(boxes.calls().size(), 1);
    EXPECT_EQ(boxes.calls()[0].caption, "Error");
    EXPECT_EQ(controller->State(), WaitingTimer);
    EXPECT_FALSE(controller->IsConnected());
}

TEST_F(FtpUploadControllerTest, CloseWhileWaitingStopsTheTimer)
{
    server.setFault("login");
    controller->AddImage(image("w.jpg", 1));
    controller->OnStartStop();
    ASSERT_EQ(controller->State(), WaitingTimer);
    EXPECT_TRUE(controller->OnOK());
    EXPECT_FALSE(controller->IsTimerActive());
    EXPECT_TRUE(controller->IsStopped());
    EXPECT_TRUE(controller->Images().empty());
    EXPECT_TRUE(view.rows.empty());
    boxes.clear();
    const int logins = server.logins();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_TRUE(boxes.calls().isEmpty()) << "no tick after Close";
    EXPECT_EQ(server.logins(), logins);
}

TEST_F(FtpUploadControllerTest, RateWithoutTimeIsZero)
{
    FTPUploadJob job;
    job.StartTime = 100;
    EXPECT_EQ(FTPUploadController::Rate(job, 5000, 100), 0.0);
    job.Stats = {2048, 0.0};
    EXPECT_EQ(FTPUploadController::Rate(job, 5000, 200), 0.0);
    job.Stats = {2048, 2.0};
    EXPECT_DOUBLE_EQ(FTPUploadController::Rate(job, 5000, 200), 1.0);
    job.Stats = {};
    EXPECT_DOUBLE_EQ(FTPUploadController::Rate(job, 4096, 102), 2.0);
}

TEST_F(FtpUploadControllerTest, AnImageThatAlwaysFailsIsSetAsideAndTheOthersGoUp)
{
    ASSERT_EQ(zel::appSettings().Inet.RetryCount, 3u);
    server.setFault("refuse", "bad_");
    controller->AddImage(image("bad.jpg", 1)); // first in the queue at every pass
    controller->AddImage(image("good.jpg", 2));
    controller->AddImage(image("fine.jpg", 3));
    controller->OnStartStop();
    settle();
    // Every failure waits for the countdown; a run that never ends stops here.
    for (int round = 0; round < 10 && controller->State() == WaitingTimer; ++round) {
        for (int tick = 0; tick < 3 && controller->State() == WaitingTimer; ++tick)
            controller->OnRetryTick();
        settle();
    }
    EXPECT_EQ(server.refused(), 3);
    EXPECT_EQ(controller->Images()[0].fullSizeState(), int(ImageState_FullSizeFailed));
    EXPECT_EQ(controller->Images()[1].fullSizeState(), int(ImageState_FullSize));
    EXPECT_EQ(controller->Images()[2].fullSizeState(), int(ImageState_FullSize));
    EXPECT_EQ(server.stored(), 2);
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_TRUE(controller->IsSetAside(controller->Images()[0]));
    const QString setAside = "bad.jpg failed 3 times and is set aside until the next run";
    ASSERT_EQ(view.history.count(setAside), 1) << view.history.join('|').toStdString();
    for (const FullEvent& e : view.events)
        if (e.text == setAside) {
            EXPECT_EQ(e.colour, FTPUploadController::ErrorColour);
            EXPECT_EQ(e.record, 0);
        }
    // The run ends naming it, not saying that the upload is complete.
    EXPECT_TRUE(view.hasEvent("Not uploaded in this run (tried again by the next one): bad.jpg",
                              FTPUploadController::ErrorColour));
    EXPECT_FALSE(view.hasEvent("FSU has been completed", FTPUploadController::DoneColour));

    // The upload report lists it as failed.
    CFSUReport report;
    ASSERT_TRUE(report.Refresh(m_db, false, 0));
    const auto row = std::find_if(report.Rows().begin(), report.Rows().end(),
                                  [](const FSUReportRow& r) { return r.imageName == "bad.jpg"; });
    ASSERT_NE(row, report.Rows().end());
    EXPECT_TRUE(row->status.contains("Failed Full Size Upload")) << row->status.toStdString();

    // The next run tries it again.
    controller->OnStartStop();
    settle();
    EXPECT_EQ(server.refused(), 4);
    EXPECT_FALSE(controller->IsSetAside(controller->Images()[0]));
    EXPECT_EQ(controller->State(), WaitingTimer);
}

// The check before every try of a photo is answered by the verdict kept for
// the unchanged file: three photos tried three times are decoded three
// times, not nine.
TEST_F(FtpUploadControllerTest, EachPhotoIsDecodedOnceThoughItIsTriedAgain)
{
    ASSERT_EQ(zel::appSettings().Inet.RetryCount, 3u);
    server.setFault("refuse", "p");
    for (int i = 0; i < 3; ++i) {
        const ImageStatusRecord r = file(QString("p%1.jpg").arg(i), i + 1, cameraJpeg(640 + 16 * i, 480));
        // Photos taken an hour ago, as a studio's are when they are uploaded.
        QFile f(r.FullPath);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        f.close();
        controller->AddImage(r);
    }
    const quint64 before = zel::imaging::decodeCount();
    controller->OnStartStop();
    settle();
    for (int round = 0; round < 10 && controller->State() == WaitingTimer; ++round) {
        for (int tick = 0; tick < 3 && controller->State() == WaitingTimer; ++tick)
            controller->OnRetryTick();
        settle();
    }
    EXPECT_EQ(server.refused(), 9);
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_EQ(zel::imaging::decodeCount() - before, 3u);
}

// A pass queues its jobs one by one; when the sender fails the first before
// the pass has queued the rest, the sender has already emptied its queue, so
// a job queued after that must not outlive the failure: left behind, it
// would go ahead of the next pass's jobs and that pass would be reported
// complete while an upload still ran.
TEST_F(FtpUploadControllerTest, AJobQueuedAfterTheSendersFailureIsDroppedWithTheFailure)
{
    server.setFault("refuse", "bad_");
    controller->AddImage(image("bad.jpg", 1));
    controller->AddImage(image("good.jpg", 2));
    controller->OnStartStop();
    CFTPUploader* sender = controller->Uploader();
    ASSERT_NE(sender, nullptr);
    // The refusal is handled by the sender, whose queue empties; the
    // controller has not yet seen it.
    QElapsedTimer clock;
    clock.start();
    while ((server.refused() < 1 || sender->QueuedJobs() != 0) && clock.elapsed() < 60000)
        QThread::msleep(2);
    ASSERT_EQ(server.refused(), 1);
    ASSERT_EQ(sender->QueuedJobs(), 0);
    // What the pass queued after that moment.
    const ImageStatusRecord& late = controller->Images()[1];
    FTPUploadJob job;
    job.GalleryID = late.GalleryID;
    job.ImageID = late.ImageID;
    job.LocalPath = late.FullPath;
    job.Tag = late.ServerImageID;
    job.Row = 2;
    sender->AppendJob(job);
    settle();
    EXPECT_EQ(controller->State(), WaitingTimer);
    EXPECT_EQ(sender->QueuedJobs(), 0) << "a job of the failed pass is still queued";
}

TEST_F(FtpUploadControllerTest, AServerThatStopsReadingFailsTheUploadWithTheTimeOut)
{
    zel::appSettings().Inet.Inet_FTP_timeout = 2;
    // More than the socket buffers hold, so the put waits on the server.
    controller->AddImage(image("stall.jpg", 4, 48 * 1024 * 1024));
    server.setFault("stall", 100000);
    controller->OnStartStop();
    ASSERT_EQ(controller->State(), Running);
    const bool ended = waitWhileRunning(90);
    if (!ended)
        server.stop(); // ends the put, so the test reports instead of hanging
    ASSERT_TRUE(ended) << "the upload to a server that stopped reading never ended";
    EXPECT_EQ(controller->Images()[0].fullSizeState(), int(ImageState_FullSizeFailed));
    EXPECT_TRUE(view.rows[0].text.contains("curl error 28")) << view.rows[0].text.toStdString();
    EXPECT_EQ(controller->State(), WaitingTimer);
    EXPECT_EQ(controller->InFlight(), 0);
}

TEST_F(FtpUploadControllerTest, StopEndsAPutHeldByAServerThatStoppedReading)
{
    // The time-out is far longer than the bound below: only the stop can
    // end the put in time.
    zel::appSettings().Inet.Inet_FTP_timeout = 120;
    controller->AddImage(image("held.jpg", 4, 48 * 1024 * 1024));
    server.setFault("stall", 100000);
    controller->OnStartStop();
    ASSERT_EQ(controller->State(), Running);
    QElapsedTimer clock;
    clock.start();
    while (view.progress.isEmpty() && clock.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    controller->OnStartStop();
    EXPECT_EQ(controller->State(), WaitingToStop);
    clock.restart();
    settle();
    const qint64 took = clock.elapsed();
    if (controller->State() != Stopped)
        server.stop(); // ends the put, so the test reports instead of hanging
    EXPECT_LT(took, 20000) << "the stop waited for the server";
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_EQ(controller->InFlight(), 0);
    EXPECT_TRUE(controller->OnOK());
}

TEST_F(FtpUploadControllerTest, TheRateIsAboveZeroFromTheFirstProgress)
{
    server.setFault("slow", 20000);
    controller->AddImage(image("rate.jpg", 5, 8 * 1024 * 1024));
    // Within the first whole second of the put, whenever the posts come.
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    controller->SetClock([start] { return start; });
    controller->OnStartStop();
    static const QRegularExpression nothingSent("^0 bytes of ");
    const auto sentSome = [&] {
        return std::any_of(view.progress.begin(), view.progress.end(),
                           [](const QString& t) { return !nothingSent.match(t).hasMatch(); });
    };
    QElapsedTimer clock;
    clock.start();
    while (!sentSome() && clock.elapsed() < 20000) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    controller->OnStartStop(); // Stop: the rest is not needed
    settle();
    ASSERT_TRUE(sentSome());
    for (const QString& text : view.progress) {
        if (!nothingSent.match(text).hasMatch()) {
            EXPECT_FALSE(text.contains(" at 0.0kB/sec")) << text.toStdString();
        }
    }
}

TEST_F(FtpUploadControllerTest, AHostWithAPortReachesTheServerOnThatPort)
{
    zel::appSettings().Inet.Inet_FTP_host = QString("127.0.0.1:%1").arg(server.port());
    controller.reset();
    controller = std::make_unique<FTPUploadController>(&m_db, owner, view, 1); // nothing on port 1
    controller->SetImageCheck([](const QString&) { return true; });
    controller->AddImage(image("port.jpg", 6));
    controller->OnStartStop();
    settle();
    EXPECT_TRUE(boxes.calls().isEmpty()) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(controller->Images()[0].fullSizeState(), int(ImageState_FullSize));
    EXPECT_TRUE(QFile::exists(server.folder() + "/port_ZELTAG_6.jpg"));
}

} // namespace

// Every image state meets every way a run can end, against one server: after
// the run and one more, what the server holds and what the closing lines say
// are checked together.
namespace whole {

enum class Before {
    Fresh,
    Synced,
    SyncFailed,
    SyncPending,
    FullSizePending,
    Uploaded,
    Unreadable,
    Changed,          // uploaded, then edited in the program and synchronised again
    ChangedElsewhere, // uploaded, then another program saved over the photo
    Ordered,          // synchronised, a client's order waits on its full size
};
enum class Ending {
    Normal,
    StopWhileCountingDown, // the retry timer waits for an image's check time
    StopDuringCheck,       // while the thread checks the first queued file
    StopDuringLastCheck,   // ... the last queued file, while another waits
    StopDuringPut,
    StopAwaitingReply,     // every byte sent, the server's reply not yet there
    Dropped,               // the server drops the data connection part-way
    Stalled,               // the server stops reading and never replies
    // Server dialects, and what a crash leaves on the server.
    RenameOverRefused, // 550 to a rename onto an existing file
    ReplaceRefused,    // ... and to every delete
    SlowReader,        // reads the last bytes slowly: its word comes late
    CrashLeftParts,    // part files of killed puts, one still being written
    // The connection lost with the reply to a command of a replace, on a
    // server refusing a rename onto a file.
    LostAfterDele,
    LostAfterRnfr,
    LostAfterRnto,
    SlowReaderActive, // a slow reader, in active mode
};

const char* name(Before b)
{
    static const char* names[] = {"fresh",      "synced",   "sync failed", "sync pending",
                                  "full size pending", "uploaded", "unreadable", "changed", "changed elsewhere",
                                  "ordered"};
    return names[int(b)];
}
const char* name(Ending e)
{
    static const char* names[] = {"normal",     "stop counting down", "stop in check",   "stop in last check",
                                  "stop in put", "stop awaiting reply", "dropped",         "stalled",
                                  "rename over refused", "replace refused", "slow reader", "crash left parts",
                                  "lost after DELE", "lost after RNFR", "lost after RNTO", "slow reader, active"};
    return names[int(e)];
}

// Why an image that cannot go up is left out; empty for one that goes.
QString leftOutReason(Before b)
{
    switch (b) {
    case Before::Fresh:
        return "Fresh. Image can not be uploaded, please sync it first.";
    case Before::SyncFailed:
    case Before::SyncPending:
        return "Failed SYNC. Image can not be uploaded, please sync it first.";
    case Before::Unreadable:
        return CVelmoraServer::NoThumbnailText();
    default:
        return {};
    }
}

const QString kLeftOut = "Not uploaded in this run (tried again by the next one): ";
const QStringList kGreen = {"FSU has been completed",
                            "Nothing to upload, make sure a gallery has images missing on the server"};

class FtpWholeRunTest : public CatalogueFixture
{
protected:
    static void SetUpTestSuite() { server = new FtpServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        ASSERT_TRUE(server->isRunning());
        AppSettings& s = zel::appSettings();
        s.VelmoraUSER = "zel";
        s.VelmoraPassword = "secret";
        s.Inet.Inet_FTP_host = "127.0.0.1";
        s.Inet.Inet_FTP_user = "zel";
        s.Inet.Inet_FTP_pwd = "secret";
        s.Inet.Inet_FTP_dir = "zoziroz";
        s.Inet.Inet_FTP_passive_mode = true;
        s.Inet.Inet_TimerPeriod = 1000;
        s.Inet.Inet_FSI_UploadDelay = 3000;
        zel::settings::protectPasswords(s);
        // Three photos told apart by their bytes.
        for (int i = 0; i < 3; ++i)
            if (photos[i].isEmpty())
                photos[i] = cameraJpeg(900 + i, 700);
    }

    struct Image
    {
        QString file;
        ImageStatusRecord record;
        QString reason;  // left out, and why; empty: goes to the server
        bool before = false; // on the server from an earlier run
        QByteArray kept;     // what the server keeps under its name when it refuses the new file
        QByteArray earlier;  // the version on the server before the runs
        Before state = Before::Fresh;
        int tag = 0;
    };

    // The columns of an image's row, and its state text.
    struct Row
    {
        int operation = 0;
        qint64 uploadTime = 0;
        qint64 orderState = -1; // -1: NULL
        int tag = 0;
        QString text;
        bool operator==(const Row&) const = default;
        std::string str() const
        {
            return QString("UpdateOperation %1, UploadTime %2, OrderState %3, ServerImageID %4, \"%5\"")
                .arg(operation)
                .arg(uploadTime)
                .arg(orderState)
                .arg(tag)
                .arg(text)
                .toStdString();
        }
        friend void PrintTo(const Row& r, std::ostream* os) { *os << r.str(); }
    };
    Row readRow(const Image& i)
    {
        Row row;
        auto conn = raw();
        auto q = conn->prepare(QString("SELECT UpdateOperation, UploadTime, OrderState, ServerImageID FROM "
                                       "GalleryImages WHERE GalleryID=%1 AND ImageID=%2")
                                   .arg(i.record.GalleryID)
                                   .arg(i.record.ImageID));
        EXPECT_TRUE(q.next());
        row.operation = q.toInt(0);
        row.uploadTime = q.isNull(1) ? 0 : q.toInt64(1);
        row.orderState = q.isNull(2) ? -1 : q.toInt64(2);
        row.tag = q.isNull(3) ? 0 : q.toInt(3);
        ImageStatusRecord r;
        r.GalleryID = i.record.GalleryID;
        r.ImageID = i.record.ImageID;
        EXPECT_TRUE(m_db.GetImageState(r));
        GetImageStateText(row.text, r, 0);
        return row;
    }

    // No row says the service holds the photo as its file is now unless the
    // server holds it whole under its name: a row claims so with its full
    // size stored, neither failed nor changed since (by the program's mark
    // or by the file's time).
    void expectRowsTellTheServer(const std::vector<Image>& images)
    {
        for (const Image& i : images) {
            const Row row = readRow(i);
            const qint64 written = QFileInfo(i.record.FullPath).lastModified().toSecsSinceEpoch();
            const bool claims = row.uploadTime != 0 && !(row.operation & ImageOp::UploadFailed) &&
                                !(row.operation & ImageOp::FileChanged) && written <= row.uploadTime;
            if (claims) {
                EXPECT_EQ(readFile(server->folder() + "/" + remote(i)), readFile(i.record.FullPath))
                    << i.file.toStdString() << ": the row claims what the server does not hold: " << row.str();
            }
        }
    }

    Image add(int gallery, const QString& file, const QByteArray& bytes, Before b, int tag)
    {
        const QString path = m_db.GetGalleryPath(gallery) + "/" + file;
        EXPECT_TRUE(writeFile(path, bytes));
        {
            // Written before its upload, or after it for a changed photo.
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadWrite));
            const bool later = b == Before::Changed || b == Before::ChangedElsewhere;
            f.setFileTime(QDateTime::fromSecsSinceEpoch(later ? 1700000200 : 1700000000),
                          QFileDevice::FileModificationTime);
        }
        EXPECT_TRUE(m_db.AddOrUpdateImage(gallery, file, 1700000000, int(bytes.size())));
        const int id = int(scalar(
            QString("SELECT ImageID FROM GalleryImages WHERE GalleryID=%1 AND FileName='%2'").arg(gallery).arg(file)));
        // The row as each state leaves it.
        QString set;
        switch (b) {
        case Before::Fresh:
            break;
        case Before::Synced:
        case Before::Unreadable:
            set = QString("ServerImageID=%1, SyncTime=1700000000, UpdateOperation=0").arg(tag);
            break;
        case Before::SyncFailed: // an update whose synchronisation was stopped
            set = QString("ServerImageID=%1, SyncTime=1700000000, UpdateOperation=%2")
                      .arg(tag)
                      .arg(ImageOp::FileChanged | ImageOp::SyncFailed);
            break;
        case Before::SyncPending: // a first synchronisation stopped
            set = QString("SyncTime=1700000000, UpdateOperation=%1").arg(ImageOp::New | ImageOp::SyncFailed);
            break;
        case Before::FullSizePending:
            set = QString("ServerImageID=%1, SyncTime=1700000000, UploadTime=1700000100, UpdateOperation=%2")
                      .arg(tag)
                      .arg(ImageOp::UploadFailed);
            break;
        case Before::Uploaded:
            set = QString("ServerImageID=%1, SyncTime=1700000000, UploadTime=1700000100, UpdateOperation=0").arg(tag);
            break;
        case Before::Changed: // uploaded, then the photo was edited and synchronised again
            set = QString("ServerImageID=%1, SyncTime=1700000000, UploadTime=1700000100, UpdateOperation=%2")
                      .arg(tag)
                      .arg(ImageOp::FileChanged);
            break;
        case Before::ChangedElsewhere: // nothing in the row tells
            set = QString("ServerImageID=%1, SyncTime=1700000000, UploadTime=1700000100, UpdateOperation=0").arg(tag);
            break;
        case Before::Ordered:
            set = QString("ServerImageID=%1, SyncTime=1700000000, UpdateOperation=0, OrderState=1").arg(tag);
            break;
        }
        if (!set.isEmpty()) {
            auto conn = raw();
            EXPECT_TRUE(conn->exec(QString("UPDATE GalleryImages SET %1 WHERE ImageID=%2").arg(set).arg(id)));
        }
        Image image;
        image.file = file;
        image.record.GalleryID = gallery;
        image.record.ImageID = id;
        EXPECT_TRUE(m_db.GetImageState(image.record));
        image.record.FullPath = path;
        image.record.FileSize = bytes.size();
        image.reason = leftOutReason(b);
        image.state = b;
        image.tag = tag;
        if (b == Before::Uploaded) {
            image.before = true;
            EXPECT_TRUE(writeFile(server->folder() + "/" + remote(image), bytes));
        }
        if (b == Before::Changed || b == Before::ChangedElsewhere) { // the earlier version
            image.earlier = photos[2];
            EXPECT_TRUE(writeFile(server->folder() + "/" + remote(image), photos[2]));
        }
        return image;
    }
    static QString remote(const Image& i)
    {
        return QFileInfo(i.file).completeBaseName() + QString("_ZELTAG_%1.jpg").arg(i.record.ServerImageID);
    }
    static QString part(const Image& i)
    {
        return QFileInfo(i.file).completeBaseName() + QString("_ZELPART_%1.jpg.part").arg(i.record.ServerImageID);
    }

    // Delivers messages until `done` holds (up to `ms`).
    template <typename F>
    bool until(F done, int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
        return done();
    }
    bool settled()
    {
        return controller->InFlight() == 0 && controller->State() != Running && controller->State() != WaitingToStop;
    }

    // The server's folder: every file is a whole image under its final name
    // (the new version, or the one kept by a server that refused it), but
    // for the files named in `others`. Until `replaced`, a changed photo's
    // earlier version may still stand.
    void expectNothingPartial(const std::vector<Image>& images, const QStringList& others = {}, bool replaced = true)
    {
        for (const QString& f : QDir(server->folder()).entryList(QDir::Files)) {
            if (others.contains(f))
                continue;
            const auto it = std::find_if(images.begin(), images.end(), [&](const Image& i) { return remote(i) == f; });
            if (it == images.end()) {
                ADD_FAILURE() << "left on the server: " << f.toStdString();
                continue;
            }
            const QByteArray held = readFile(server->folder() + "/" + f);
            if (!replaced && !it->earlier.isEmpty() && held == it->earlier)
                continue;
            EXPECT_EQ(held, it->kept.isEmpty() ? readFile(it->record.FullPath) : it->kept) << f.toStdString();
        }
    }

    // The closing lines of the events since `from`: every image left out is
    // named with its reason, and the run is green only when none was.
    void expectClosingLines(const std::vector<Image>& images, qsizetype from, bool stopped)
    {
        const QStringList lines = view.history.mid(from);
        QStringList leftOut;
        for (const Image& i : images)
            if (!i.reason.isEmpty()) {
                leftOut << i.file;
                EXPECT_TRUE(view.hasEvent(i.file + ": " + i.reason, FTPUploadController::ErrorColour)
                            && lines.contains(i.file + ": " + i.reason))
                    << i.file.toStdString() << " is not named with its reason in\n"
                    << lines.join('\n').toStdString();
            }
        bool green = false;
        for (const QString& g : kGreen)
            green = green || lines.contains(g);
        if (!leftOut.isEmpty()) {
            EXPECT_TRUE(lines.contains(kLeftOut + leftOut.join(", "))) << lines.join('\n').toStdString();
            EXPECT_FALSE(green) << lines.join('\n').toStdString();
        } else if (!stopped) {
            EXPECT_TRUE(green) << lines.join('\n').toStdString();
        }
        if (stopped) {
            EXPECT_FALSE(green) << lines.join('\n').toStdString();
            EXPECT_TRUE(lines.contains("FSU stopped by user") || lines.contains("Stopped by user.") ||
                        lines.contains("Stopped by user"))
                << lines.join('\n').toStdString();
        }
    }

    void TearDown() override
    {
        {
            std::lock_guard guard(lock);
            open = true;
        }
        changed.notify_all();
        controller.reset();
    }

    static FtpServer* server;
    static QByteArray photos[3];
    qint64 clock = 0;
    std::mutex lock;
    std::condition_variable changed;
    QString gate;
    bool held = false, open = false;
    ProgressView view;
    CountingOwner owner{m_db};
    MessageBoxRecorder boxes;
    std::unique_ptr<FTPUploadController> controller;
};

FtpServer* FtpWholeRunTest::server = nullptr;
QByteArray FtpWholeRunTest::photos[3];

TEST_F(FtpWholeRunTest, EveryImageStateAndEveryEndingLeavesEachImageOnceAndWholeOrNamed)
{
    const std::vector<Before> states = {Before::Fresh,           Before::Synced,     Before::SyncFailed,
                                        Before::SyncPending,     Before::FullSizePending, Before::Uploaded,
                                        Before::Unreadable,      Before::Changed,    Before::ChangedElsewhere,
                                        Before::Ordered};
    const std::vector<Ending> endings = {Ending::Normal,        Ending::StopWhileCountingDown, Ending::StopDuringCheck,
                                         Ending::StopDuringLastCheck, Ending::StopDuringPut,  Ending::StopAwaitingReply,
                                         Ending::Dropped,       Ending::Stalled,
                                         Ending::RenameOverRefused, Ending::ReplaceRefused, Ending::SlowReader,
                                         Ending::CrashLeftParts, Ending::LostAfterDele, Ending::LostAfterRnfr,
                                         Ending::LostAfterRnto, Ending::SlowReaderActive};
    int row = 0;
    for (const Ending ending : endings) {
        for (const Before before : states) {
            ++row;
            // A slow reader takes seconds a photo: only where the subject goes.
            const bool slow = ending == Ending::SlowReader || ending == Ending::SlowReaderActive;
            if (slow && before != Before::Synced && before != Before::Changed && before != Before::FullSizePending)
                continue;
            SCOPED_TRACE(QString("%1 / %2").arg(name(before), name(ending)).toStdString());
            for (const QString& f : QDir(server->folder()).entryList(QDir::Files))
                QFile::remove(server->folder() + "/" + f);
            server->setFault("none");
            server->setDialect({});
            zel::appSettings().Inet.Inet_FTP_timeout =
                ending == Ending::Stalled || slow ? 2 : 10;
            zel::appSettings().Inet.Inet_FTP_passive_mode = ending != Ending::SlowReaderActive;
            const int gallery = addGallery(QString("R%1").arg(row));
            const int tag = row * 10;

            // The subject, a synchronised photo beside it, and for the
            // endings that need one, a photo whose check time is ahead.
            std::vector<Image> images;
            Image subject =
                add(gallery, "s.jpg", before == Before::Unreadable ? QByteArray("a note\n") : photos[0], before, tag + 1);
            // A changed photo the server will not let replace its earlier
            // version stays out, named, and the earlier version stays whole.
            const bool keepsEarlier =
                ending == Ending::ReplaceRefused && (before == Before::Changed || before == Before::ChangedElsewhere);
            if (keepsEarlier) {
                subject.reason = "The server does not allow the uploaded file to replace " + remote(subject) +
                                 ", which it already holds";
                subject.kept = photos[2];
            }
            const Image mate = add(gallery, "m.jpg", photos[1], Before::Synced, tag + 2);
            // The check of the last queued file is the one stopped: the
            // subject comes last when it is queued at all.
            if (ending == Ending::StopDuringLastCheck && before != Before::Uploaded)
                images = {mate, subject};
            else
                images = {subject, mate};
            const bool waiter = ending == Ending::StopWhileCountingDown || ending == Ending::StopDuringLastCheck;
            if (waiter)
                images.push_back(add(gallery, "w.jpg", photos[2], Before::FullSizePending, tag + 3));

            clock = QDateTime::currentSecsSinceEpoch();
            view = ProgressView();
            controller = std::make_unique<FTPUploadController>(&m_db, owner, view, server->port());
            controller->SetClock([this] { return clock; });
            // The check of the first queued file, or of the last, holds
            // while the test stops the run.
            {
                std::lock_guard guard(lock);
                held = open = false;
                gate.clear();
                if (ending == Ending::StopDuringCheck)
                    gate = before == Before::Uploaded ? mate.record.FullPath : images[0].record.FullPath;
                if (ending == Ending::StopDuringLastCheck)
                    gate = images[1].record.FullPath;
            }
            controller->SetImageCheck([this](const QString& path) {
                std::unique_lock guard(lock);
                if (path == gate) {
                    held = true;
                    changed.notify_all();
                    changed.wait_for(guard, std::chrono::seconds(10), [&] { return open; });
                }
                guard.unlock();
                return CFTPUploader::IsWholeImage(path);
            });
            for (Image& i : images) {
                if (i.file == "w.jpg")
                    i.record.CheckTime = std::int32_t(clock); // tried a moment ago
                controller->AddImage(i.record);
            }
            // Each dialog row shows its photo as the run takes it (a photo
            // saved over since its upload as updated, not as stored).
            for (size_t k = 0; k < images.size(); ++k) {
                const ImageStatusRecord& taken = controller->Images()[k];
                QString text;
                GetImageStateText(text, taken, 1);
                EXPECT_EQ(view.rows.at(k).text.toStdString(), text.toStdString()) << images[k].file.toStdString();
                EXPECT_EQ(view.rows.at(k).icon, FTPUploadController::GetStatusIcon(taken)) << images[k].file.toStdString();
                if (images[k].state == Before::ChangedElsewhere) {
                    EXPECT_TRUE(text.endsWith(",Updated")) << text.toStdString();
                }
            }
            const int arrivedBefore = server->arrived();
            std::vector<Row> start;
            for (const Image& i : images)
                start.push_back(readRow(i));
            const qint64 runsBegan = clock;
            // What kill -9 of an uploader leaves: its part file, cut short and
            // not written to since; beside it the part file of a put still
            // under way elsewhere, which must be left alone. Files the
            // server keeps for good besides the images: that one, and the
            // refused photo's part file on a server that deletes nothing.
            QStringList others;
            if (ending == Ending::CrashLeftParts) {
                const QDateTime now = QDateTime::currentDateTimeUtc();
                for (const auto& [file, age] : {std::pair{QString("s_ZELPART_%1.jpg.part").arg(tag + 1), 3600}, std::pair{QString("gone_ZELPART_%1.jpg.part").arg(tag + 9), 600},
                                                std::pair{QString("busy_ZELPART_%1.jpg.part").arg(tag + 8), 0}}) {
                    QFile f(server->folder() + "/" + file);
                    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                    f.write(photos[0].left(20000));
                    f.flush();
                    f.setFileTime(now.addSecs(-age), QFileDevice::FileModificationTime);
                }
                others << QString("busy_ZELPART_%1.jpg.part").arg(tag + 8);
            }
            if (keepsEarlier)
                others << part(subject);
            const bool lost = ending == Ending::LostAfterDele || ending == Ending::LostAfterRnfr ||
                              ending == Ending::LostAfterRnto;
            if (ending == Ending::RenameOverRefused || lost)
                server->setDialect({"no-rename-over"});
            if (ending == Ending::ReplaceRefused)
                server->setDialect({"no-rename-over", "no-delete"});
            const int subjectStores = server->stores("s_");


            // Run 1, ended as the row says.
            switch (ending) {
            case Ending::StopDuringPut:
                server->setFault("slow", 100000);
                break;
            case Ending::StopAwaitingReply:
            case Ending::Stalled:
                // The smaller photo is read whole and never answered, the
                // larger stalls part-way.
                server->setFault("stall", int(std::min(photos[0].size(), photos[1].size())));
                break;
            case Ending::Dropped:
                server->setFault("drop", 50000);
                break;
            case Ending::SlowReader:
            case Ending::SlowReaderActive:
                // Some four seconds for the larger photo, twice the time-out.
                server->setFault("slow", int(std::max(photos[0].size(), photos[1].size()) / 4));
                break;
            // A changed photo's replace: RNFR and RNTO of the part file, both
            // refused onto the earlier file; RNFR and RNTO of the whole new
            // version to a name of its own; DELE of the earlier one; RNFR and
            // RNTO to the final name. Other rows meet the cut where it falls.
            case Ending::LostAfterDele:
                server->cutAfter("DELE", 1);
                break;
            case Ending::LostAfterRnfr:
                server->cutAfter("RNFR", 2);
                break;
            case Ending::LostAfterRnto:
                server->cutAfter("RNTO", 3);
                break;
            default:
                break;
            }
            const qsizetype run1 = view.history.size();
            controller->OnStartStop();
            bool stopped = true;
            switch (ending) {
            case Ending::Normal:
            case Ending::RenameOverRefused:
            case Ending::ReplaceRefused:
            case Ending::SlowReader:
            case Ending::SlowReaderActive:
            case Ending::CrashLeftParts:
                stopped = false;
                if (!until([&] { return settled(); }))
                    ADD_FAILURE() << "the run did not settle";
                break;
            case Ending::LostAfterDele:
            case Ending::LostAfterRnfr:
            case Ending::LostAfterRnto:
                // A lost connection may fail a put: the same run tries again.
                stopped = false;
                if (!until([&] {
                        if (controller->State() == WaitingTimer)
                            controller->OnRetryTick();
                        return settled() && controller->State() == Stopped;
                    }))
                    ADD_FAILURE() << "the run did not end";
                break;
            case Ending::StopWhileCountingDown:
                if (!until([&] { return settled(); }))
                    ADD_FAILURE() << "the run did not settle";
                EXPECT_EQ(controller->State(), WaitingTimer);
                controller->OnStartStop();
                break;
            case Ending::StopDuringCheck:
            case Ending::StopDuringLastCheck: {
                if (!until([&] {
                        std::lock_guard guard(lock);
                        return held;
                    }))
                    ADD_FAILURE() << "the gated file was never checked";
                // The last file is checked while the one before it is sent:
                // the stop comes once that one has arrived and its end has
                // reached the controller (after its rename and the folder's
                // clean-up), so that the thread has moved on to the gated file.
                int sentFirst = 0;
                QStringList endedFirst;
                for (const Image& i : images) {
                    if (i.record.FullPath == gate)
                        break;
                    if (i.reason.isEmpty() && !i.before) {
                        ++sentFirst;
                        endedFirst << i.file;
                    }
                }
                const auto ended = [&](const QString& file) {
                    for (const QString& line : view.history)
                        if (line.startsWith(file + ": ") && line.contains(" uploaded on "))
                            return true;
                    return false;
                };
                if (!until([&] {
                        return server->arrived() - arrivedBefore >= sentFirst &&
                               std::all_of(endedFirst.begin(), endedFirst.end(), ended);
                    }))
                    ADD_FAILURE() << "the file before the gated one did not arrive";
                controller->OnStartStop();
                {
                    std::lock_guard guard(lock);
                    open = true;
                }
                changed.notify_all();
                if (!until([&] { return settled(); }))
                    ADD_FAILURE() << "the run did not settle";
                break;
            }
            case Ending::StopDuringPut:
                if (!until([&] { return !view.progress.isEmpty() || settled(); }))
                    ADD_FAILURE() << "no progress";
                controller->OnStartStop();
                if (!until([&] { return settled(); }))
                    ADD_FAILURE() << "the run did not settle";
                break;
            case Ending::StopAwaitingReply:
                if (!until([&] { return !view.progress.isEmpty() || settled(); }))
                    ADD_FAILURE() << "no progress";
                QThread::msleep(300);
                controller->OnStartStop();
                if (!until([&] { return settled(); }))
                    ADD_FAILURE() << "the run did not settle";
                break;
            case Ending::Dropped:
            case Ending::Stalled:
                stopped = false;
                if (!until([&] { return settled(); }))
                    ADD_FAILURE() << "the run did not settle";
                if (before == Before::Synced || before == Before::FullSizePending) {
                    EXPECT_EQ(controller->Images()[0].fullSizeState(), int(ImageState_FullSizeFailed));
                }
                EXPECT_EQ(controller->State(), WaitingTimer);
                // The same run tries again once the server is well.
                server->setFault("none");
                if (!until([&] {
                        if (controller->State() == WaitingTimer)
                            controller->OnRetryTick();
                        return settled() && controller->State() == Stopped;
                    }))
                    ADD_FAILURE() << "the retry did not end the run";
                break;
            }
            server->setFault("none");
            // A stop stays a stop: nothing is counted down to start again.
            EXPECT_EQ(controller->State(), Stopped);
            EXPECT_FALSE(controller->IsTimerActive());
            expectNothingPartial(images, others, !stopped);
            expectClosingLines(images, run1, stopped);
            expectRowsTellTheServer(images);
            // A refusal that will not change is not met by sending the
            // photo again.
            if (keepsEarlier)
                EXPECT_EQ(server->stores("s_") - subjectStores, 1);
            // A run that ended shows no row as still queued.
            for (size_t i = 0; i < view.rows.size(); ++i)
                EXPECT_NE(view.rows[i].icon, 4) << view.rows[i].file.toStdString() << " still shows the queued mark";

            // Run 2, once the waiting image is due.
            clock += 3;
            const qsizetype run2 = view.history.size();
            controller->OnStartStop();
            EXPECT_TRUE(until([&] { return settled(); }));
            EXPECT_EQ(controller->State(), Stopped);
            expectNothingPartial(images, others);
            expectClosingLines(images, run2, false);

            // Every image that can go is there exactly once, and whole.
            QStringList expected = others;
            int sent = 0;
            for (const Image& i : images)
                if (i.reason.isEmpty()) {
                    expected << remote(i);
                    sent += i.before ? 0 : 1;
                } else if (!i.kept.isEmpty()) {
                    expected << remote(i);
                }
            QStringList held2 = QDir(server->folder()).entryList(QDir::Files);
            held2.sort();
            expected.sort();
            EXPECT_EQ(held2, expected);
            EXPECT_EQ(server->arrived() - arrivedBefore, sent) << "an image went up twice, or not at all";
            // No row said a file was uploaded before the server said so.
            static const QRegularExpression claim("^([0-9,]+)kB/([0-9,]+)kB at .* has been uploaded$");
            for (const QString& t : view.progress) {
                const auto m = claim.match(t);
                EXPECT_FALSE(m.hasMatch() && m.captured(1) == m.captured(2)) << t.toStdString();
            }

            // Every column of every row: an image sent has its full size
            // stored and nothing else to do, its order delivered; one the
            // server would not let replace its earlier version is failed,
            // and keeps the program's own mark; every other row is as it was.
            expectRowsTellTheServer(images);
            std::vector<Row> end;
            for (size_t k = 0; k < images.size(); ++k) {
                const Image& i = images[k];
                const Row row = readRow(i);
                end.push_back(row);
                SCOPED_TRACE(i.file.toStdString() + ": " + row.str());
                if (i.reason.isEmpty() && !i.before) {
                    EXPECT_EQ(row.operation, 0);
                    EXPECT_GE(row.uploadTime, runsBegan);
                    EXPECT_EQ(row.tag, i.tag);
                    EXPECT_EQ(row.orderState, i.state == Before::Ordered ? 2 : start[k].orderState);
                    EXPECT_TRUE(row.text.contains("Full Size uploaded on ") && !row.text.contains("Updated") &&
                                !row.text.contains("Failed") && !row.text.contains("Ordered"));
                } else if (!i.kept.isEmpty()) {
                    EXPECT_EQ(row.operation, ImageOp::UploadFailed | (i.state == Before::Changed ? ImageOp::FileChanged : 0));
                    EXPECT_GE(row.uploadTime, runsBegan);
                    EXPECT_EQ(row.tag, i.tag);
                    EXPECT_TRUE(row.text.contains("Failed Full Size Upload"));
                } else {
                    EXPECT_EQ(row, start[k]);
                }
            }

            // Run 3, zunt started again: the images as the catalogue gives
            // them. Nothing goes again; a refusal is met again and named.
            controller.reset();
            clock += 3;
            view = ProgressView();
            controller = std::make_unique<FTPUploadController>(&m_db, owner, view, server->port());
            controller->SetClock([this] { return clock; });
            for (const Image& i : images) {
                ImageStatusRecord r;
                r.GalleryID = i.record.GalleryID;
                r.ImageID = i.record.ImageID;
                EXPECT_TRUE(m_db.GetImageState(r));
                r.FullPath = i.record.FullPath;
                r.FileSize = i.record.FileSize;
                controller->AddImage(r);
            }
            const int arrivedBefore3 = server->arrived();
            controller->OnStartStop();
            EXPECT_TRUE(until([&] { return settled(); }));
            EXPECT_EQ(controller->State(), Stopped);
            EXPECT_EQ(server->arrived(), arrivedBefore3) << "an image went again after the restart";
            expectClosingLines(images, 0, false);
            expectRowsTellTheServer(images);
            for (size_t k = 0; k < images.size(); ++k)
                if (images[k].kept.isEmpty()) {
                    EXPECT_EQ(readRow(images[k]), end[k]) << images[k].file.toStdString();
                }
            controller.reset();
            if (HasFatalFailure())
                return;
        }
    }
}

} // namespace whole
