// Images a second of a 500-image thumbnail synchronisation (5 galleries of
// generated 1600x1200 JPEGs) against the service emulator on loopback,
// against what a user would script instead, doing the same work: the same
// two renditions of each photo (the large box at the same JPEG quality, and
// 120x120) made by one-thread vipsthumbnail, one process a core, then the
// same forms posted by one curl process in sequence over one connection
// (--next) to the same emulator. Both are timed as processes, start to
// exit: ours is this program started again with "run", which opens the
// catalogue made beforehand and synchronises every gallery. Every post of
// both must be stored by the emulator, or the row fails. Goal: at least the
// rate of vipsthumbnail and curl together (ratio >= 1).
//
// The client makes the renditions with its own maker (both from one decode
// of the photo), in the run and alone. Then each part of our run is timed
// alone: making the 1,000 renditions on one thread, and posting the 500 ready bodies in sequence through our
// client; the catalogue's part (rows, tags, directory files) is the UI
// thread's time in the run, where nothing else runs on that thread.

#include "bench/BenchResult.h"
#include "bench/sync/SyncBench.h"
#include "platform/imaging/Imaging.h"
#include "store/thumbs/ImageSettings.h"
#include "store/thumbs/Thumbnails.h"

// Qt
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

// System
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kGalleries = 5;
constexpr int kPerGallery = 100;
constexpr int kImages = kGalleries * kPerGallery;

struct Photo
{
    QString source; // the generated file, as it was before our run tagged its copy
    QString path;   // the gallery's copy
    QString stem;   // unique name of the reference's renditions
    int serverGalleryId = 0;
};

// Seconds until every process has ended; negative when one failed.
double runAll(std::vector<std::unique_ptr<QProcess>>& processes, const QString& program,
              const std::vector<QStringList>& arguments)
{
    QElapsedTimer clock;
    clock.start();
    for (const QStringList& a : arguments) {
        processes.push_back(std::make_unique<QProcess>());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VIPS_CONCURRENCY", "1");
        processes.back()->setProcessEnvironment(env);
        processes.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        processes.back()->start(program, a);
    }
    bool ok = true;
    for (auto& p : processes) {
        if (!p->waitForFinished(600000))
            p->kill();
        ok = ok && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    }
    const double s = clock.nsecsElapsed() / 1e9;
    return ok ? s : -1;
}

