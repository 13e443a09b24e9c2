// The HTTP full-size upload as a table: every state an image may be in before
// a run, against every way a run may end, the program's own (Stop, a signal)
// and the world's (a crash at each step of the upload, a slow clock answer,
// a lost reply). After that run and one more, the service holds each image
// once and whole, and every run that ended by itself named each image it
// left out and said why, never ending green while one was left out. One
// emulator serves every row.

#include "tests/service/FullUploadTestKit.h"

#include "core/trace/Trace.h"
#include "core/util/Paths.h"
#include "service/autofulfil/OrderCheck.h"
#include "tests/support/TestEnvironment.h"

// Qt
#include <QCryptographicHash>
#include <QProcess>

using namespace zel::test;
using namespace zel::transfer;
using C = FullUploadController;

namespace {

const QString kUpload = "/_vti_bin/upload2basket.dll";
const QString kPhoto = "photo.jpg";
const QString kNote = "note.jpg";
const QString kRenamed = "Bride_0004.jpg";
// A photo larger than one chunk, so a body is on the wire for a while.
constexpr qint64 kPhotoSize = 1 << 20;

enum class Before {
    NeverSynchronised,
    Synchronised,
    SyncPending,          // its thumbnail's reply was lost; the service holds the thumbnail
    FullSizePending,      // synchronised; its full size's reply was lost, the service holds it
    FullSizePendingNoTag, // the same for an image that was never synchronised
    Uploaded,
    NotAnImage,
    // Uploaded long before, then the photo changed: in the program (the row
    // reads "Updated"), or by another program (a newer file, the row as it was).
    ChangedInProgram,
    ChangedElsewhere,
    // Synchronised, and a customer's order waits on its image.
    Ordered,
    // Uploaded long before, ordered, renamed in the program, and a new
    // version saved over it by another program.
    OrderedRenamed,
    // Synchronised, renamed in the program, and ordered on the service
    // before the program fetched the order.
    OrderedRenamedUnfetched,
};

enum class Ending {
    Normal,
    AccountFull,
    StopInBody,
    StopWhilePaused,
    StopInReplyWait,
    StopInCountdown,
    SignalInBody,
    SignalInReplyWait,
    ReplyLost,
    BodyStalled,
    // kill -9 of the program running the upload: the catalogue as the crash
    // leaves it, the service with whatever it received.
    CrashBeforeBody, // the request is open, no byte of the body arrived
    CrashMidBody,    // part of the body arrived
    CrashAfterBody,  // every byte arrived and was stored; the reply is held
    CrashAfterReply, // the reply came; the question after it is held
    // The service's time answer takes 2.5 s, then the upload's reply is lost.
    SlowClockReplyLost,
    // The answers between the time answer and the upload take 2.5 s (a slow
    // service, a busy machine), then the upload's reply is lost.
    SlowStartReplyLost,
    // A crash before the body, and then the service's record of the image
    // is touched within the window (a caption, another workstation): no
    // full size arrived.
    TouchedNoFullSize,
};

bool ordered(Before b)
{
    return b == Before::Ordered || b == Before::OrderedRenamed || b == Before::OrderedRenamedUnfetched;
}

bool renamed(Before b) { return b == Before::OrderedRenamed || b == Before::OrderedRenamedUnfetched; }

// The columns of an image row that say where the image stands on the
// service, NULLs read as 0 or empty.
struct RowColumns
{
    int serverImageId = 0, updateOperation = 0, uploadTime = 0, orderState = 0, syncTime = 0, updateDate = 0;
    QString fileName, fileOldName;

    bool operator==(const RowColumns&) const = default;
    std::string text() const
    {
        return QString("ServerImageID=%1 UpdateOperation=%2 UploadTime=%3 OrderState=%4 SyncTime=%5 UpdateDate=%6 "
                       "FileName=%7 FileOldName=%8")
            .arg(serverImageId)
            .arg(updateOperation)
            .arg(uploadTime)
            .arg(orderState)
            .arg(syncTime)
            .arg(updateDate)
            .arg(fileName, fileOldName)
            .toStdString();
    }
};

bool isCrash(Ending e)
{
    return e == Ending::CrashBeforeBody || e == Ending::CrashMidBody || e == Ending::CrashAfterBody ||
           e == Ending::CrashAfterReply || e == Ending::TouchedNoFullSize;
}

const char* name(Before b)
{
    switch (b) {
    case Before::NeverSynchronised: return "never synchronised";
    case Before::Synchronised: return "synchronised";
    case Before::SyncPending: return "synchronisation pending";
    case Before::FullSizePending: return "full size pending";
    case Before::FullSizePendingNoTag: return "full size pending, never synchronised";
    case Before::Uploaded: return "already uploaded";
    case Before::NotAnImage: return "not a readable image";
    case Before::ChangedInProgram: return "uploaded, then changed in the program";
    case Before::ChangedElsewhere: return "uploaded, then changed by another program";
    case Before::Ordered: return "ordered";
    case Before::OrderedRenamed: return "uploaded, ordered, renamed and changed";
    case Before::OrderedRenamedUnfetched: return "renamed and ordered before the order was fetched";
    }
    return "";
}

const char* name(Ending e)
{
    switch (e) {
    case Ending::Normal: return "normal";
    case Ending::AccountFull: return "account full";
    case Ending::StopInBody: return "stop in the body";
    case Ending::StopWhilePaused: return "stop while paused";
    case Ending::StopInReplyWait: return "stop in the reply wait";
    case Ending::StopInCountdown: return "stop in the countdown";
    case Ending::SignalInBody: return "signal in the body";
    case Ending::SignalInReplyWait: return "signal in the reply wait";
    case Ending::ReplyLost: return "reply lost after storing";
    case Ending::BodyStalled: return "body stalled";
    case Ending::CrashBeforeBody: return "crash before the body";
    case Ending::CrashMidBody: return "crash in the body";
    case Ending::CrashAfterBody: return "crash after the body left";
    case Ending::CrashAfterReply: return "crash after the reply";
    case Ending::SlowClockReplyLost: return "slow clock answer, reply lost";
    case Ending::SlowStartReplyLost: return "slow start after the clock answer, reply lost";
    case Ending::TouchedNoFullSize: return "crash before the body, then the record touched";
    }
    return "";
}

QString sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

class FullUploadOnceTest : public FullUploadFixture
{
public:
    void SetUp() override
    {
        FullUploadFixture::SetUp();
        startServiceClock();
        VelmoraSettings account = emulatorAccount();
        account.longSend = 1000;      // a stalled body fails soon
        account.longRecv = 120000;    // a held reply is ended by the test only
        server.SetSettings(account);
        settings.longSessions = 1;
        settings.fsiUploadDelay = 600000;
    }

