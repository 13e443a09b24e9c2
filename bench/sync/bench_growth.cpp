// How a run's time grows with the gallery it works in. Each image a run
// finishes is written back to the catalogue and to the gallery's directory
// file, so a gallery that already holds many images must not make each new
// one dearer.
//
// Synchronisation: 100 new 1600x1200 JPEGs into a gallery that already holds
// 2,000 or 10,000 synchronised images, against 100 new ones into an empty
// gallery, against the service emulator, the client making the renditions
// with its own maker (one decode a photo). Each run is timed from Start
// until it has stopped and its gallery's directory file is written (the
// run's last rewrite may be a worker's, after the run's end). FTP upload:
// the full size of those 100 (synchronised by then) from the gallery of
// 2,100 or 10,100, against from the gallery of 100, to the FTP test server;
// judged by the UI thread's processor time over the run (the directory file
// still owed at its end included, until it is written), since the test
// server's own time swings the wall time. Two galleries of each kind, run in
// the order empty, 2,000, 10,000, 10,000, 2,000, empty; the best of each.
// Goal: at most 1.5 times the empty gallery's time (flat per upload). The
// synchronisation is judged twice: by its wall time, and by the UI thread's
// time in its events (wall time, so a handler waiting on the disk counts;
// the longest such event is the window's longest freeze, printed beside
// it).
//
// Then the first synchronisation of a gallery of 20,000 photos the service
// has not seen: the UI thread's longest event over the run, until its
// directory file is written (goal below 0.1 s: the window never freezes
// for the gallery's size).
//
// Before each run the gallery's files are dropped from the page cache
// (written back, then posix_fadvise(POSIX_FADV_DONTNEED) on each), as after
// a restart: files just written would spare every read of them.
//
// The existing images are copies of one small JPEG, their rows written
// synchronised through the catalogue (not timed).
//
// `bench_growth --first-only` runs only the first synchronisation of the
// large gallery.

#include "bench/BenchResult.h"
#include "bench/sync/SyncBench.h"
#include "core/settings/Settings.h"
#include "service/upload/FTPUploadController.h"
#include "service/upload/FTPUploader.h"
#include "service/upload/FullUploadController.h"
#include "store/thumbs/Thumbnails.h"
#include "tests/platform/ftp/FtpServer.h"

// Qt
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>

// System
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <ctime>
#include <map>
#include <vector>

