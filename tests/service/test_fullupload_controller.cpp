// The full-size upload controller, headless, against the service emulator
// and a real catalogue.

#include "tests/service/FullUploadTestKit.h"

#include "core/util/Texts.h"
#include "tests/platform/imaging/ImageFixtures.h"

// Qt
#include <QRegularExpression>

// System
#include <atomic>
#include <climits>

using namespace zel::test;
using namespace zel::transfer;
using C = FullUploadController;

namespace {

const QString kUpload = "/_vti_bin/upload2basket.dll";

class FullUploadTest : public FullUploadFixture
{
public:
    int dbFullSize(int galleryId, int imageId) { return record(galleryId, imageId).fullSizeState(); }
};

} // namespace

TEST(FullUploadTexts, ProgressAndEndTexts)
{
    // Bytes below 1024, kilobytes with commas above; times in milliseconds,
    // the rate at elapsed 0 is 0.0.
    EXPECT_EQ(C::ProgressText(512, 1263616, 0), "512 bytes of 1,234kB at 0.0kB/sec has been uploaded");
    // Every byte sent is not yet a file stored: the row waits for the service.
    EXPECT_EQ(C::ProgressText(1263616, 1263616, 2000),
              "1,234kB/1,234kB at 617.0kB/sec sent, waiting for the server to confirm");
    EXPECT_EQ(C::ProgressText(1263615, 1263616, 2000), "1,233kB/1,234kB at 617.0kB/sec has been uploaded");
    EXPECT_EQ(C::ProgressText(2048, 10240, 4000), "2kB/10kB at 0.5kB/sec has been uploaded");
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(C::UploadedText(1000, 0, when), "1000 bytes at 0.0kB/sec uploaded on 03/04/2026 at 05:06:07");
    EXPECT_EQ(C::UploadedText(1263616, 4000, when), "1,234kB at 308.5kB/sec uploaded on 03/04/2026 at 05:06:07");
    // Less than a second is a rate too, not 0.0.
    EXPECT_EQ(C::UploadedText(598016, 250, when), "584kB at 2336.0kB/sec uploaded on 03/04/2026 at 05:06:07");
    EXPECT_EQ(C::Rate(4096, -1), 0.0);

    // The bar's range stays an int for bodies above INT_MAX bytes.
    struct Case
    {
        std::int64_t total, unit;
    };
    for (const Case c : {Case{1000, 1}, Case{INT_MAX, 1}, Case{std::int64_t(INT_MAX) + 1, 2},
                         Case{std::int64_t(5) << 30, 4}}) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(C::ProgressUnit(c.total), c.unit);
        EXPECT_LE(c.total / C::ProgressUnit(c.total), INT_MAX);
    }
    EXPECT_EQ(C::ProgressText(std::int64_t(3) << 30, std::int64_t(5) << 30, 0),
              "3,145,728kB/5,242,880kB at 0.0kB/sec has been uploaded");

    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime today(now.date(), QTime(23, 59, 58));
    EXPECT_EQ(C::ClockText(today, now), "23:59:58");
    const QDateTime other(QDate(2030, 1, 2), QTime(1, 2, 3));
    EXPECT_EQ(C::ClockText(other, now), "01:02:03 (01/02/2030)");
}

TEST_F(FullUploadTest, OneSessionUploadsOneImageAtATimeAndClosesWhenDone)
{
    settings.longSessions = 1;
    const int g = gallery("Summer", 100);
    const int a = image(g, "a.jpg", 200000), b = image(g, "b.jpg", 200000), c = image(g, "c.jpg");
    make();
    for (int id : {a, b, c})
        add(g, id);
    add(g, a); // the same image twice keeps one row
    ASSERT_EQ(view.rows.size(), 3u);
    EXPECT_EQ(view.rows[0].folder, "Summer");
    EXPECT_EQ(view.rows[0].file, "a.jpg");
    EXPECT_FALSE(controller->SetCloseWhenDone(true));
    run();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_EQ(owner.most, 1);
    EXPECT_EQ(owner.everAdded.size(), 3);
    EXPECT_EQ(emulator.requestsTo(kUpload).size(), 3);
    EXPECT_EQ(server.LongSessionCount(), 1);
    EXPECT_EQ(view.history.last(), "All images has been uploaded.");
    for (int id : {a, b, c})
        EXPECT_EQ(dbFullSize(g, id), ImageState_FullSize) << id;
    EXPECT_EQ(owner.redrawn.size(), 3);
    // Close-when-done closed the window and emptied everything.
    EXPECT_EQ(view.closed, 1);
    EXPECT_TRUE(controller->Images().empty());
    EXPECT_TRUE(owner.files.IsEmpty());
    EXPECT_TRUE(view.rows.empty());
}

