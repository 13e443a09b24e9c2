// Whole synchronisation runs of 500 images: with the service failing at
// fixed points, and with the program killed while an upload's reply is held.

#include "tests/service/SyncTestKit.h"

// Qt
#include <QProcess>

using namespace zel::test;
using namespace zel::transfer;

namespace {

const QString kUpload = "/_vti_bin/upload2basket.dll";

class SyncScenarioTest : public SyncFixture
{
public:
    void SetUp() override
    {
        SyncFixture::SetUp();
        // A held answer times out soon.
        server.ChangeSettings([](VelmoraSettings& s) { s.longRecv = s.shortRecv = 1000; });
    }

    // No galleries anywhere: the catalogue, the folder and the service.
    void fresh()
    {
        emulator.clear();
        emulator.set({{"galleries", QJsonObject{}}, {"images", QJsonObject{}}, {"store_counts", QJsonObject{}}});
        sql("DELETE FROM Galleries");
        sql("DELETE FROM GalleryImages");
        QDir(galleriesFolder()).removeRecursively();
        QDir().mkpath(galleriesFolder());
        ASSERT_TRUE(m_db.LoadGalleries());
    }
};

// Faults every `every` requests, cycling through the kinds.
QJsonArray faults(int requests, int every, const QList<QJsonObject>& kinds)
{
    QJsonArray out;
    int k = 0;
    for (int i = 1; i <= requests; ++i)
        out.append(i % every == 0 ? QJsonValue(kinds[k++ % kinds.size()]) : QJsonValue(QJsonObject{{"normal", true}}));
    return out;
}

} // namespace

TEST_F(SyncScenarioTest, FaultsAtFixedPointsEndCompleteWithEachImageOnce)
{
    const auto galleries = populate(5, 100);
    const QList<QJsonObject> uploadFaults = {
        {{"drop", true}},
        {{"drop_after", true}},
        {{"status", 500}},
        {{"hold", "t1"}}, // stored, then no answer within the time-out
        {{"short", true}},
        {{"delay", 1.5}, {"drop", true}}, // no answer within the time-out, nothing stored
        {{"hold", "t2"}},
        {{"drop_after", true}},
    };
    emulator.script(kUpload, faults(520, 53, uploadFaults));
    // The phases' requests fail too; three in a row end a phase.
    const QList<QJsonObject> getFaults = {{{"drop", true}}, {{"status", 500}}, {{"short", true}}};
    QJsonArray images = faults(12, 3, getFaults);
    for (const auto& action : faults(9, 1, getFaults))
        images.append(action);
    emulator.script("/c_GetGalleryImages.asp", images);
    emulator.script("/c_GetUserInfo.asp", faults(6, 2, getFaults));
    emulator.script("/c_GetGWDTime.asp", faults(8, 4, getFaults));
    emulator.script("/c_GetGalleryProfile.asp", faults(10, 5, getFaults));
    load();
    ASSERT_TRUE(runToCompletion());
    EXPECT_EQ(view.events.last().text, "Synchronization has been completed");
    EXPECT_EQ(view.events.last().colour, SyncEventColour::Green);
    emulator.release("t1");
    emulator.release("t2");
    // Every kind of fault was met.
    EXPECT_GT(emulator.requestsTo(kUpload).size(), 500);
    expectSyncedEverywhere(galleries);
}

TEST_F(SyncScenarioTest, SeededFaultsEndCompleteWithEachImageOnce)
{
    for (int seed : {7, 11}) {
        SCOPED_TRACE(seed);
        fresh();
        const auto galleries = populate(2, 25);
        emulator.set({{"chaos", QJsonObject{{"seed", seed},
                                            {"rate", 0.2},
                                            {"paths", QJsonArray{kUpload, "/c_GetGalleryImages.asp", "/c_GetUserInfo.asp",
                                                                 "/c_GetGalleryProfile.asp"}},
                                            {"kinds", QJsonArray{"drop", "drop_after", "status", "short"}}}}});
        load();
        ASSERT_TRUE(runToCompletion());
        // An image the faults hit as often as the retry count allows waits
        // for the next run; the runs that follow finish it.
        for (int run = 0; run < 5 && !controller->SetAsideImages().isEmpty(); ++run)
            ASSERT_TRUE(runToCompletion());
        EXPECT_TRUE(controller->SetAsideImages().isEmpty());
        EXPECT_EQ(view.events.last().colour, SyncEventColour::Green);
        emulator.set({{"chaos", QJsonValue::Null}});
        expectSyncedEverywhere(galleries);
    }
}