    // The service's clock runs on from this second with real time, as a
    // service's does: a copy carries the second it was stored in, never one
    // before its upload began, however long a busy machine took to start it.
    // Its seconds turn over at their own instant, not at the local clock's.
    void startServiceClock()
    {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        m_serviceNow = ms / 1000;
        m_serviceOffset = double(m_serviceNow) - double(ms) / 1000.0;
        emulator.set({{"now", 0}, {"offset", m_serviceOffset}});
    }

    // The same clock `seconds` further on.
    void serviceClockAhead(int seconds) { emulator.set({{"offset", m_serviceOffset + seconds}}); }

    // A gallery on the service holding one image in the state `before`.
    void prepare(Before before, int& galleryId, int& imageId, int& serviceGallery)
    {
        serviceGallery = 300 + m_cells++;
        galleryId = gallery(QString("Cell %1").arg(m_cells), serviceGallery);
        if (before == Before::NotAnImage) {
            QFile f(m_db.GetGalleryPath(galleryId) + "/" + kNote);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("a note\n");
            f.close();
            EXPECT_TRUE(m_db.AddOrUpdateImage(galleryId, kNote, 1700000000, 7));
            imageId = int(scalar(QString("SELECT ImageID FROM GalleryImages WHERE GalleryID=%1").arg(galleryId)));
            return;
        }
        imageId = image(galleryId, kPhoto, kPhotoSize);
        const QString path = m_db.GetGalleryPath(galleryId) + "/" + kPhoto;
        // A photo taken an hour before: no run sees it as changed since its upload.
        QFile photo(path);
        EXPECT_TRUE(photo.open(QIODevice::ReadWrite));
        EXPECT_TRUE(photo.setFileTime(QDateTime::fromSecsSinceEpoch(m_serviceNow - 3600),
                                      QFileDevice::FileModificationTime));
        photo.close();
        const qint64 synced = m_serviceNow - 1000;
        const int tag = 90000 + m_cells;
        QJsonObject onService{{"gallery_id", serviceGallery}, {"name", kPhoto}, {"flag", true}, {"time", synced},
                              {"fullsize", false}};
        const QJsonObject whole{{"fullsize", true}, {"fullsize_size", kPhotoSize}, {"fullsize_sha256", sha256(path)},
                                {"fullsize_count", 1}, {"time", m_serviceNow}};
        const auto on = [&](const QJsonObject& more) {
            QJsonObject o = onService;
            for (auto it = more.begin(); it != more.end(); ++it)
                o[it.key()] = it.value();
            put(tag, o);
        };
        const QString row = QString(" WHERE GalleryID=%1 AND ImageID=%2").arg(galleryId).arg(imageId);
        switch (before) {
        case Before::NeverSynchronised: break;
        case Before::Synchronised:
            sql(QString("UPDATE GalleryImages SET ServerImageID=%1, SyncTime=%2").arg(tag).arg(synced) + row);
            on({});
            break;
        case Before::SyncPending:
            sql(QString("UPDATE GalleryImages SET UpdateOperation=64, SyncTime=%1").arg(synced) + row);
            on({});
            break;
        case Before::FullSizePending:
        case Before::Uploaded:
            // Operation bit 128: the full size's result is pending.
            sql(QString("UPDATE GalleryImages SET ServerImageID=%1, SyncTime=%2, UploadTime=%3, UpdateOperation=%4")
                    .arg(tag)
                    .arg(synced)
                    .arg(m_serviceNow)
                    .arg(before == Before::FullSizePending ? 128 : 0) +
                row);
            on(whole);
            break;
        case Before::FullSizePendingNoTag:
            sql(QString("UPDATE GalleryImages SET UploadTime=%1, UpdateOperation=128").arg(m_serviceNow) + row);
            on(whole);
            break;
        case Before::NotAnImage: break;
        case Before::ChangedInProgram:
        case Before::ChangedElsewhere:
        case Before::OrderedRenamed: {
            // Its full size went a quarter of an hour ago.
            const qint64 uploaded = m_serviceNow - 900;
            sql(QString("UPDATE GalleryImages SET ServerImageID=%1, SyncTime=%2, UploadTime=%3, OrderState=%4, "
                        "UpdateOperation=0")
                    .arg(tag)
                    .arg(synced)
                    .arg(uploaded)
                    .arg(before == Before::OrderedRenamed ? 1 : 0) +
                row);
            QJsonObject earlier = whole;
            earlier["time"] = uploaded;
            on(earlier);
            if (before == Before::OrderedRenamed)
                renameInProgram(galleryId, imageId);
            // The new version: other bytes, written a minute ago (the
            // next run's clock is ahead by seconds: not a later change).
            const QString now = record(galleryId, imageId).FullPath;
            const qint64 written = m_serviceNow - 60;
            QFile changed(now);
            EXPECT_TRUE(changed.open(QIODevice::WriteOnly));
            changed.write(QByteArray(kPhotoSize, 'y'));
            EXPECT_TRUE(changed.setFileTime(QDateTime::fromSecsSinceEpoch(written), QFileDevice::FileModificationTime));
            changed.close();
            if (before == Before::ChangedInProgram)
                EXPECT_TRUE(m_db.UpdateImageFile(galleryId, imageId, int(written), int(kPhotoSize)));
            break;
        }
        case Before::Ordered:
        case Before::OrderedRenamedUnfetched:
            sql(QString("UPDATE GalleryImages SET ServerImageID=%1, SyncTime=%2, OrderState=%3, UpdateOperation=0")
                    .arg(tag)
                    .arg(synced)
                    .arg(before == Before::Ordered ? 1 : 0) +
                row);
            on({});
            if (before == Before::OrderedRenamedUnfetched)
                renameInProgram(galleryId, imageId);
            break;
        }
        if (ordered(before))
            emulator.set({{"orders", QJsonArray{tag}}});
    }