TEST_F(FullUploadTest, TwoSessionsRunTwoJobsAndFilesInTransferFollowThem)
{
    const int g = gallery("Summer", 100);
    const int a = image(g, "a.jpg", 400000), b = image(g, "b.jpg", 400000);
    make();
    add(g, a);
    add(g, b);
    EXPECT_EQ(controller->Start(false), C::UploadsRun);
    EXPECT_EQ(controller->ActiveJobs(), 2);
    EXPECT_EQ(owner.files.Paths(), QStringList({record(g, a).FullPath, record(g, b).FullPath}));
    EXPECT_EQ(view.rows[0].icon, 4);
    EXPECT_TRUE(view.rows[0].progress);
    // Closing is refused while jobs run.
    EXPECT_FALSE(controller->RequestClose());
    EXPECT_EQ(m_boxes.calls().size(), 1);
    settle();
    EXPECT_TRUE(owner.files.IsEmpty());
    EXPECT_FALSE(view.rows[0].progress);
    EXPECT_TRUE(view.rows[0].text.contains("kB at ")) << view.rows[0].text.toStdString();
}

TEST_F(FullUploadTest, StopWaitsForEveryRunningJob)
{
    const int g = gallery("Summer", 100);
    std::vector<int> ids;
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"})
        ids.push_back(image(g, n, 4 << 20));
    // Slow reads keep both bodies on the way when Stop is pressed.
    const QJsonObject slow{{"read_block", 4096}, {"read_delay", 0.02}, {"normal", true}};
    emulator.script(kUpload, {slow, slow, slow});
    make();
    for (int id : ids)
        add(g, id);
    std::vector<ImageStatusRecord> before;
    for (int id : ids)
        before.push_back(record(g, id));
    QList<UploadState> statesAtStopEvents;
    view.onEvent = [&](const FullEvent& e) {
        if (e.text.endsWith("Stopped by user."))
            statesAtStopEvents << controller->State();
    };
    controller->OnStartStop();
    ASSERT_EQ(controller->State(), Running);
    ASSERT_EQ(controller->ActiveJobs(), 2);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        QCoreApplication::processEvents();
    controller->OnStartStop();
    EXPECT_EQ(controller->State(), WaitingToStop);
    EXPECT_FALSE(controller->IsStopped());
    settle();
    // Both ends found WaitingToStop; the last one stopped; nothing new started.
    EXPECT_EQ(statesAtStopEvents, QList<UploadState>({WaitingToStop, WaitingToStop}));
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_EQ(owner.everAdded.size(), 2);
    EXPECT_TRUE(owner.files.IsEmpty());
    for (size_t i = 0; i < ids.size(); ++i) {
        const ImageStatusRecord after = record(g, ids[i]);
        EXPECT_EQ(after.ImageState, before[i].ImageState) << i;
        EXPECT_EQ(after.UploadTime, before[i].UploadTime) << i;
        EXPECT_EQ(after.StatusTime, before[i].StatusTime) << i;
    }
}