// The reply of an upload the service stored is lost, and the start of that
// upload reached the UI thread seconds late (a busy machine): the retry must
// still find the stored copy instead of sending the image again.
TEST_F(SyncScenarioTest, ALostReplyIsFoundThoughItsStartWasHandledLate)
{
    const auto galleries = populate(1, 2);
    emulator.script(kUpload, QJsonArray{QJsonObject{{"hold", "late"}}});
    load();
    controller->OnStartStop();
    ASSERT_TRUE(emulator.waitHeld("late"));
    // The start message waits in the queue meanwhile.
    QThread::sleep(3);
    settle();
    emulator.release("late");
    for (int i = 0; i < 20 && controller->State() == WaitingTimer; ++i) {
        controller->OnRetryTick();
        settle();
    }
    ASSERT_EQ(controller->State(), Stopped);
    EXPECT_EQ(view.events.last().colour, SyncEventColour::Green);
    expectSyncedEverywhere(galleries);
}

// The pending row of an upload whose start is handled late counts back to
// the second the upload began in, never to one after it, whatever fraction
// of a second the clock stood at: a row a second late would miss a copy
// stored in the upload's own second by a service whose seconds turn over
// at another instant, and send the image twice.
TEST_F(SyncScenarioTest, ALateStartCountsBackToTheSecondTheUploadBeganIn)
{
    const auto galleries = populate(1, 1);
    const int imageId =
        static_cast<int>(scalar(QString("SELECT ImageID FROM GalleryImages WHERE GalleryID=%1").arg(galleries[0])));
    load();
    const qint64 handled = 1800000000; // the local clock's second as the start is handled
    controller->SetClock([&] { return handled; });
    for (const qint64 lateMs : {0, 1, 400, 999, 1000, 1001, 1500, 2999, 3000, 7250}) {
        SCOPED_TRACE(lateMs);
        auto job = std::make_unique<SyncJob>();
        job->GalleryID = galleries[0];
        job->ImageID = imageId;
        job->FullPath = m_db.GetGalleryPath(galleries[0]) + "/img000.jpg";
        job->StartedMs = steadyMs() - lateMs;
        zel::ui::WindowMessageEvent started(WM_SYNC_UPLOAD_STARTED, 0, 0, std::move(job), nullptr);
        QCoreApplication::sendEvent(controller.get(), &started);
        controller->WaitForRowsWritten();
        // The start lay somewhere in [handled - late, handled + 1 - late).
        const qint64 earliestSecond = handled - (lateMs + 999) / 1000;
        const qint64 reference = row(galleries[0], imageId).SyncTime + controller->TimeOffset();
        EXPECT_LE(reference, earliestSecond);
        EXPECT_GE(reference, earliestSecond - 1) << "within the identification window";
    }
}

TEST_F(SyncScenarioTest, AKilledRunIsFinishedByTheNextRun)
{
    for (int k : {1, 2, 250, 500}) {
        SCOPED_TRACE(k);
        fresh();
        const auto galleries = populate(5, 100);

        QJsonArray upload;
        for (int i = 1; i < k; ++i)
            upload.append(QJsonObject{{"normal", true}});
        upload.append(QJsonObject{{"hold", QString("kill%1").arg(k)}});
        emulator.script(kUpload, upload);

        QProcess driver;
        driver.setProcessChannelMode(QProcess::ForwardedChannels);
        driver.start(SYNC_DRIVER_PATH, {path(), galleriesFolder(), emulator.host()});
        ASSERT_TRUE(driver.waitForStarted(10000));
        bool held = false;
        for (int wait = 0; wait < 10 && !held && driver.state() == QProcess::Running; ++wait)
            held = emulator.waitHeld(QString("kill%1").arg(k));
        ASSERT_TRUE(held) << "driver exit " << driver.exitCode();
        driver.kill(); // SIGKILL: nothing of the driver runs any more
        ASSERT_TRUE(driver.waitForFinished(10000));
        emulator.release(QString("kill%1").arg(k));

        ASSERT_TRUE(m_db.LoadGalleries());
        load();
        ASSERT_TRUE(runToCompletion());
        EXPECT_EQ(view.events.last().colour, SyncEventColour::Green);
        expectSyncedEverywhere(galleries);
    }
}