    // Renamed as the program's rename command records it.
    void renameInProgram(int galleryId, int imageId)
    {
        const QString folder = m_db.GetGalleryPath(galleryId);
        EXPECT_TRUE(QFile::rename(folder + "/" + kPhoto, folder + "/" + kRenamed));
        EXPECT_TRUE(m_db.RenameImage(galleryId, imageId, kRenamed));
        standIns << folder + "/" + kRenamed;
    }

    RowColumns columns(int galleryId, int imageId)
    {
        RowColumns c;
        auto conn = raw();
        auto q = conn->prepare(QString("SELECT ifnull(ServerImageID,0), ifnull(UpdateOperation,0), "
                                       "ifnull(UploadTime,0), ifnull(OrderState,0), ifnull(SyncTime,0), "
                                       "ifnull(UpdateDate,0), FileName, ifnull(FileOldName,'') FROM GalleryImages "
                                       "WHERE GalleryID=%1 AND ImageID=%2")
                                   .arg(galleryId)
                                   .arg(imageId));
        EXPECT_TRUE(q.next());
        c.serverImageId = q.toInt(0);
        c.updateOperation = q.toInt(1);
        c.uploadTime = q.toInt(2);
        c.orderState = q.toInt(3);
        c.syncTime = q.toInt(4);
        c.updateDate = q.toInt(5);
        c.fileName = q.toText(6);
        c.fileOldName = q.toText(7);
        return c;
    }

    // Every image the service holds in a gallery, by id.
    QJsonObject galleryOnService(int serviceGallery)
    {
        QJsonObject found;
        const QJsonObject images = emulator.state().value("images").toObject();
        for (auto it = images.begin(); it != images.end(); ++it)
            if (it.value().toObject().value("gallery_id").toInt() == serviceGallery)
                found[it.key()] = it.value();
        return found;
    }

    // Another workstation changes the records of the gallery's images now.
    void touchOnService(int serviceGallery)
    {
        const qint64 now = qint64(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + m_serviceOffset);
        const QJsonObject images = galleryOnService(serviceGallery);
        for (auto it = images.begin(); it != images.end(); ++it) {
            QJsonObject im = it.value().toObject();
            const qint64 t = qint64(im.value("time").toDouble());
            im["mod_times"] = QJsonArray{t, now, t};
            put(it.key().toInt(), im);
        }
    }

    // The record as the main view gives it: with its gallery's service id.
    void addAsTheLauncherDoes(int galleryId, int imageId, int serviceGallery)
    {
        ImageStatusRecord r = record(galleryId, imageId);
        r.ServerGalleryID = serviceGallery;
        controller->AddImage(r);
    }

    void put(int id, const QJsonObject& image)
    {
        emulator.command(QJsonObject{
            {"cmd", "put"}, {"key", "images"}, {"values", QJsonObject{{QString::number(id), image}}}});
    }