TEST_F(FullUploadTest, StopEndsAHeldReplyAndTheImageIsCheckedBeforeItGoesAgain)
{
    // The reply is held far longer than the bound below: only the stop can
    // end the upload in time.
    VelmoraSettings account = emulatorAccount();
    account.longRecv = 120000;
    server.SetSettings(account);
    const int g = gallery("Summer", 100);
    const int a = image(g, "a.jpg");
    emulator.script(kUpload, {QJsonObject{{"hold", "up"}}});
    make();
    add(g, a);
    controller->OnStartStop();
    ASSERT_EQ(controller->State(), Running);
    ASSERT_TRUE(emulator.waitHeld("up"));
    // The service has every byte and holds its word: the row says so, from
    // the uploader's own count of the bytes that left.
    QElapsedTimer shown;
    shown.start();
    while (!view.rows[0].text.endsWith("sent, waiting for the server to confirm") &&
           shown.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_TRUE(view.rows[0].text.endsWith("sent, waiting for the server to confirm"))
        << view.rows[0].text.toStdString();
    EXPECT_EQ(view.rows[0].position, view.rows[0].range);
    controller->OnStartStop();
    EXPECT_EQ(controller->State(), WaitingToStop);
    QElapsedTimer clock;
    clock.start();
    settle();
    EXPECT_LT(clock.elapsed(), 20000) << "the stop waited for the held reply";
    EXPECT_EQ(controller->State(), Stopped);
    // Not a failure: sent, and not confirmed.
    EXPECT_TRUE(view.hasEvent("a.jpg: Stopped by user. " + C::NotConfirmedText(), 0))
        << view.eventTexts().join('\n').toStdString();
    EXPECT_EQ(view.rows[0].text, C::NotConfirmedText());
    // The whole body went out: the service may hold the image, so its row
    // waits for the service's check like any interrupted upload.
    EXPECT_EQ(dbFullSize(g, a), ImageState_FullSizeFailed);
    EXPECT_TRUE(owner.files.IsEmpty());
    EXPECT_TRUE(controller->RequestClose());
    emulator.release("up");

    // The next run asks the service about it before anything is sent.
    emulator.clear();
    make();
    add(g, a);
    controller->Start(true);
    settle();
    EXPECT_FALSE(emulator.requestsTo("/c_GetGalleryImages.asp").isEmpty() &&
                 emulator.requestsTo("/c_GetImageInfo.asp").isEmpty());
    EXPECT_NE(dbFullSize(g, a), ImageState_FullSizeFailed);
}

TEST_F(FullUploadTest, BodyStalledAfterTheLastChunkNamesTheSendStep)
{
    // The service's small receive buffer leaves most of the body waiting on
    // this side once every chunk is handed over: the stall is met while the
    // body drains before the reply. That is still the send time-out's, and
    // the text must say so.
    VelmoraSettings account = emulatorAccount();
    account.longSend = 1000;
    account.longRecv = 120000;
    server.SetSettings(account);
    const int g = gallery("Summer", 100);
    const int a = image(g, "a.jpg", 1 << 20);
    emulator.set({{"rcvbuf", 65536}});
    emulator.script(kUpload, {QJsonObject{{"body_stall_after", 300000}, {"stall", 20}}});
    make();
    add(g, a);
    controller->OnStartStop();
    settle();
    EXPECT_TRUE(view.hasEvent("a.jpg: Last HTTP function: WinHttpWriteData. Errno: -5", C::ErrorColour))
        << view.eventTexts().join('\n').toStdString();
    EXPECT_EQ(dbFullSize(g, a), ImageState_FullSizeFailed);
}

TEST_F(FullUploadTest, EndResultsSetTheImageState)
{
    struct Row
    {
        const char* name;
        QJsonArray upload;
        QJsonArray errors; // scripted answers of /c_GetErrors.asp
        int fullSize;
        QString event; // after "a.jpg: "; empty: the uploaded text
        std::uint32_t colour;
    };
    QJsonArray failing;
    for (int i = 0; i < 8; ++i)
        failing.append(QJsonObject{{"status", 500}});
    const Row rows[] = {
        {"302 with errors", {}, {QJsonObject{{"lines", QJsonArray{"Quota exceeded"}}}}, ImageState_FullSizeFailed,
         "Quota exceeded", C::ErrorColour},
        {"302, errors query failing", {}, failing, ImageState_FullSizeFailed,
         "Internet error when queried transmition status.", C::ErrorColour},
        {"200, not found by name", {QJsonObject{{"status", 200}, {"lines", QJsonArray{"OK"}}}}, {},
         ImageState_FullSizeFailed, "", 0},
        {"500", {QJsonObject{{"status", 500}}}, {}, ImageState_FullSizeFailed, "Status code = 500", C::ErrorColour},
        {"302 clean", {}, {}, ImageState_FullSize, "", 0},
    };
    int serverId = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        emulator.clear();
        const int g = gallery(QString("G %1").arg(row.name).replace(',', ' '), serverId++);
        const int a = image(g, "a.jpg");
        if (!row.upload.isEmpty())
            emulator.script(kUpload, row.upload);
        if (!row.errors.isEmpty())
            emulator.script("/c_GetErrors.asp", row.errors);
        view.events.clear();
        make();
        add(g, a);
        run();
        // A pending image waits for the service's check on the retry timer.
        EXPECT_EQ(controller->State(), row.fullSize == ImageState_FullSize ? Stopped : WaitingTimer);
        EXPECT_EQ(dbFullSize(g, a), row.fullSize);
        const FullEvent* end = nullptr;
        for (const auto& e : view.events)
            if (e.text.startsWith("a.jpg: "))
                end = &e;
        ASSERT_TRUE(end);
        if (row.event.isEmpty())
            EXPECT_TRUE(end->text.contains("bytes at ")) << end->text.toStdString();
        else
            EXPECT_EQ(end->text, "a.jpg: " + row.event);
        EXPECT_EQ(end->colour, row.colour);
        EXPECT_EQ(end->record, row.colour ? 0 : -1);
        EXPECT_EQ(view.rows[0].icon, row.fullSize == ImageState_FullSize ? 1 : 2);
        controller.reset();
    }
}

TEST_F(FullUploadTest, NoRoomMarksTheImage)
{
    emulator.set({{"storage", "1,0.99"}});
    const int g = gallery("Summer", 100);
    const int a = image(g, "a.jpg", 20000);
    make();
    add(g, a);
    EXPECT_EQ(controller->Start(false), C::NothingStarted);
    EXPECT_EQ(controller->Images()[0].Mark, 1u);
    EXPECT_EQ(view.rows[0].icon, C::NoRoomIcon);
    EXPECT_EQ(view.rows[0].text, "Not enough disc space in your account (1Mb)");
    EXPECT_TRUE(view.hasEvent(
        "Not enough disc space in your account. Out of 1Mb allocated for your account 1.0Mb is already used",
        C::AccountFullColour));
    EXPECT_TRUE(emulator.requestsTo(kUpload).isEmpty());
    // The next Start clears the mark and measures again.
    emulator.set({{"storage", "500,1"}});
    run();
    EXPECT_EQ(controller->Images()[0].Mark, 0u);
    EXPECT_EQ(dbFullSize(g, a), ImageState_FullSize);
}