namespace {

constexpr int kExistingSizes[] = {2000, 10000};
constexpr int kNew = 100;
// The photos of the first synchronisation of a large gallery.
constexpr int kFirst = 20000;

class SilentFullView : public IFullUploadView
{
public:
    void AddRow(const QString&, const QString&, int, const QString&) override {}
    void ClearRows() override {}
    void SetRowText(int, const QString&) override {}
    void SetRowIcon(int, int) override {}
    void ShowRow(int) override {}
    void CreateProgress(int, int) override {}
    bool IsProgressCellVisible(int) override { return true; }
    void ShowProgress(int, bool) override {}
    void SetProgress(int, int, const QString&) override {}
    void DestroyProgress(int) override {}
    void AddEvent(const QString&, std::uint32_t, int) override {}
    void ClearEventColour(int) override {}
    void ClearEvents() override {}
    void SetStatusText(const QString&) override {}
    void ShowCountdown(int, int, const QString&) override {}
    void HideCountdown() override {}
    void SetButtons(const zel::transfer::UploadButtons&) override {}
    bool AskForceRetry(const QString&) override { return false; }
    bool IsWindowVisible() const override { return true; }
    void CloseWindow() override {}
};

struct Gallery
{
    int id = 0;
    int existing = 0; // images already in it
};

// Writes every image row of the gallery as synchronised, with a tag.
bool markSynchronised(CZELDB& db, int galleryId, int serverGalleryId, int& nextTag)
{
    zel::bench::StatusCollector walk;
    if (!db.ReportGalleryStates(walk))
        return false;
    CZELDB::BatchScope batch(db);
    const auto now = static_cast<std::int32_t>(std::time(nullptr));
    for (ImageStatusRecord r : walk.images[galleryId]) {
        r.ImageState = ImageState_Synced;
        r.ServerGalleryID = serverGalleryId;
        r.ServerImageID = nextTag++;
        r.SyncTime = now;
        r.StatusTime = now;
        if (!db.UpdateImageState(r, 3))
            return false;
    }
    return batch.commit();
}

// One FTP upload run of the gallery's new images (synchronised, tagged);
// the UI thread's processor seconds from Start until the run has ended and
// its owed directory file is written, negative when it did not end or did not
// send them all.
double ftpUpload(CZELDB& db, zel::test::FtpServer& ftp, int galleryId)
{
    using TimedFtpController = zel::bench::Timed<FTPUploadController, WM_FTP_UPLOAD_ENDED>;
    zel::bench::StatusCollector walk;
    db.ReportGalleryStates(walk);
    SilentFullView view;
    zel::test::SilentTransferOwner owner;
    TimedFtpController controller(&db, owner, view, ftp.port());
    int added = 0;
    for (const ImageStatusRecord& r : walk.images[galleryId])
        if (QFileInfo(r.FullPath).fileName().startsWith("NEW_") && r.ServerImageID > 0) {
            controller.AddImage(r);
            ++added;
        }
    const int before = ftp.stored();
    auto& app = static_cast<zel::bench::BusyApplication&>(*QCoreApplication::instance());
    const qint64 busyBefore = app.busyNs;
    app.longestNs = 0;
    QElapsedTimer clock;
    clock.start();
    const qint64 cpu = zel::bench::threadCpuNs();
    controller.OnStartStop();
    zel::bench::waitUntil([&] { return controller.IsStopped() && controller.InFlight() == 0; }, 600000);
    db.FlushDirectoryFiles();
    const bool written = zel::bench::waitUntil([&] { return !db.DirectoryFilePending(galleryId); }, 600000);
    const double uiCpu = (zel::bench::threadCpuNs() - cpu) / 1e9;
    const double uiBusy = (app.busyNs - busyBefore) / 1e9;
    const double s = clock.nsecsElapsed() / 1e9;
    const bool ended = controller.IsStopped() && controller.InFlight() == 0 && written;
    controller.DeleteUploader();
    const int sent = ftp.stored() - before;
    std::printf(
        "FTP upload of %d images (%d stored) from a gallery of %d: %.2f s (UI thread %.2f s of processor time, "
        "of it the upload results %.2f s; %.2f s in events, the longest %.3f s)%s\n",
        added, sent, int(walk.images[galleryId].size()), s, uiCpu, controller.catalogueCpuNs / 1e9, uiBusy,
        app.longestNs / 1e9,
        ended ? "" : ", did not end");
    return ended && added == kNew && sent == kNew ? uiCpu : -1;
}

// Drops every file under the folder from the page cache; the number of
// files dropped.
int dropFromPageCache(const QString& folder)
{
    int dropped = 0;
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        // Dirty pages are not dropped: everything is written back first.
        ::syncfs(dirFd);
        ::close(dirFd);
    }
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const int fd = ::open(QFile::encodeName(it.next()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0)
            ++dropped;
        ::close(fd);
    }
    return dropped;
}