// The "run" process: every gallery of the catalogue in `folder` synchronised
// with the emulator at `host`; prints the split of its time, exit status 0
// when the run ended without a message box.
int runProcess(const QString& folder, const QString& host)
{
    QString why;
    CZELDB db;
    if (!zel::bench::openCatalogue(db, folder, why, false)) {
        std::fprintf(stderr, "catalogue: %s\n", qPrintable(why));
        return 1;
    }
    // The client's own thumbnail maker: both renditions from one decode.
    CVelmoraServer server;
    zel::bench::pointAtEmulator(server, host);
    const zel::bench::SyncRun run = zel::bench::synchronise(db, server, host);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto secondsOf = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    std::printf("split %.3f %.3f %.3f\n", secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime),
                run.catalogueSeconds, run.catalogueCpuSeconds);
    return run.stopped && zel::bench::messageBoxes() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // As the program does at start-up: image facts come from the imaging layer.
    zel::thumbs::installImageInfoReader();
    zel::bench::answerMessageBoxes();
    if (argc == 4 && QByteArray(argv[1]) == "run") {
        qputenv("ZEL_REGISTRY_DIR", QByteArray(argv[2]) + "/registry");
        return runProcess(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QTemporaryDir dir;
    qputenv("ZEL_REGISTRY_DIR", (dir.path() + "/registry").toUtf8());
    qputenv("ZEL_SOURCE_DIR", ZEL_SOURCE_DIR);
    if (!QByteArray(ZEL_PYTHON).isEmpty())
        qputenv("ZEL_TEST_PYTHON", ZEL_PYTHON);
    const char* measure = "synchronisation of 500 images / vipsthumbnail + curl --next (images/s)";
    zel::test::ServiceEmulator emulator;
    if (!emulator.isRunning()) {
        zel::bench::printFailed(measure, "the emulator did not start");
        return 1;
    }

    // The catalogue and its photos (not timed), closed before our run.
    QString why;
    auto db = std::make_unique<CZELDB>();
    if (!zel::bench::openCatalogue(*db, dir.path(), why)) {
        zel::bench::printFailed(measure, "catalogue: " + why.toStdString());
        return 1;
    }
    QDir().mkpath(dir.path() + "/photos");
    std::vector<Photo> photos;
    for (int g = 0; g < kGalleries; ++g) {
        const int id = zel::bench::addGallery(*db, QString("Shoot %1").arg(g));
        for (int i = 0; i < kPerGallery; ++i) {
            const QString name = QString("IMG_%1.jpg").arg(i, 4, 10, QChar('0'));
            Photo photo;
            photo.stem = QString("g%1_IMG_%2").arg(g).arg(i, 4, 10, QChar('0'));
            photo.source = dir.path() + "/photos/" + photo.stem + ".jpg";
            photo.path = db->GetGalleryPath(id) + "/" + name;
            if (id == 0 || !zel::bench::makePhoto(photo.source, g * kPerGallery + i) ||
                !zel::bench::addImage(*db, id, photo.source, name)) {
                zel::bench::printFailed(measure, "the galleries could not be made");
                return 1;
            }
            photos.push_back(photo);
        }
    }

    db.reset();

    // ---- ours, a process of its own ----
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {"run", dir.path(), emulator.host()});
    if (!child.waitForFinished(600000))
        child.kill();
    const double oursS = clock.nsecsElapsed() / 1e9;
    const bool oursEnded = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    double runCpuS = 0, catalogueS = 0, catalogueCpuS = 0;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("split "))
            std::sscanf(line.constData(), "split %lf %lf %lf", &runCpuS, &catalogueS, &catalogueCpuS);
    const int uploads = emulator.requestsTo("/_vti_bin/upload2basket.dll").size();
    const int storedByOurs = zel::bench::storedThumbnails(emulator);
    std::printf("sync: %d images in %.2f s, %.1f images/s (posts %d, stored %d)\n", kImages, oursS,
                kImages / oursS, uploads, storedByOurs);
    if (!oursEnded || uploads != kImages || storedByOurs != kImages) {
        zel::bench::printFailed(measure, QString("our run: exit %1, %2 posts, %3 stored of %4")
                                             .arg(child.exitCode())
                                             .arg(uploads)
                                             .arg(storedByOurs)
                                             .arg(kImages)
                                             .toStdString());
        return 1;
    }
    db = std::make_unique<CZELDB>();
    if (!zel::bench::openCatalogue(*db, dir.path(), why, false)) {
        zel::bench::printFailed(measure, "catalogue after the run: " + why.toStdString());
        return 1;
    }
    for (Photo& photo : photos) {
        for (const GalleryRecord& g : db->Galleries())
            if (photo.path.startsWith(db->GetGalleryPath(g.GalleryID) + "/"))
                photo.serverGalleryId = g.ServerGalleryID;
    }
    CVelmoraServer server;
    zel::bench::pointAtEmulator(server, emulator.host());

    // ---- the reference: vipsthumbnail, one process a core, then curl ----
    // The renditions as ours makes them: the large box of the settings and
    // 120x120, at the JPEG quality our encoder uses for the lead quality.
    const QSize large = server.Settings().largeTNSize;
    const int quality = zel::imaging::jpegQualityFromLead(zel::thumbs::imageSettings().leadQuality);
    const QString tn = dir.path() + "/tn";
    QDir().mkpath(tn);
    const int cores = std::max(1, QThread::idealThreadCount());
    std::vector<QStringList> arguments;
    const int share = (kImages + cores - 1) / cores;
    for (int from = 0; from < kImages; from += share) {
        QStringList files;
        for (int i = from; i < std::min(kImages, from + share); ++i)
            files << photos[size_t(i)].source;
        // Both renditions in one process a core, one after the other.
        arguments.push_back(
            QStringList{"-c",
                        QString("vipsthumbnail -s %1x%2 -o '%3/%s_L.jpg[Q=%4,strip]' \"$@\" && "
                                "vipsthumbnail -s 120x120 -o '%3/%s_S.jpg[Q=%4,strip]' \"$@\"")
                            .arg(large.width())
                            .arg(large.height())
                            .arg(tn)
                            .arg(quality),
                        "vips"} +
            files);
    }
    std::vector<std::unique_ptr<QProcess>> vips;
    const double vipsS = runAll(vips, "sh", arguments);
    if (vipsS < 0 || QDir(tn).entryList(QDir::Files).size() != 2 * kImages) {
        zel::bench::printFailed(measure, "vipsthumbnail failed (make bench installs libvips-tools)");
        return 1;
    }

    // The forms ours posts: the same text parts and the two renditions as
    // JPEG parts under the image's name. Text parts go as form-string, so
    // that no value is read as a file.
    const VelmoraSettings account = server.Settings();
    QFile config(dir.path() + "/curl.cfg");
    config.open(QIODevice::WriteOnly);
    const QString url = "http://" + emulator.host() + server.GetUploadDllPath();
    for (size_t i = 0; i < photos.size(); ++i) {
        const Photo& p = photos[i];
        const QString name = QFileInfo(p.path).fileName();
        QString entry = i > 0 ? "next\n" : "";
        entry += QString("url = \"%1\"\n").arg(url);
        const QStringList texts = {"cid=" + account.shopperId,
                                   "errorpage=../done.asp",
                                   "normalpage=../done.asp",
                                   "source=" + account.sourceName,
                                   "galleryid=" + QString::number(p.serverGalleryId),
                                   "userid=" + account.user,
                                   "password=" + account.password,
                                   "ThumbOnly=TRUE"};
        for (const QString& t : texts)
            entry += QString("form-string = \"%1\"\n").arg(t);
        for (const char* part : {"L", "S"})
            entry += QString("form = \"InFile%1=@%2/%3_%4.jpg;type=image/pjpeg;filename=%5\"\n")
                         .arg(part[0] == 'L' ? 1 : 2)
                         .arg(tn, p.stem, part, name);
        // "Expect:" off, as our client sends the body with its headers.
        entry += "header = \"Expect:\"\noutput = \"/dev/null\"\n";
        config.write(entry.toUtf8());
    }
    config.close();
    QProcess curl;
    clock.restart();
    curl.start("curl", {"-s", "-K", config.fileName()});
    if (!curl.waitForFinished(600000))
        curl.kill();
    const double curlS = clock.nsecsElapsed() / 1e9;
    const int storedByCurl = zel::bench::storedThumbnails(emulator) - storedByOurs;
    const double referenceS = vipsS + curlS;
    std::printf("reference: vipsthumbnail (%d processes, one thread each) %.2f s, then curl --next %.2f s: "
                "%.2f s, %.1f images/s (stored %d, curl exit %d)\n",
                int(arguments.size()), vipsS, curlS, referenceS, kImages / referenceS, storedByCurl,
                curl.exitCode());
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0 || storedByCurl != kImages) {
        zel::bench::printFailed(measure, QString("the reference's posts: %1 of %2 stored, curl exit %3")
                                             .arg(storedByCurl)
                                             .arg(kImages)
                                             .arg(curl.exitCode())
                                             .toStdString());
        return 1;
    }

    // ---- each part of our run alone ----
    // Wall time and this thread's processor time, which the other work of a
    // loaded machine does not stretch.
    std::vector<CVelmoraServer::ThumbnailRenditions> made;
    made.reserve(photos.size());
    clock.restart();
    qint64 cpu = zel::bench::threadCpuNs();
    for (const Photo& p : photos)
        made.push_back(server.MakeThumbnailRenditions(-1, p.path));
    const double makingS = clock.nsecsElapsed() / 1e9;
    const double makingCpuS = (zel::bench::threadCpuNs() - cpu) / 1e9;
    CVelmoraSession* session = server.GetLongSession(false);
    int posted = 0;
    clock.restart();
    cpu = zel::bench::threadCpuNs();
    for (size_t i = 0; i < photos.size(); ++i) {
        int tag = 0;
        if (server.Upload_TN_ToGallery(session, photos[i].serverGalleryId, -1, photos[i].path, tag,
                                       &made[i]) == SUCCESS)
            ++posted;
    }
    const double postingS = clock.nsecsElapsed() / 1e9;
    const double postingCpuS = (zel::bench::threadCpuNs() - cpu) / 1e9;
    server.ReleaseLongSession(session, false);
    const int storedAlone = zel::bench::storedThumbnails(emulator) - storedByOurs - storedByCurl;
    qint64 ourBytes = 0, theirBytes = 0;
    for (const auto& m : made)
        ourBytes += m.large.size() + m.small.size();
    for (const QFileInfo& f : QDir(tn).entryInfoList(QDir::Files))
        theirBytes += f.size();
    std::printf("  renditions: ours %.1f KB an image, vipsthumbnail's %.1f KB\n", ourBytes / 1024.0 / kImages,
                theirBytes / 1024.0 / kImages);
    std::printf(
        "  split of our run (s, wall / processor):\n"
        "    thumbnail making alone, one thread: %.2f / %.2f (%.1f ms an image)\n"
        "    the run's processor time, every thread of the process: %.2f\n"
        "    posting the ready bodies alone, one after the other: %.2f / %.2f (%d posted, %d stored)\n"
        "    catalogue (UI thread's handling of the results, in the run): %.2f / %.2f\n",
        makingS, makingCpuS, 1000 * makingCpuS / kImages, runCpuS, postingS, postingCpuS, posted,
        storedAlone, catalogueS, catalogueCpuS);
    if (posted != kImages || storedAlone != kImages) {
        zel::bench::printFailed(measure, "posting the ready bodies alone did not store them all");
        return 1;
    }

    const double ratio = referenceS / oursS;
    std::printf("ratio %.2fx (goal >= 1): %s\n", ratio, ratio >= 1 ? "met" : "NOT met");
    zel::bench::printResult(measure, zel::bench::format("%.1f/s", kImages / oursS),
                            zel::bench::format("vips + curl %.1f/s", kImages / referenceS), ratio, ">= 1",
                            ratio >= 1);
    return 0;
}