TEST_F(FullUploadTest, AFullAccountAndARefusedPhotoAreBothSaid)
{
    // Room for none of the three photos, and a fourth cut short, small
    // enough to pass the room check.
    emulator.set({{"storage", "1,0.99"}});
    const int g = gallery("Summer", 100);
    std::vector<int> ids;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        ids.push_back(image(g, name, 20000));
    const QString cut = m_db.GetGalleryPath(g) + "/cut.jpg";
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(cameraJpeg().left(5 * 1024));
    f.close();
    ASSERT_TRUE(m_db.AddOrUpdateImage(g, "cut.jpg", 1700000000, int(f.size())));
    ids.push_back(int(scalar("SELECT ImageID FROM GalleryImages WHERE FileName='cut.jpg'")));
    make();
    for (int id : ids)
        add(g, id);
    run();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_TRUE(emulator.requestsTo(kUpload).isEmpty());
    // Both reasons are said, and the list does not read as if a, b and c
    // went up.
    EXPECT_TRUE(view.hasEvent("Not uploaded in this run (tried again by the next one): a.jpg, b.jpg, c.jpg, cut.jpg",
                              C::ErrorColour))
        << view.history.join("\n").toStdString();
    EXPECT_TRUE(view.hasEvent(
        "Not enough disc space in your account. Out of 1Mb allocated for your account 1.0Mb is already used",
        C::AccountFullColour));
    EXPECT_FALSE(view.hasEvent("All images are already on the server, nothing to upload.", C::DoneColour));
    for (int row : {0, 1, 2})
        EXPECT_EQ(view.rows[row].text, "Not enough disc space in your account (1Mb)");
    EXPECT_EQ(view.rows[3].text, CVelmoraServer::NoThumbnailText());
}

TEST_F(FullUploadTest, AFullAccountAfterASynchronisationSendsOneBodyAndEachRowSaysWhy)
{
    // Six synchronised photos go without the room check (each replaces its
    // copy), and a note never synchronised, which the room check meets
    // first. The service refuses the first body for room.
    settings.longSessions = 1;
    emulator.set({{"storage", "1,1"}});
    const int g = gallery("Summer", 100);
    std::vector<int> ids;
    QStringList names;
    for (int i = 1; i <= 6; ++i) {
        names << QString("p%1.jpg").arg(i);
        ids.push_back(syncedImage(g, names.last(), 300000));
    }
    QFile note(m_db.GetGalleryPath(g) + "/note.jpg");
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("a note\n");
    note.close();
    ASSERT_TRUE(m_db.AddOrUpdateImage(g, "note.jpg", 1700000000, 7));
    ids.push_back(int(scalar("SELECT ImageID FROM GalleryImages WHERE FileName='note.jpg'")));
    names << "note.jpg";
    make();
    for (int id : ids)
        add(g, id);
    run();
    const auto say = [&] { return view.history.join("\n").toStdString(); };
    EXPECT_EQ(controller->State(), Stopped) << say();
    // Once the service said the account is full, no more bodies go.
    EXPECT_EQ(emulator.requestsTo(kUpload).size(), 1) << "bodies posted";
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(view.rows[row].text, "Not enough disc space in your account (1Mb)") << row;
        EXPECT_EQ(view.rows[row].icon, C::NoRoomIcon) << row;
        EXPECT_EQ(dbFullSize(g, ids[row]), 0) << "nothing was stored: nothing to ask the service about";
    }
    // The note could not go with room either: its row says why.
    EXPECT_EQ(view.rows[6].text, CVelmoraServer::NoThumbnailText());
    EXPECT_TRUE(view.hasEvent("note.jpg: " + CVelmoraServer::NoThumbnailText(), C::ErrorColour)) << say();
    EXPECT_TRUE(view.hasEvent(C::NotUploadedText(names), C::ErrorColour)) << say();
    EXPECT_TRUE(view.hasEvent(
        "Not enough disc space in your account. Out of 1Mb allocated for your account 1.0Mb is already used",
        C::AccountFullColour))
        << say();
}

TEST_F(FullUploadTest, AnUploadTheServiceRefusedIsNotCountedAsUploaded)
{
    // Synchronised photos, one of which the service refuses with 500.
    emulator.set({{"fail_names", QJsonObject{{"b.jpg", 500}}}});
    const int g = gallery("Summer", 100);
    std::vector<int> ids;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        ids.push_back(syncedImage(g, name));
    make();
    for (int id : ids)
        add(g, id);
    run();
    ASSERT_EQ(dbFullSize(g, ids[1]), ImageState_FullSizeFailed);
    EXPECT_NE(scalar(QString("SELECT UploadTime FROM GalleryImages WHERE ImageID=%1").arg(ids[1])), 0);
    // The galleries grid's "Uploaded Images" counts what the service holds.
    int uploaded = -1;
    ASSERT_TRUE(m_db.CountUploadedImages(g, uploaded));
    EXPECT_EQ(uploaded, 2);
}