double best(double a, double b)
{
    return a < 0 || b < 0 ? -1 : std::min(a, b);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    zel::bench::BusyApplication app(argc, argv);
    const bool firstOnly = QCoreApplication::arguments().contains(QStringLiteral("--first-only"));
    // As the program does at start-up: image facts come from the imaging layer.
    zel::thumbs::installImageInfoReader();
    zel::bench::answerMessageBoxes();
    QTemporaryDir dir;
    qputenv("ZEL_REGISTRY_DIR", (dir.path() + "/registry").toUtf8());
    qputenv("ZEL_SOURCE_DIR", ZEL_SOURCE_DIR);
    qputenv("ZEL_TEST_PYTHON", ZEL_PYTHON);
    const auto syncMeasure = [](int existing) {
        return QString::asprintf("synchronisation of 100 new images, gallery of %d / empty gallery (s)", existing)
            .toStdString();
    };
    const auto uiMeasure = [](int existing) {
        return QString::asprintf("synchronisation of 100 new images, UI thread, gallery of %d / empty gallery (s)",
                                 existing)
            .toStdString();
    };
    const auto ftpMeasure = [](int existing) {
        return QString::asprintf("FTP upload of 100 images, UI thread, gallery of %d / of 100 (s)", existing + kNew)
            .toStdString();
    };
    const std::string firstMeasure =
        QString::asprintf("first synchronisation of %d images, the UI thread's longest event (s)", kFirst)
            .toStdString();
    const auto failAll = [&](const std::string& why) {
        zel::bench::printFailed(firstMeasure, why);
        for (int existing : kExistingSizes) {
            if (firstOnly)
                break;
            zel::bench::printFailed(syncMeasure(existing), why);
            zel::bench::printFailed(uiMeasure(existing), why);
            zel::bench::printFailed(ftpMeasure(existing), why);
        }
        return 1;
    };
    zel::test::ServiceEmulator emulator;
    zel::test::FtpServer ftp;
    if (!emulator.isRunning() || !ftp.isRunning())
        return failAll("the emulator or the FTP test server did not start");

    // ---- the galleries (not timed) ----
    QString why;
    CZELDB db;
    if (!zel::bench::openCatalogue(db, dir.path(), why))
        return failAll("catalogue: " + why.toStdString());
    const QString small = dir.path() + "/small.jpg";
    QDir().mkpath(dir.path() + "/photos");
    bool made = zel::bench::makePhoto(small, 7, QSize(160, 120));
    QStringList fresh;
    for (int i = 0; i < kNew && made; ++i) {
        fresh << dir.path() + QString("/photos/%1.jpg").arg(i);
        made = zel::bench::makePhoto(fresh.back(), 1000 + i);
    }
    // Run in this order: empty, 2,000, 10,000, 10,000, 2,000, empty.
    std::vector<Gallery> galleries = {{0, 0}, {0, 2000}, {0, 10000}, {0, 10000}, {0, 2000}, {0, 0}};
    if (firstOnly)
        galleries.clear();
    QJsonObject onService;
    int nextTag = 900000;
    for (size_t g = 0; g < galleries.size() && made; ++g) {
        Gallery& gallery = galleries[g];
        gallery.id = zel::bench::addGallery(db, QString("Of %1 %2").arg(gallery.existing).arg(g));
        made = gallery.id != 0;
        const int serverId = 100 + int(g);
        if (gallery.existing > 0) {
            CZELDB::BatchScope batch(db);
            for (int i = 0; i < gallery.existing && made; ++i)
                made = zel::bench::addImage(db, gallery.id, small,
                                            QString("OLD_%1.jpg").arg(i, 5, 10, QChar('0')));
            made = made && batch.commit() && markSynchronised(db, gallery.id, serverId, nextTag);
        }
        for (int i = 0; i < kNew && made; ++i)
            made = zel::bench::addImage(db, gallery.id, fresh[i],
                                        QString("NEW_%1.jpg").arg(i, 4, 10, QChar('0')));
        // The gallery exists on the service already, as a full one would.
        made = made && db.UpdateGalleryState({gallery.id, serverId}, 0);
        onService.insert(QString::number(serverId),
                         QJsonObject{{"name", db.GetGallery(gallery.id)->Name}, {"profile", QJsonObject()}});
    }
    // A gallery of kFirst photos the service has not seen yet, on it already.
    int first = made ? zel::bench::addGallery(db, QString("First %1").arg(kFirst)) : 0;
    made = first != 0;
    if (made) {
        CZELDB::BatchScope batch(db);
        for (int i = 0; i < kFirst && made; ++i)
            made = zel::bench::addImage(db, first, small, QString("IMG_%1.jpg").arg(i, 5, 10, QChar('0')));
        made = made && batch.commit() && db.UpdateGalleryState({first, 99}, 0);
        onService.insert("99", QJsonObject{{"name", db.GetGallery(first)->Name}, {"profile", QJsonObject()}});
    }
    if (!made)
        return failAll("the galleries could not be made");
    emulator.set({{"galleries", onService}, {"next_gallery_id", 200}});

    // The client's own thumbnail maker: both renditions from one decode.
    CVelmoraServer server;
    zel::bench::pointAtEmulator(server, emulator.host());

    // ---- synchronisation ----
    // The best time by the number of images already in the gallery.
    std::map<int, double> syncBest, ftpBest, uiBest, uiLongest;
    for (const Gallery& gallery : galleries) {
        const int before = zel::bench::storedThumbnails(emulator);
        const int dropped = dropFromPageCache(db.GetGalleryPath(gallery.id));
        const zel::bench::SyncRun run = zel::bench::synchronise(db, server, emulator.host(), {gallery.id});
        const int stored = zel::bench::storedThumbnails(emulator) - before;
        std::printf("sync of %d new images into a gallery of %d (%d files dropped from the page cache): %.2f s "
                    "(UI thread %.2f s in events, the longest %.3f s; catalogue on the UI thread %.2f s, "
                    "%.2f s of processor time), stored %d; the longest event: %s\n",
                    kNew, gallery.existing, dropped, run.seconds, run.uiBusySeconds, run.uiLongestSeconds,
                    run.catalogueSeconds, run.catalogueCpuSeconds, stored, qPrintable(app.longestWhat));
        const bool ok = run.stopped && stored == kNew && zel::bench::messageBoxes() == 0;
        const double s = ok ? run.seconds : -1;
        const double ui = ok ? run.uiBusySeconds : -1;
        syncBest[gallery.existing] = syncBest.count(gallery.existing) ? best(syncBest[gallery.existing], s) : s;
        uiBest[gallery.existing] = uiBest.count(gallery.existing) ? best(uiBest[gallery.existing], ui) : ui;
        uiLongest[gallery.existing] = std::max(uiLongest[gallery.existing], run.uiLongestSeconds);
    }
    int status = 0;
    bool firstFailed = false;
    {
        // The first synchronisation of the large gallery, its files cold: the
        // window's longest freeze over the run, its directory file written.
        const int before = zel::bench::storedThumbnails(emulator);
        const int dropped = dropFromPageCache(db.GetGalleryPath(first));
        const zel::bench::SyncRun run = zel::bench::synchronise(db, server, emulator.host(), {first}, 3600000);
        const int stored = zel::bench::storedThumbnails(emulator) - before;
        std::printf("first sync of a gallery of %d (%d files dropped from the page cache): %.2f s (UI thread %.2f s "
                    "in events; its start %.3f s, the longest event %.3f s: %s), stored %d\n",
                    kFirst, dropped, run.seconds, run.uiBusySeconds, run.startSeconds, app.longestNs / 1e9,
                    qPrintable(app.longestWhat), stored);
        if (!run.stopped || stored != kFirst || zel::bench::messageBoxes() > 0) {
            zel::bench::printFailed(firstMeasure, "the run did not store every image or write its file");
            firstFailed = true;
        } else {
            zel::bench::printResult(firstMeasure,
                                    QString::asprintf("%.3f s (run %.1f s)", run.uiLongestSeconds, run.seconds)
                                        .toStdString(),
                                    "0.1 s", run.uiLongestSeconds / 0.1, "< 0.1 s", run.uiLongestSeconds < 0.1);
        }
    }
    if (firstOnly)
        return firstFailed ? 1 : 0;
    for (int existing : kExistingSizes) {
        const double emptyS = syncBest[0], fullS = syncBest[existing];
        if (emptyS < 0 || fullS < 0) {
            zel::bench::printFailed(syncMeasure(existing), "a run did not store every image");
            status = 1;
            continue;
        }
        const double ratio = fullS / emptyS;
        std::printf("sync: %.2f s into the gallery of %d against %.2f s into the empty one: %.2fx\n", fullS,
                    existing, emptyS, ratio);
        zel::bench::printResult(syncMeasure(existing), zel::bench::format("%.2f s", fullS),
                                zel::bench::format("empty %.2f s", emptyS), ratio, "<= 1.5", ratio <= 1.5);
        const double emptyUi = uiBest[0], fullUi = uiBest[existing];
        const double uiRatio = emptyUi > 0 ? fullUi / emptyUi : 1e9;
        std::printf("sync: UI thread %.2f s in the gallery of %d (longest event %.3f s) against %.2f s in the empty "
                    "one (longest %.3f s): %.2fx\n",
                    fullUi, existing, uiLongest[existing], emptyUi, uiLongest[0], uiRatio);
        zel::bench::printResult(uiMeasure(existing),
                                QString::asprintf("%.2f s (longest %.3f s)", fullUi, uiLongest[existing]).toStdString(),
                                QString::asprintf("empty %.2f s (longest %.3f s)", emptyUi, uiLongest[0]).toStdString(),
                                uiRatio, "<= 1.5", uiRatio <= 1.5);
    }

    // ---- FTP upload of the same 100, now synchronised ----
    AppSettings& s = zel::appSettings();
    s.VelmoraUSER = "zel";
    s.VelmoraPassword = "secret";
    s.Inet.Inet_FTP_host = "127.0.0.1";
    s.Inet.Inet_FTP_user = "zel";
    s.Inet.Inet_FTP_pwd = "secret";
    s.Inet.Inet_FTP_dir = "zoziroz";
    s.Inet.Inet_FTP_timeout = 30;
    s.Inet.Inet_FTP_passive_mode = true;
    zel::settings::protectPasswords(s);
    for (const Gallery& gallery : galleries) {
        dropFromPageCache(db.GetGalleryPath(gallery.id));
        double t = status == 0 ? ftpUpload(db, ftp, gallery.id) : -1;
        if (zel::bench::messageBoxes() > 0)
            t = -1;
        ftpBest[gallery.existing] = ftpBest.count(gallery.existing) ? best(ftpBest[gallery.existing], t) : t;
    }
    for (int existing : kExistingSizes) {
        const double small = ftpBest[0], large = ftpBest[existing];
        if (small < 0 || large < 0) {
            zel::bench::printFailed(ftpMeasure(existing), status ? "the synchronisation before it failed"
                                                                 : "a run did not store every image");
            status = 1;
            continue;
        }
        const double ratio = large / small;
        std::printf("FTP: UI thread %.2f s from the gallery of %d against %.2f s from the gallery of 100: %.2fx\n",
                    large, existing + kNew, small, ratio);
        zel::bench::printResult(ftpMeasure(existing), zel::bench::format("%.2f s", large),
                                zel::bench::format("of 100 %.2f s", small), ratio, "<= 1.5", ratio <= 1.5);
    }
    return status != 0 || firstFailed ? 1 : 0;
}