    // Delivers events until the run is over: stopped, or waiting on its
    // timer with nothing on the wire. `step` is asked on each pass and may
    // act once (press Stop, end the program).
    void runOut(const std::function<bool()>& step)
    {
        QElapsedTimer clock;
        clock.start();
        bool acted = false;
        while (clock.elapsed() < 30000) {
            QCoreApplication::processEvents();
            if (!acted && step && step())
                acted = true;
            if (!controller)
                return;
            const auto s = controller->State();
            if (controller->ActiveJobs() == 0 && (s == Stopped || s == WaitingTimer))
                return;
            QThread::msleep(2);
        }
        ADD_FAILURE() << "the run did not end within 30 s";
    }

    bool heldNow(const QString& hold)
    {
        return controller->ActiveJobs() > 0 &&
               emulator.command({{"cmd", "wait_held"}, {"name", hold}, {"timeout", 0}}).value("held").toBool();
    }

    bool bodyMoving() const { return !view.rows.empty() && view.rows[0].position > 0; }

    // What the service holds of the cell's image.
    QList<QJsonObject> onService(int serviceGallery, const QString& file)
    {
        QList<QJsonObject> found;
        const QJsonObject images = emulator.state().value("images").toObject();
        for (auto it = images.begin(); it != images.end(); ++it) {
            const QJsonObject im = it.value().toObject();
            if (im.value("gallery_id").toInt() == serviceGallery && im.value("name").toString() == file)
                found << im;
        }
        return found;
    }

    // The gallery holds one image, and its full size is the file's bytes
    // (under whatever name: a renamed photo's ordered image keeps its own).
    bool heldWhole(int serviceGallery, const QString& path)
    {
        const QJsonObject copies = galleryOnService(serviceGallery);
        if (copies.size() != 1)
            return false;
        const QJsonObject copy = copies.begin().value().toObject();
        return copy.value("fullsize").toBool() && copy.value("fullsize_sha256").toString() == sha256(path);
    }

    // Runs the upload in a program of its own and kills it (SIGKILL) once
    // the emulator shows the step `ending` names; a run that never reaches
    // the step (nothing to send) ends by itself.
    void crashAt(Ending ending, int galleryId, int imageId, int serviceGallery, const QString& hold)
    {
        const QString path = record(galleryId, imageId).FullPath;
        QProcess driver;
        driver.setProcessChannelMode(QProcess::ForwardedChannels);
        driver.start(FULLUPLOAD_DRIVER_PATH,
                     {this->path(), galleriesFolder(), emulator.host(), QString::number(galleryId),
                      QString::number(imageId), QString::number(serviceGallery), path,
                      standIns.contains(path) ? "1" : "0"});
        ASSERT_TRUE(driver.waitForStarted(10000));
        const auto reached = [&] {
            switch (ending) {
            case Ending::CrashBeforeBody:
            case Ending::TouchedNoFullSize:
            case Ending::CrashMidBody: return !emulator.requestsTo(kUpload).isEmpty();
            default:
                return emulator.command({{"cmd", "wait_held"}, {"name", hold}, {"timeout", 0.05}})
                    .value("held")
                    .toBool();
            }
        };
        QElapsedTimer clock;
        clock.start();
        bool atStep = false;
        while (!atStep && driver.state() == QProcess::Running && clock.elapsed() < 30000) {
            atStep = reached();
            driver.waitForFinished(20);
        }
        if (atStep) {
            driver.kill(); // SIGKILL: nothing of the program runs any more
            if (ending == Ending::CrashMidBody) {
                const auto upload = emulator.requestsTo(kUpload).at(0).toObject();
                EXPECT_GT(upload.value("body_length").toInt(), 0);
                EXPECT_FALSE(upload.value("complete").toBool());
            }
        } else {
            // Nothing to send, or ended before the step: it ran out whole.
            EXPECT_EQ(driver.state(), QProcess::NotRunning) << "the step never came";
            EXPECT_EQ(driver.exitCode(), 0);
        }
        if (driver.state() != QProcess::NotRunning)
            ASSERT_TRUE(driver.waitForFinished(10000));
    }

    qint64 m_serviceNow = 0;
    double m_serviceOffset = 0;
    int m_cells = 0;
};

} // namespace

// One state of the image before the run per instance, so that ctest runs
// the states side by side.
class FullUploadOnceTable : public FullUploadOnceTest, public ::testing::WithParamInterface<Before>
{
};