TEST_F(FullUploadTest, GalleryIsCreatedWithItsProfileOrTheImageWaits)
{
    const int g = gallery("Autumn");
    const int a = image(g, "a.jpg");
    // A creation answered 0 is a failure: nothing is sent, the image waits.
    emulator.script("/c_CreateGallery.asp", {QJsonObject{{"lines", QJsonArray{"0"}}}});
    make();
    add(g, a);
    controller->OnStartStop();
    EXPECT_EQ(controller->State(), WaitingTimer);
    EXPECT_TRUE(emulator.requestsTo(kUpload).isEmpty());
    EXPECT_EQ(m_db.GetGallery(g)->ServerGalleryID, 0);
    EXPECT_EQ(scalar(QString("SELECT IFNULL(ServerGalleryID,0) FROM Galleries WHERE GalleryID=%1").arg(g)), 0);
    controller->OnStartStop();
    EXPECT_EQ(controller->State(), Stopped);

    run();
    const QJsonObject galleries = emulator.state().value("galleries").toObject();
    ASSERT_EQ(galleries.size(), 1);
    const QString id = galleries.keys().first();
    EXPECT_EQ(galleries.value(id).toObject().value("name").toString(), "Autumn");
    EXPECT_FALSE(galleries.value(id).toObject().value("profile").toObject().isEmpty());
    EXPECT_EQ(scalar(QString("SELECT ServerGalleryID FROM Galleries WHERE GalleryID=%1").arg(g)), id.toInt());
    EXPECT_TRUE(view.hasEvent("Gallery Autumn created on server.", 0));
    EXPECT_EQ(dbFullSize(g, a), ImageState_FullSize);
}

TEST_F(FullUploadTest, GoneGalleryIsSkippedForTheRun)
{
    const int g = gallery("Gone", 100);
    const int a = image(g, "a.jpg");
    make();
    add(g, a);
    ASSERT_TRUE(m_db.DeleteGallery(g, false));
    EXPECT_EQ(controller->Start(false), C::NothingStarted);
    EXPECT_TRUE(emulator.requestsTo(kUpload).isEmpty());
    ASSERT_FALSE(view.events.isEmpty());
    EXPECT_TRUE(std::any_of(view.events.begin(), view.events.end(),
                            [](const FullEvent& e) { return e.colour == C::ErrorColour && e.record == 0; }));
}

TEST_F(FullUploadTest, RenamedImageIsDeletedAndSentAgainInOnePass)
{
    const int g = gallery("Summer", 100);
    const int a = image(g, "old.jpg");
    emulator.set({{"images", QJsonObject{{"5100", QJsonObject{{"gallery_id", 100}, {"name", "old.jpg"},
                                                              {"time", 1700000000}, {"flag", true}}}}}});
    sql(QString("UPDATE GalleryImages SET ServerImageID=5100, SyncTime=1700000000, UploadTime=1700000000 "
                "WHERE ImageID=%1").arg(a));
    const QString folder = m_db.GetGalleryPath(g);
    ASSERT_TRUE(QFile::rename(folder + "/old.jpg", folder + "/new.jpg"));
    ASSERT_TRUE(m_db.RenameImage(g, "old.jpg", "new.jpg"));
    ASSERT_EQ(record(g, a).ImageState & ImageState_OperationMask, ImageState_Renamed);
    make();
    add(g, a);
    EXPECT_EQ(controller->GetUploadDecision(controller->Images()[0]), C::DeleteRenamed);
    run();
    EXPECT_EQ(emulator.requestsTo("/c_DeleteGalleryImage.asp").size(), 1);
    EXPECT_EQ(emulator.requestsTo(kUpload).size(), 1);
    EXPECT_TRUE(view.hasEvent("Old image old.jpg was deleted from server.", 0));
    const ImageStatusRecord after = record(g, a);
    EXPECT_EQ(after.fullSizeState(), ImageState_FullSize);
    EXPECT_EQ(after.ImageState & ImageState_OperationMask, 0u);
    EXPECT_NE(after.ServerImageID, 5100);
    // The folder agrees with the catalogue: a later pass changes nothing.
    ASSERT_TRUE(m_db.LocalSync(g));
    const ImageStatusRecord synced = record(g, a);
    EXPECT_EQ(synced.ImageState, after.ImageState);
    EXPECT_EQ(synced.ServerImageID, after.ServerImageID);
    EXPECT_EQ(synced.UploadTime, after.UploadTime);
}

