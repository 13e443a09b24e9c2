// Images a second of a 500-image thumbnail synchronisation (5 galleries of
// generated 1600x1200 JPEGs) against the service emulator on loopback, with
// the split of its time: thumbnail making (on the look-ahead workers, beside
// the uploads), catalogue work (row, tag, directory file) on the UI thread. Beside it, in
// the same run, one curl process posts the same 500 upload bodies to the
// same endpoint in sequence over one connection (--next): what a user would
// script instead. Goal: at least 0.8x curl's rate.

#include "bench/BenchResult.h"
#include "platform/ui/MessageBox.h"
#include "service/client/VelmoraServer.h"
#include "service/sync/SyncController.h"
#include "service/transfer/TransferOwner.h"
#include "store/db/CZELDB.h"
#include "store/db/schema/CatalogueSchema.h"
#include "store/thumbs/Thumbnails.h"
#include "tests/service/ServiceEmulator.h"
#include "tests/service/SilentSyncParts.h"

// Qt
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

// System
#include <atomic>
#include <cstdio>

namespace {

constexpr int kGalleries = 5;
constexpr int kPerGallery = 100;

// Times the UI thread's handling of the upload results.
class TimedController : public SyncController
{
public:
    using SyncController::SyncController;
    qint64 catalogueNs = 0;

protected:
    bool event(QEvent* e) override
    {
        QElapsedTimer t;
        t.start();
        const bool ended = e->type() == zel::ui::WindowMessageEvent::eventType() &&
                           static_cast<zel::ui::WindowMessageEvent*>(e)->message() == WM_SYNC_UPLOAD_ENDED;
        const bool r = SyncController::event(e);
        if (ended)
            catalogueNs += t.nsecsElapsed();
        return r;
    }
};

void makePhoto(const QString& path, int seed)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1600, 1200);
    g.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 120, 230));
    g.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 200, 90));
    p.fillRect(image.rect(), g);
    QRandomGenerator rnd(seed);
    for (int i = 0; i < 300; ++i) {
        p.setBrush(QColor::fromRgb(rnd.generate()));
        p.drawEllipse(rnd.bounded(1600), rnd.bounded(1200), rnd.bounded(20, 200), rnd.bounded(20, 200));
    }
    p.end();
    image.save(path, "JPEG", 88);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall& c) {
        std::fprintf(stderr, "message: %s\n", qPrintable(c.text));
        return zel::ui::IDOK;
    });
    QTemporaryDir dir;
    qputenv("ZEL_REGISTRY_DIR", (dir.path() + "/registry").toUtf8());
    qputenv("ZEL_SOURCE_DIR", ZEL_SOURCE_DIR);
    if (!QByteArray(ZEL_PYTHON).isEmpty())
        qputenv("ZEL_TEST_PYTHON", ZEL_PYTHON);
    zel::test::ServiceEmulator emulator;
    const char* measure = "synchronisation of 500 images / curl --next (images/s)";
    if (!emulator.isRunning()) {
        zel::bench::printFailed(measure, "the emulator did not start");
        return 1;
    }

    // The catalogue and its photos (not timed).
    const QString galleriesFolder = dir.path() + "/Galleries";
    QDir().mkpath(galleriesFolder);
    QString why;
    CZELDB db;
    if (!zel::store::CreateCatalogueFile(dir.path() + "/ZEL.MDB", &why) || !db.Open(dir.path() + "/ZEL.MDB") ||
        !db.LoadGalleryRoots(galleriesFolder) || !db.LoadGalleries() || !db.LoadDefaultSettings()) {
        zel::bench::printFailed(measure, "catalogue: " + why.toStdString());
        return 1;
    }
    for (int g = 0; g < kGalleries; ++g) {
        GalleryRecord r;
        int id = 0, seq = 0;
        db.GetNextGalleryIDs(id, seq);
        r.GalleryID = id;
        r.SeqNumber = seq;
        r.RootID = db.GetCurrentRootID();
        r.Name = QString("Shoot %1").arg(g);
        r.Proof = -1;
        db.InsertGallery(r);
        QDir().mkpath(db.GetGalleryPath(id));
        for (int i = 0; i < kPerGallery; ++i) {
            const QString name = QString("IMG_%1.jpg").arg(i, 4, 10, QChar('0'));
            makePhoto(db.GetGalleryPath(id) + "/" + name, g * kPerGallery + i);
            db.AddOrUpdateImage(id, name, 1700000000, int(QFileInfo(db.GetGalleryPath(id) + "/" + name).size()));
        }
    }
    db.LoadGalleries();

    CVelmoraServer server;
    VelmoraSettings s;
    s.user = "studio";
    s.password = "secret";
    s.shopperId = "C7001";
    server.SetSettings(s);
    server.SetBaseUrl(emulator.host());
    std::atomic<qint64> thumbNs{0};
    server.SetThumbnailMaker([&](const QString& path, QSize size, int proof) {
        QElapsedTimer t;
        t.start();
        QSize fitted = size;
        QByteArray out = Create_TN_Memory(path, fitted, proof);
        thumbNs += t.nsecsElapsed();
        return out;
    });

    zel::test::SilentSyncView view;
    zel::test::SilentTransferOwner owner;
    SyncSettings settings;
    settings.velmoraUrl = emulator.host();
    TimedController controller(db, server, owner, view, settings);
    db.ReportGalleryStates(controller);
    controller.FillGrid(0);
    controller.SelectAllGalleries(true);
    QElapsedTimer clock;
    clock.start();
    controller.OnStartStop();
    while (!controller.IsStopped() && clock.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const double oursS = clock.nsecsElapsed() / 1e9;
    const int uploads = emulator.requestsTo("/_vti_bin/upload2basket.dll").size();

    // The same bodies, rebuilt as they were sent, posted by one curl.
    QDir().mkpath(dir.path() + "/bodies");
    QFile config(dir.path() + "/curl.cfg");
    config.open(QIODevice::WriteOnly);
    const QString url = "http://" + emulator.host() + server.GetUploadDllPath();
    int bodies = 0;
    for (const auto& entry : controller.Entries()) {
        for (const auto& image : entry.images) {
            QByteArray body;
            server.BuildUploadForm(entry.serverGalleryId, entry.proof, image.FullPath, -2, body);
            const QString file = dir.path() + QString("/bodies/%1").arg(bodies++);
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(body);
            // "Expect:" off, as our client sends the body with its headers:
            // otherwise curl waits for the server's 100 Continue.
            config.write(QString("%1url = \"%2\"\ndata-binary = \"@%3\"\nheader = \"%4\"\nheader = \"Expect:\"\n"
                                 "output = \"/dev/null\"\n")
                             .arg(bodies > 1 ? "next\n" : "", url, file, server.UploadContentTypeHeader())
                             .toUtf8());
        }
    }
    config.close();
    QProcess curl;
    clock.restart();
    curl.start("curl", {"-s", "-K", config.fileName()});
    if (!curl.waitForFinished(600000))
        curl.kill();
    const double curlS = clock.nsecsElapsed() / 1e9;

    const int images = kGalleries * kPerGallery;
    const double ours = images / oursS, theirs = bodies / curlS;
    std::printf("sync: %d images in %.2f s, %.1f images/s (uploads %d)\n", images, oursS, ours, uploads);
    // The next images' thumbnails are made on workers while one is sent;
    // the UI thread's catalogue work runs beside both.
    std::printf("  split: thumbnail making %.2f s (summed over the workers, beside the uploads); "
                "catalogue %.2f s (UI thread, alongside)\n",
                thumbNs.load() / 1e9, controller.catalogueNs / 1e9);
    std::printf("curl --next, one connection: %d bodies in %.2f s, %.1f images/s (exit %d)\n", bodies, curlS, theirs,
                curl.exitCode());
    const double ratio = ours / theirs;
    std::printf("ratio %.2fx (goal >= 0.8x): %s\n", ratio, ratio >= 0.8 ? "met" : "NOT met");
    if (!controller.IsStopped() || uploads < images || curl.exitStatus() != QProcess::NormalExit ||
        curl.exitCode() != 0 || bodies < images) {
        zel::bench::printFailed(measure, QString("ours sent %1 of %2, curl exit %3, %4 bodies")
                                             .arg(uploads)
                                             .arg(images)
                                             .arg(curl.exitCode())
                                             .arg(bodies)
                                             .toStdString());
        return 1;
    }
    zel::bench::printResult(measure, zel::bench::format("%.1f/s", ours), zel::bench::format("curl %.1f/s", theirs),
                            ratio, ">= 0.8", ratio >= 0.8);
    return 0;
}