TEST_P(FullUploadOnceTable, EveryImageGoesOnceAndWholeAndEveryImageLeftOutIsNamed)
{
    const Before befores[] = {GetParam()};
    const Ending endings[] = {Ending::Normal,          Ending::AccountFull,     Ending::StopInBody,
                              Ending::StopWhilePaused, Ending::StopInReplyWait, Ending::StopInCountdown,
                              Ending::SignalInBody,    Ending::SignalInReplyWait, Ending::ReplyLost,
                              Ending::BodyStalled,     Ending::CrashBeforeBody,   Ending::CrashMidBody,
                              Ending::CrashAfterBody,  Ending::CrashAfterReply,   Ending::SlowClockReplyLost,
                              Ending::SlowStartReplyLost, Ending::TouchedNoFullSize};
    const QStringList green = {"All images has been uploaded.",
                               "All images are already on the server, nothing to upload."};
    for (const Before before : befores) {
        for (const Ending ending : endings) {
            SCOPED_TRACE(std::string(name(before)) + ", " + name(ending));
            emulator.clear();
            startServiceClock();
            int g = 0, id = 0, serviceGallery = 0;
            prepare(before, g, id, serviceGallery);
            const QString path = record(g, id).FullPath;
            const QString file = ExtractFileName(path);
            const bool readable = before != Before::NotAnImage;
            const QString hold = QString("hold %1").arg(m_cells);
            const RowColumns rowBefore = columns(g, id);
            const QJsonObject serviceBefore = galleryOnService(serviceGallery);
            // Bodies the service holds of the photo, and whether one is this
            // version of it.
            const int bodiesBefore =
                serviceBefore.isEmpty() ? 0 : serviceBefore.begin().value().toObject().value("fullsize_count").toInt();
            const bool heldBefore = heldWhole(serviceGallery, path);

            // -- the run under test
            switch (ending) {
            case Ending::AccountFull: emulator.set({{"storage", "1,1"}}); break;
            case Ending::StopInBody:
            case Ending::StopWhilePaused:
            case Ending::SignalInBody: emulator.set({{"read_rate", 2000000}, {"rcvbuf", 65536}}); break;
            case Ending::StopInReplyWait:
            case Ending::SignalInReplyWait: emulator.script(kUpload, {QJsonObject{{"hold", hold}}}); break;
            case Ending::ReplyLost: emulator.script(kUpload, {QJsonObject{{"drop_after", true}}}); break;
            case Ending::BodyStalled:
                emulator.set({{"rcvbuf", 65536}});
                emulator.script(kUpload, {QJsonObject{{"body_stall_after", 300000}, {"stall", 10}}});
                break;
            case Ending::CrashBeforeBody:
            case Ending::TouchedNoFullSize:
                emulator.script(kUpload, {QJsonObject{{"body_stall_after", 0}, {"stall", 10}}});
                break;
            case Ending::CrashMidBody:
                emulator.set({{"rcvbuf", 65536}});
                emulator.script(kUpload, {QJsonObject{{"body_stall_after", 300000}, {"stall", 10}}});
                break;
            case Ending::CrashAfterBody: emulator.script(kUpload, {QJsonObject{{"hold", hold}}}); break;
            case Ending::CrashAfterReply:
                // The reply is a redirect: the program asks for the errors
                // behind it next, and dies while that answer is held.
                emulator.script("/c_GetErrors.asp", {QJsonObject{{"hold", hold}}});
                break;
            case Ending::SlowClockReplyLost:
                emulator.script("/c_GetGWDTime.asp", {QJsonObject{{"delay", 2.5}, {"normal", true}}});
                emulator.script(kUpload, {QJsonObject{{"drop_after", true}}});
                break;
            case Ending::SlowStartReplyLost:
                emulator.script("/c_GetStorageInfo.asp", {QJsonObject{{"delay", 2.5}, {"normal", true}}});
                emulator.script(kUpload, {QJsonObject{{"drop_after", true}}});
                break;
            default: break;
            }
            view.rows.clear();
            view.events.clear();
            bool userEnded = false;
            if (isCrash(ending)) {
                // No line of a killed program is read.
                userEnded = true;
                crashAt(ending, g, id, serviceGallery, hold);
                if (ending == Ending::TouchedNoFullSize)
                    touchOnService(serviceGallery);
            } else {
                make();
                addAsTheLauncherDoes(g, id, serviceGallery);
                controller->OnStartStop();
            }
            bool paused = false;
            const auto stop = [&] {
                userEnded = true;
                controller->OnStartStop();
                return true;
            };
            // The program ends as at a logout: the dialog's owner stops
            // the jobs and the dialog goes.
            const auto signal = [&] {
                userEnded = true;
                controller->StopUploadJobs();
                controller.reset();
                return true;
            };
            // A crash left no controller: the run is over.
            runOut([&]() -> bool {
                switch (ending) {
                case Ending::StopInBody: return bodyMoving() && stop();
                case Ending::SignalInBody: return bodyMoving() && signal();
                case Ending::StopWhilePaused:
                    if (!paused && bodyMoving()) {
                        controller->OnPauseResume();
                        paused = controller->State() == Paused;
                        return false;
                    }
                    return paused && stop();
                case Ending::StopInReplyWait: return heldNow(hold) && stop();
                case Ending::SignalInReplyWait: return heldNow(hold) && signal();
                case Ending::StopInCountdown: return controller->State() == WaitingTimer && stop();
                default: return false;
                }
            });
            emulator.release(hold);
            // What the run left the service is through by the time anything
            // is read or checked, as it is by the time a check falls due: a
            // body whose last bytes were still on their way when the run
            // ended is read and stored meanwhile.
            EXPECT_TRUE(emulator.settle());
            const bool endedByItself = !userEnded && controller && controller->State() == Stopped;
            const bool waiting = !userEnded && controller && controller->State() == WaitingTimer;
            const QStringList lines = view.eventTexts();
            const bool leftOut = !readable || !heldWhole(serviceGallery, path);
            const auto say = [&] { return lines.join('\n').toStdString(); };
            if (leftOut) {
                for (const QString& done : green)
                    EXPECT_FALSE(lines.contains(done)) << say();
            }
            if (ending == Ending::AccountFull && readable && leftOut) {
                // Refused for room, the image waits for room, not for a check.
                EXPECT_FALSE(waiting) << say();
                EXPECT_TRUE(view.hasEvent("Not enough disc space in your account. Out of 1Mb allocated for your "
                                          "account 1.0Mb is already used",
                                          C::AccountFullColour))
                    << say();
                EXPECT_LE(emulator.requestsTo(kUpload).size(), 1);
            }
            if (endedByItself && leftOut) {
                EXPECT_TRUE(view.hasEvent(C::NotUploadedText({file}), C::ErrorColour)) << say();
            }
            // Whatever else the run met, a file that is no image says so.
            if (!readable && endedByItself) {
                EXPECT_TRUE(view.hasEvent(file + ": " + CVelmoraServer::NoThumbnailText(), C::ErrorColour)) << say();
            }
            // A stop is the user's, not a failure of the service.
            if (userEnded) {
                for (const FullEvent& e : view.events) {
                    if (e.text.startsWith(file + ": ")) {
                        EXPECT_EQ(e.colour, 0u) << e.text.toStdString();
                    }
                }
            }

            // The row says what the service holds: as it was, pending, or
            // this version stored under its tag. Left aside: the date of an
            // attempt or a check, the new and sync-pending bits, a tag a
            // pending check found, and the order the run fetched.
            const RowColumns rowAfter = columns(g, id);
            const QJsonObject serviceNow = galleryOnService(serviceGallery);
            const bool heldNow = heldWhole(serviceGallery, path);
            const auto norm = [&](RowColumns c) {
                c.updateDate = 0;
                c.updateOperation &= ~(1 | 64);
                if (rowBefore.serverImageId == 0 && serviceNow.contains(QString::number(c.serverImageId)))
                    c.serverImageId = 0;
                return c;
            };
            RowColumns base = rowBefore;
            if (before == Before::OrderedRenamedUnfetched)
                base.orderState = 1;
            if (rowAfter.updateOperation & 128) {
                // Pending: only the attempt's time is new.
                RowColumns expected = norm(base);
                expected.updateOperation |= 128;
                expected.uploadTime = rowAfter.uploadTime;
                EXPECT_EQ(norm(rowAfter), expected) << rowAfter.text() << " / " << expected.text();
            } else if (!(norm(rowAfter) == norm(base))) {
                // Written as stored: the service holds this version under
                // the row's tag, the order is delivered, the change is gone.
                EXPECT_TRUE(heldNow) << "stored in the row, not on the service: " << rowAfter.text();
                EXPECT_TRUE(serviceNow.contains(QString::number(rowAfter.serverImageId))) << rowAfter.text();
                EXPECT_EQ(rowAfter.updateOperation & ~1, rowBefore.updateOperation & 8) << rowAfter.text();
                EXPECT_EQ(rowAfter.orderState, base.orderState == 1 ? 2 : base.orderState) << rowAfter.text();
                EXPECT_NE(rowAfter.uploadTime, 0);
                EXPECT_EQ(rowAfter.syncTime, rowBefore.syncTime);
                EXPECT_EQ(rowAfter.fileName, rowBefore.fileName);
                EXPECT_EQ(rowAfter.fileOldName, rowBefore.fileOldName);
            } else {
                // As it was: the service holds what it held.
                EXPECT_EQ(heldNow, heldBefore) << rowAfter.text();
                EXPECT_EQ(serviceNow.keys(), serviceBefore.keys());
                if (!serviceNow.isEmpty())
                    EXPECT_EQ(serviceNow.begin().value().toObject().value("fullsize_count").toInt(), bodiesBefore);
            }
            if (!readable) {
                EXPECT_EQ(rowAfter, rowBefore) << rowAfter.text();
            }

            // -- one more run, later, once the account has room again and any
            // check is due
            controller.reset();
            emulator.set({{"storage", "500,1"}, {"read_rate", 0}, {"rcvbuf", 0}});
            serviceClockAhead(10);
            const int delay = settings.fsiUploadDelay;
            settings.fsiUploadDelay = 5000;
            view.rows.clear();
            view.events.clear();
            make();
            addAsTheLauncherDoes(g, id, serviceGallery);
            controller->OnStartStop();
            runOut(nullptr);
            settings.fsiUploadDelay = delay;
            const QStringList after = view.eventTexts();
            const auto sayAfter = [&] { return after.join('\n').toStdString(); };
            EXPECT_EQ(controller->State(), Stopped) << sayAfter();
            const QJsonObject copies = galleryOnService(serviceGallery);
            const RowColumns rowEnd = columns(g, id);
            if (readable) {
                EXPECT_EQ(copies.size(), 1) << "images in the gallery on the service";
                // An ordered image keeps its tag; the order waits on it.
                if (ordered(before))
                    EXPECT_TRUE(copies.contains(QString::number(rowBefore.serverImageId))) << "the ordered image";
                for (auto it = copies.begin(); it != copies.end(); ++it) {
                    const QJsonObject copy = it.value().toObject();
                    EXPECT_TRUE(copy.value("fullsize").toBool());
                    EXPECT_EQ(copy.value("fullsize_count").toInt(), heldBefore ? bodiesBefore : bodiesBefore + 1)
                        << "full-size bodies stored";
                    EXPECT_EQ(copy.value("fullsize_sha256").toString(), sha256(path));
                    // Every column of the row beside what the service holds.
                    EXPECT_EQ(rowEnd.serverImageId, it.key().toInt());
                    EXPECT_LE(std::abs(rowEnd.uploadTime - copy.value("time").toInt()), 30)
                        << rowEnd.text() << " stored at " << copy.value("time").toInt();
                }
                EXPECT_EQ(rowEnd.updateOperation, renamed(before) ? 8 : 0) << rowEnd.text();
                EXPECT_EQ(rowEnd.orderState, ordered(before) ? 2 : 0) << rowEnd.text() << "\n" << sayAfter();
                EXPECT_EQ(rowEnd.syncTime, rowBefore.syncTime) << rowEnd.text();
                EXPECT_EQ(rowEnd.fileName, rowBefore.fileName);
                EXPECT_EQ(rowEnd.fileOldName, rowBefore.fileOldName);
                const ImageStatusRecord r = record(g, id);
                EXPECT_EQ(r.fullSizeState(), ImageState_FullSize);
                QString state;
                GetImageStateText(state, r, 2);
                QString expected = rowBefore.syncTime != 0 ? "Synced,Full Size uploaded" : "Full Size uploaded";
                if (renamed(before))
                    expected += ",Renamed";
                EXPECT_EQ(state, expected);
                EXPECT_TRUE(after.contains(green[0]) || after.contains(green[1])) << sayAfter();
            } else {
                EXPECT_EQ(rowEnd, rowBefore) << rowEnd.text();
                EXPECT_TRUE(copies.isEmpty());
                EXPECT_TRUE(view.hasEvent(C::NotUploadedText({file}), C::ErrorColour)) << sayAfter();
                for (const QString& done : green)
                    EXPECT_FALSE(after.contains(done)) << sayAfter();
            }
            controller.reset();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(States, FullUploadOnceTable,
                         ::testing::Values(Before::NeverSynchronised, Before::Synchronised, Before::SyncPending,
                                           Before::FullSizePending, Before::FullSizePendingNoTag, Before::Uploaded,
                                           Before::NotAnImage, Before::ChangedInProgram, Before::ChangedElsewhere,
                                           Before::Ordered, Before::OrderedRenamed, Before::OrderedRenamedUnfetched),
                         [](const ::testing::TestParamInfo<Before>& info) {
                             QString n = QString::fromLatin1(name(info.param));
                             QString out;
                             for (const QChar c : n)
                                 if (c.isLetterOrNumber())
                                     out += c;
                             return out.toStdString();
                         });

namespace {

enum class BeforeFulfilment {
    Nothing,
    Synchronisation, // the order is checked only (the unattended default), then the studio synchronises
    ReplyLost,       // the fulfilment's reply is lost after the service stored the body
};

} // namespace

TEST_F(FullUploadOnceTest, AnOrderedImageRenamedBeforeItsFulfilmentGetsItsFullSizeUnderItsTag)
{
    struct Row
    {
        const char* what;
        BeforeFulfilment before;
    };
    const Row rows[] = {{"fulfilment at once", BeforeFulfilment::Nothing},
                        {"order checked, then a synchronisation", BeforeFulfilment::Synchronisation},
                        {"the fulfilment's reply lost", BeforeFulfilment::ReplyLost}};
    zel::test::TempFolder logs;
    zel::trace::setLoggingMode(1);
    WriteTraceText('0', 0, "start log", logs.path() + '/');
    const auto logText = [] {
        QFile file(zel::trace::logFileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    server.SetBaseUrl(emulator.host());
    const auto syncRun = [&] {
        SyncSettings syncSettings;
        syncSettings.velmoraUrl = emulator.host();
        syncSettings.shortUserDelay = syncSettings.timerPeriod = 600000;
        syncSettings.connectTimeout = 2000;
        RecordingView syncView;
        SyncController sync(m_db, server, owner, syncView, syncSettings);
        EXPECT_TRUE(m_db.ReportGalleryStates(sync));
        sync.FillGrid(0);
        sync.SelectAllGalleries(true);
        sync.OnStartStop();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000 && sync.State() == Running) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        const auto state = sync.State();
        sync.Shutdown();
        return state;
    };
    // The service's missing list, as a service keeps it: an image whose
    // full size it holds is no longer missing.
    const auto serviceFillsOrders = [&] {
        const QJsonObject images = emulator.state().value("images").toObject();
        QJsonArray still;
        for (const QJsonValue id : emulator.state().value("orders").toArray())
            if (!images.value(QString::number(id.toInt())).toObject().value("fullsize").toBool())
                still.append(id);
        emulator.set({{"orders", still}});
    };
    // One auto-fulfilment run: the order merged, its images handed to the
    // upload as the main view hands them, Start pressed.
    const auto fulfil = [&](int serviceGallery) {
        ZELTrace trace("PerformAF", "AF");
        std::vector<OrderItem> order;
        zel::af::OrderCheckRequest request{server, &m_db, emulator.host(), 2000};
        EXPECT_EQ(zel::af::fetchOrders(request, trace, order), zel::af::OrderFetch::Done);
        if (order.empty())
            return;
        view.rows.clear();
        view.events.clear();
        make();
        for (const OrderItem& item : order) {
            ImageStatusRecord r = record(item.galleryId, item.imageId);
            r.ServerGalleryID = serviceGallery;
            controller->AddImage(r);
        }
        controller->OnStartStop();
        runOut(nullptr);
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        emulator.clear();
        startServiceClock();
        int g = 0, id = 0, serviceGallery = 0;
        prepare(Before::Synchronised, g, id, serviceGallery);
        const int tag = 90000 + m_cells;
        // Renamed in the program, as its rename command records it.
        const QString folder = m_db.GetGalleryPath(g);
        ASSERT_TRUE(QFile::rename(folder + "/" + kPhoto, folder + "/Bride_0004.jpg"));
        ASSERT_TRUE(m_db.RenameImage(g, id, "Bride_0004.jpg"));
        standIns << folder + "/Bride_0004.jpg";
        const QString path = folder + "/Bride_0004.jpg";
        emulator.set({{"orders", QJsonArray{tag}}});
        const qsizetype logStart = logText().size();

        if (row.before == BeforeFulfilment::Synchronisation) {
            ZELTrace trace("PerformAF", "AF");
            std::vector<OrderItem> order;
            zel::af::OrderCheckRequest request{server, &m_db, emulator.host(), 2000};
            ASSERT_EQ(zel::af::fetchOrders(request, trace, order), zel::af::OrderFetch::Done);
            EXPECT_EQ(syncRun(), Stopped) << "the ordered image is not outstanding work";
            EXPECT_TRUE(emulator.requestsTo("/c_DeleteGalleryImage.asp").isEmpty());
            EXPECT_TRUE(emulator.requestsTo(kUpload).isEmpty());
        }
        if (row.before == BeforeFulfilment::ReplyLost)
            emulator.script(kUpload, {QJsonObject{{"drop_after", true}}});
        view.history.clear();
        fulfil(serviceGallery);

        // -- one more run: the dialog's own check once it is due, then the
        // next auto-fulfilment
        if (controller && controller->State() == WaitingTimer) {
            FullUploadSettings due = settings;
            due.fsiUploadDelay = 0;
            controller->SetSettings(due);
            controller->OnRetryTick();
            runOut(nullptr);
        }
        serviceFillsOrders();
        fulfil(serviceGallery);
        const auto say = [&] { return view.history.join('\n').toStdString(); };

        const QJsonObject images = emulator.state().value("images").toObject();
        const QJsonObject ordered = images.value(QString::number(tag)).toObject();
        if (ordered.isEmpty()) {
            ADD_FAILURE() << "the ordered image was deleted: " << say();
            controller.reset();
            continue;
        }
        EXPECT_TRUE(ordered.value("fullsize").toBool());
        EXPECT_EQ(ordered.value("fullsize_count").toInt(), 1) << "full-size bodies stored";
        EXPECT_EQ(ordered.value("fullsize_sha256").toString(), sha256(path));
        for (auto it = images.begin(); it != images.end(); ++it) {
            if (it.key() != QString::number(tag))
                EXPECT_NE(it.value().toObject().value("gallery_id").toInt(), serviceGallery) << "a second image";
        }
        EXPECT_TRUE(emulator.state().value("orders").toArray().isEmpty()) << "the order is filled";
        EXPECT_TRUE(view.history.filter("Old image").isEmpty()) << say();
        const QString log = logText().mid(logStart);
        EXPECT_FALSE(log.contains("does not exist in local DB")) << log.toStdString();
        ImageStatusRecord r = record(g, id);
        EXPECT_EQ(r.ServerImageID, tag);
        EXPECT_EQ(r.fullSizeState(), ImageState_FullSize);
        EXPECT_EQ(r.ImageState & ImageState_OperationMask, ImageState_Renamed) << "the rename is still to follow";

        // -- the rename follows: the synchronisation leaves an image with its
        // full size to the full-size upload, whose next run carries it out
        EXPECT_EQ(syncRun(), Stopped);
        EXPECT_TRUE(emulator.state().value("images").toObject().contains(QString::number(tag)));
        view.rows.clear();
        view.events.clear();
        make();
        addAsTheLauncherDoes(g, id, serviceGallery);
        controller->OnStartStop();
        runOut(nullptr);
        EXPECT_FALSE(emulator.state().value("images").toObject().contains(QString::number(tag)));
        EXPECT_TRUE(view.history.contains(QString("Old image %1 was deleted from server.").arg(kPhoto))) << say();
        EXPECT_TRUE(heldWhole(serviceGallery, path)) << say();
        r = record(g, id);
        EXPECT_EQ(r.ImageState & ImageState_OperationMask, 0u);
        EXPECT_EQ(r.fullSizeState(), ImageState_FullSize);
        EXPECT_NE(r.ServerImageID, tag);
        controller.reset();
    }
    WriteTraceText('0', 0, "stop log", QString());
    zel::trace::setLoggingMode(0);
}