TEST_F(FullUploadTest, PendingCheckUsesTheServiceClock)
{
    // The service's clock is two hours off the local one either way; the
    // upload time is on the service's clock.
    struct Row
    {
        const char* name;
        int serviceOffset; // service minus local, seconds
        int uploadedAgo;   // on the service's clock
        bool asked;
    };
    const Row rows[] = {
        {"service behind, just uploaded", -7200, 60, false},
        {"service ahead, long ago", 7200, 1200, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int g = gallery(QString("G%1").arg(row.serviceOffset + 10000), 100);
        const int a = image(g, "a.jpg");
        emulator.clear();
        emulator.set({{"offset", row.serviceOffset}});
        const qint64 serviceNow = QDateTime::currentSecsSinceEpoch() + row.serviceOffset;
        // An upload time later than the file's time: not a changed file.
        sql(QString("UPDATE GalleryImages SET UploadTime=%1, UpdateOperation=128 WHERE ImageID=%2")
                .arg(serviceNow - row.uploadedAgo)
                .arg(a));
        make();
        add(g, a);
        controller->Start(false);
        EXPECT_NEAR(controller->TimeOffset(), -row.serviceOffset, 2);
        const bool asked = !emulator.requestsTo("/c_GetGalleryImages.asp").isEmpty() ||
                           !emulator.requestsTo("/c_GetImageInfo.asp").isEmpty();
        EXPECT_EQ(asked, row.asked);
        if (!row.asked) {
            EXPECT_EQ(view.rows[0].text, "Too early check server");
        }
        controller->OnStartStop();
        settle();
        controller.reset();
        view.rows.clear();
    }
}

TEST_F(FullUploadTest, FtpUploadSkipsThePendingChecks)
{
    for (const bool ftp : {true, false}) {
        SCOPED_TRACE(ftp);
        const int g = gallery(ftp ? "Ftp" : "Http", 100);
        const int a = image(g, "a.jpg");
        emulator.clear();
        sql(QString("UPDATE GalleryImages SET UploadTime=%1, UpdateOperation=128 WHERE ImageID=%2")
                .arg(QDateTime::currentSecsSinceEpoch())
                .arg(a));
        settings.ftpUpload = ftp;
        make();
        add(g, a);
        controller->Start(true); // forced: too early does not hold the check back
        const bool asked = !emulator.requestsTo("/c_GetGalleryImages.asp").isEmpty() ||
                           !emulator.requestsTo("/c_GetImageInfo.asp").isEmpty();
        EXPECT_EQ(asked, !ftp);
        controller->OnStartStop();
        settle();
        controller.reset();
        view.rows.clear();
    }
}

TEST_F(FullUploadTest, ForcedRetryChecksAtOnce)
{
    const int g = gallery("Summer", 100);
    const int a = image(g, "a.jpg");
    // Failed a minute ago: too early to ask the service. The countdown
    // ticks each second.
    settings.timerPeriod = 1000;
    emulator.script(kUpload, {QJsonObject{{"status", 500}}});
    make();
    add(g, a);
    controller->OnStartStop();
    settle();
    ASSERT_EQ(controller->State(), WaitingTimer);
    ASSERT_EQ(dbFullSize(g, a), ImageState_FullSizeFailed);
    // The time the row gives is when the countdown ends and the service is
    // asked, not the countdown's next tick.
    const qint64 end = QDateTime::currentSecsSinceEpoch() + 600;
    EXPECT_TRUE(view.rows[0].text == C::NextCheckText(end, end - 600) ||
                view.rows[0].text == C::NextCheckText(end - 1, end - 600))
        << view.rows[0].text.toStdString();
    emulator.clear();

    // "Wait" changes nothing.
    controller->OnPauseResume();
    ASSERT_EQ(view.forceQuestions.size(), 1);
    EXPECT_TRUE(view.forceQuestions[0].startsWith("First will be a.jpg at ")) << view.forceQuestions[0].toStdString();
    EXPECT_EQ(controller->State(), WaitingTimer);
    EXPECT_TRUE(controller->IsTimerActive());

    // "Force Retry" stops the timer and asks the service now.
    view.answerForce = true;
    controller->OnPauseResume();
    settle();
    EXPECT_FALSE(controller->IsTimerActive() && controller->State() != WaitingTimer);
    EXPECT_FALSE(emulator.requestsTo("/c_GetGalleryImages.asp").isEmpty());
}

TEST_F(FullUploadTest, PauseHoldsTheJobsAndCloseEmptiesTheList)
{
    const int g = gallery("Summer", 100);
    const int a = image(g, "a.jpg", 4 << 20);
    emulator.script(kUpload, {QJsonObject{{"read_block", 4096}, {"read_delay", 0.02}, {"normal", true}}});
    make();
    add(g, a);
    controller->OnPauseResume(); // nothing runs: nothing to pause
    EXPECT_EQ(controller->State(), Stopped);
    controller->OnStartStop();
    ASSERT_EQ(controller->State(), Running);
    controller->OnPauseResume();
    EXPECT_EQ(controller->State(), Paused);
    EXPECT_EQ(view.buttons->pauseResume.text, QString("Resume"));
    controller->OnStartStop(); // the paused job wakes and sees the stop
    EXPECT_EQ(controller->State(), WaitingToStop);
    settle();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_EQ(dbFullSize(g, a), 0);
    EXPECT_TRUE(controller->RequestClose());
    EXPECT_TRUE(controller->Images().empty());
    EXPECT_TRUE(owner.files.IsEmpty());
}

TEST_F(FullUploadTest, FilesThatAreNoImagesAreNotSent)
{
    const int g = gallery("Summer", 100);
    const int photo = image(g, "photo.jpg");
    const QString folder = m_db.GetGalleryPath(g);
    std::vector<int> bad;
    // A camera photo cut short still holds its header and EXIF stamp.
    for (const auto& [name, bytes] : {std::pair{"bad0.jpg", QByteArray()}, std::pair{"text.jpg", QByteArray("a note\n")},
                                      std::pair{"cut.jpg", cameraJpeg().left(20 * 1024)}}) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ASSERT_TRUE(m_db.AddOrUpdateImage(g, name, 1700000000, int(bytes.size())));
        bad.push_back(int(scalar(QString("SELECT ImageID FROM GalleryImages WHERE FileName='%1'").arg(name))));
    }
    // Judging a file is a decode that takes seconds for a large picture: it
    // is done on the upload's thread, never on the window's.
    const QThread* const window = QThread::currentThread();
    std::atomic<int> judgedOnTheWindowsThread{0};
    server.SetThumbnailMaker([&, window](const QString& path, QSize size, int) {
        if (QThread::currentThread() == window)
            ++judgedOnTheWindowsThread;
        return standIns.contains(path) ? QByteArray("JPEG") : Create_TN_Memory(path, size, -1);
    });
    make();
    add(g, bad[0]);
    add(g, photo);
    add(g, bad[1]);
    add(g, bad[2]);
    run();
    EXPECT_EQ(judgedOnTheWindowsThread.load(), 0);
    EXPECT_EQ(controller->State(), Stopped);
    const QJsonArray uploads = emulator.requestsTo(kUpload);
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_TRUE(uploads[0].toObject().value("parts").toArray().last().toObject().value("filename").toString().endsWith(
        "/photo.jpg"));
    EXPECT_EQ(dbFullSize(g, photo), ImageState_FullSize);
    for (const auto& [row, id] : {std::pair{0, bad[0]}, std::pair{2, bad[1]}, std::pair{3, bad[2]}}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(view.rows[row].text, CVelmoraServer::NoThumbnailText());
        EXPECT_TRUE(view.hasEvent(view.rows[row].file + ": " + CVelmoraServer::NoThumbnailText(), C::ErrorColour));
        EXPECT_EQ(dbFullSize(g, id), 0);
    }
    // The run does not end saying that all were uploaded, nor does the next.
    const QString refused = "Not uploaded in this run (tried again by the next one): bad0.jpg, text.jpg, cut.jpg";
    EXPECT_TRUE(view.hasEvent(refused, C::ErrorColour));
    EXPECT_FALSE(view.hasEvent("All images has been uploaded.", C::DoneColour));
    view.events.clear();
    run();
    EXPECT_TRUE(view.hasEvent(refused, C::ErrorColour));
    EXPECT_FALSE(view.hasEvent("All images are already on the server, nothing to upload.", C::DoneColour));
    EXPECT_EQ(emulator.requestsTo(kUpload).size(), 1);
}

TEST_F(FullUploadTest, AClosingLineOverTwoGalleriesNamesTheGallery)
{
    // Two galleries each hold a cut-short "cut.jpg": the line tells them apart.
    std::vector<std::pair<int, int>> ids;
    for (const char* name : {"Set A", "Set B"}) {
        const int g = gallery(name, 100 + int(ids.size()));
        const QString path = m_db.GetGalleryPath(g) + "/cut.jpg";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(cameraJpeg().left(20 * 1024));
        f.close();
        ASSERT_TRUE(m_db.AddOrUpdateImage(g, "cut.jpg", 1700000000, int(f.size())));
        ids.emplace_back(g, int(scalar(QString("SELECT ImageID FROM GalleryImages WHERE GalleryID=%1").arg(g))));
    }
    ids.emplace_back(ids[0].first, image(ids[0].first, "cut1.jpg", 100));
    make();
    for (const auto& [g, id] : ids)
        add(g, id);
    run();
    EXPECT_TRUE(view.hasEvent("Not uploaded in this run (tried again by the next one): Set A/cut.jpg, Set B/cut.jpg",
                              C::ErrorColour))
        << view.history.join("\n").toStdString();
}

TEST_F(FullUploadTest, PendingImageOfAnEarlierRunCanBeForced)
{
    // Failed in an earlier run a moment ago: the record has no check time,
    // the check is not due, the countdown runs and the user may force it.
    const int g = gallery("Summer", 100);
    const int a = image(g, "a.jpg");
    QFile file(m_db.GetGalleryPath(g) + "/a.jpg");
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    sql(QString("UPDATE GalleryImages SET UploadTime=%1, UpdateOperation=128 WHERE ImageID=%2")
            .arg(QDateTime::currentSecsSinceEpoch() - 60)
            .arg(a));
    make();
    add(g, a);
    ASSERT_EQ(controller->Images()[0].CheckTime, 0);
    controller->OnStartStop();
    ASSERT_EQ(controller->State(), WaitingTimer);
    EXPECT_EQ(view.buttons->pauseResume.enabled, std::optional<bool>(true));
    view.answerForce = true;
    controller->OnPauseResume();
    ASSERT_EQ(view.forceQuestions.size(), 1);
    EXPECT_TRUE(view.forceQuestions[0].startsWith("First will be a.jpg at "));
    settle();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_EQ(emulator.requestsTo(kUpload).size(), 1);
    EXPECT_EQ(dbFullSize(g, a), ImageState_FullSize);
}

TEST_F(FullUploadTest, PauseIsLeftOutOfTheRateAndShownInTheStatus)
{
    const int g = gallery("Summer", 100);
    const qint64 size = 8 << 20;
    const int a = image(g, "a.jpg", size);
    emulator.script(kUpload, {QJsonObject{{"read_block", 32768}, {"read_delay", 0.01}, {"normal", true}}});
    make();
    add(g, a);
    QElapsedTimer wall;
    wall.start();
    controller->OnStartStop();
    ASSERT_EQ(controller->State(), Running);
    controller->OnPauseResume();
    ASSERT_EQ(controller->State(), Paused);
    EXPECT_EQ(view.statuses.last(), C::PausedText());
    const int pauseMs = 3000;
    QElapsedTimer paused;
    paused.start();
    while (paused.elapsed() < pauseMs) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    controller->OnPauseResume();
    EXPECT_EQ(view.statuses.last(), "Now uploading image a.jpg");
    settle();
    const qint64 wallMs = wall.elapsed();
    ASSERT_EQ(dbFullSize(g, a), ImageState_FullSize);
    const QRegularExpressionMatch m = QRegularExpression("at ([0-9.]+)kB/sec uploaded").match(view.rows[0].text);
    ASSERT_TRUE(m.hasMatch()) << view.rows[0].text.toStdString();
    // Counted with the pause, the rate could not pass this.
    const double withHalfThePause = double(size) / 1024.0 / (double(wallMs - pauseMs / 2) / 1000.0);
    EXPECT_GT(m.captured(1).toDouble(), withHalfThePause) << view.rows[0].text.toStdString();
}

TEST_F(FullUploadTest, SlowLinkUploadsAreReportedUploadedAtTheLinksRate)
{
    // A slow office line: the service reads at 1 MB/s, and the time-outs are
    // those of settings that hold none (1 s). Each photo leaves well after it
    // was handed to the kernel; the service stores it, and so must we.
    VelmoraSettings account = emulatorAccount();
    account.longSend = account.longRecv = 1000;
    server.SetSettings(account);
    const double rate = 1000000;
    emulator.set({{"read_rate", rate}, {"rcvbuf", 65536}});
    settings.longSessions = 1;
    const int g = gallery("Summer", 100);
    std::vector<int> ids;
    // Synchronised before, as a gallery is when its photos go full size.
    for (const char* name : {"a.jpg", "b.jpg"})
        ids.push_back(syncedImage(g, name, 1500000));
    make();
    for (int id : ids)
        add(g, id);
    run();
    EXPECT_EQ(controller->State(), Stopped);
    EXPECT_EQ(view.history.last(), "All images has been uploaded.") << view.history.join("\n").toStdString();
    const QJsonObject stored = emulator.state().value("images").toObject();
    SyncGalleryEntry entry;
    entry.galleryId = g;
    entry.state = GalleryState::Unchanged;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i]);
        const ImageStatusRecord r = record(g, ids[i]);
        EXPECT_EQ(r.fullSizeState(), ImageState_FullSize);
        EXPECT_EQ(r.syncState(), ImageState_Synced);
        const QJsonObject onService = stored.value(QString::number(5100 + ids[i])).toObject();
        EXPECT_EQ(onService.value("fullsize_size").toInteger(), r.FileSize);
        // The rate shown is the link's, not the speed of a copy into the kernel.
        const QString text = view.rows.at(i).text;
        const QRegularExpressionMatch m = QRegularExpression("at ([0-9.]+)kB/sec uploaded on ").match(text);
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        EXPECT_LT(m.captured(1).toDouble(), 1.1 * rate / 1024) << text.toStdString();
        entry.images.push_back(r);
    }
    // The synchronisation then shows the gallery as synchronised.
    EXPECT_EQ(SyncController::GalleryStatusWord(entry), "SYNCed");
}

TEST_F(FullUploadTest, SettingsChangedDuringAPauseAreUsedWhenItGoesOn)
{
    // The controller reads its settings as the program gives them, not once.
    const int g = gallery("Summer", 100);
    const int a = image(g, "a.jpg", 8 << 20);
    emulator.script(kUpload, {QJsonObject{{"read_block", 32768}, {"read_delay", 0.01}, {"status", 500}}});
    controller = std::make_unique<FullUploadController>(m_db, server, owner, view, [this] { return settings; });
    add(g, a);
    controller->OnStartStop();
    controller->OnPauseResume();
    ASSERT_EQ(controller->State(), Paused);
    // The time-outs dialog meanwhile: a shorter wait before the service is asked.
    settings.fsiUploadDelay = 60000;
    settings.timerPeriod = 500;
    controller->OnPauseResume();
    settle();
    ASSERT_EQ(controller->State(), WaitingTimer);
    EXPECT_EQ(controller->Countdown().Length(), 60000);
    EXPECT_EQ(controller->Countdown().Period(), 500);
}
