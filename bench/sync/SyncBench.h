#pragma once

// What the synchronisation benchmarks share: generated photographs, a
// catalogue of galleries in a folder, the service client pointed at the
// emulator, and one synchronisation run of chosen galleries, timed.

#include "platform/ui/MessageBox.h"
#include "service/client/VelmoraServer.h"
#include "service/sync/SyncController.h"
#include "store/db/CZELDB.h"
#include "store/db/schema/CatalogueSchema.h"
#include "tests/service/ServiceEmulator.h"
#include "tests/service/SilentSyncParts.h"

// Qt
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

// System
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <set>

namespace zel::bench {

// Processor time of the calling thread, in nanoseconds.
inline qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The application, timing the UI thread's work: the wall time of every
// event it handles (what a handler waits for on the disk included, which
// its processor time leaves out), summed, and the longest one (the window's
// longest freeze).
class BusyApplication : public QApplication
{
public:
    using QApplication::QApplication;
    qint64 busyNs = 0;
    qint64 longestNs = 0;

    bool notify(QObject* receiver, QEvent* e) override
    {
        if (QThread::currentThread() != thread() || m_depth > 0)
            return QApplication::notify(receiver, e);
        ++m_depth;
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(receiver, e);
        const qint64 n = t.nsecsElapsed();
        --m_depth;
        busyNs += n;
        if (n > longestNs) {
            longestNs = n;
            longestWhat = QString::asprintf("%s, event %d", receiver ? receiver->metaObject()->className() : "-",
                                            int(e->type()));
        }
        return r;
    }
    QString longestWhat; // the receiver and event type of the longest

private:
    int m_depth = 0; // the UI thread's only
};

// Runs the event loop until `done` holds or `limitMs` have passed. The loop
// sleeps between events (a timer wakes it to look again): a loop that polled
// would itself take the processor time the benchmarks measure.
template <class Done> bool waitUntil(Done done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(20);
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// Times the UI thread's handling of the message that ends each upload (the
// catalogue row, the tag, the directory file): the catalogue's part of a
// run, in wall time and in the thread's processor time (which a loaded
// machine does not stretch).
template <class Controller, int EndedMessage> class Timed : public Controller
{
public:
    using Controller::Controller;
    qint64 catalogueNs = 0;
    qint64 catalogueCpuNs = 0;

protected:
    bool event(QEvent* e) override
    {
        QElapsedTimer t;
        t.start();
        const qint64 cpu = threadCpuNs();
        const bool ended = e->type() == zel::ui::WindowMessageEvent::eventType() &&
                           static_cast<zel::ui::WindowMessageEvent*>(e)->message() == EndedMessage;
        const bool r = Controller::event(e);
        if (ended) {
            catalogueNs += t.nsecsElapsed();
            catalogueCpuNs += threadCpuNs() - cpu;
        }
        return r;
    }
};

using TimedController = Timed<SyncController, WM_SYNC_UPLOAD_ENDED>;

// A JPEG of gradients and shapes (at 1600x1200 about what a camera's
// reduced copy weighs).
inline bool makePhoto(const QString& path, int seed, QSize size = QSize(1600, 1200))
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 120, 230));
    g.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 200, 90));
    p.fillRect(image.rect(), g);
    QRandomGenerator rnd(seed);
    const int w = size.width(), h = size.height(), lo = 20 * w / 1600, hi = std::max(lo + 1, 200 * w / 1600);
    for (int i = 0; i < 300; ++i) {
        p.setBrush(QColor::fromRgb(rnd.generate()));
        p.drawEllipse(rnd.bounded(w), rnd.bounded(h), rnd.bounded(lo, hi), rnd.bounded(lo, hi));
    }
    p.end();
    return image.save(path, "JPEG", 88);
}

// Message boxes are answered OK and counted: a run that shows one did not
// go as measured.
inline int& messageBoxes()
{
    static int count = 0;
    return count;
}

inline void answerMessageBoxes()
{
    zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall& c) {
        std::fprintf(stderr, "message: %s\n", qPrintable(c.text));
        ++messageBoxes();
        return zel::ui::IDOK;
    });
}

// The catalogue under `folder` (made when `create`), its galleries in
// folder/Galleries.
inline bool openCatalogue(CZELDB& db, const QString& folder, QString& why, bool create = true)
{
    const QString galleries = folder + "/Galleries";
    QDir().mkpath(galleries);
    if (create && !zel::store::CreateCatalogueFile(folder + "/ZEL.MDB", &why))
        return false;
    if (!db.Open(folder + "/ZEL.MDB") || !db.LoadGalleryRoots(galleries) || !db.LoadGalleries() ||
        !db.LoadDefaultSettings()) {
        why = "the catalogue did not open";
        return false;
    }
    return true;
}

// A gallery without proof mark and its folder; its id, 0 on failure.
inline int addGallery(CZELDB& db, const QString& name)
{
    GalleryRecord r;
    int id = 0, seq = 0;
    db.GetNextGalleryIDs(id, seq);
    r.GalleryID = id;
    r.SeqNumber = seq;
    r.RootID = db.GetCurrentRootID();
    r.Name = name;
    r.Proof = -1;
    if (!db.InsertGallery(r) || !QDir().mkpath(db.GetGalleryPath(id)))
        return 0;
    return id;
}

// Copies a file into the gallery and adds its row.
inline bool addImage(CZELDB& db, int galleryId, const QString& from, const QString& name)
{
    const QString to = db.GetGalleryPath(galleryId) + "/" + name;
    return QFile::copy(from, to) &&
           db.AddOrUpdateImage(galleryId, name, 1700000000, int(QFileInfo(to).size()));
}

// The image records of the catalogue walk, by gallery.
class StatusCollector : public ITakeStatus
{
public:
    std::map<int, std::vector<ImageStatusRecord>> images;
    void TakeGalleryStatus(const GalleryStatusRecord& gallery) override
    {
        m_current = gallery.galleryId;
        images[m_current];
    }
    void TakeImageStatus(const ImageStatusRecord& image) override { images[m_current].push_back(image); }

private:
    int m_current = 0;
};

// The client of the studio's account at the emulator ("127.0.0.1:<port>").
inline void pointAtEmulator(CVelmoraServer& server, const QString& host)
{
    VelmoraSettings s;
    s.user = "studio";
    s.password = "secret";
    s.shopperId = "C7001";
    server.SetSettings(s);
    server.SetBaseUrl(host);
}

// Thumbnails the emulator has stored, all galleries and names together.
inline int storedThumbnails(zel::test::ServiceEmulator& emulator)
{
    const QJsonObject counts = emulator.state().value("store_counts").toObject();
    int n = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        n += it.value().toInt();
    return n;
}

struct SyncRun
{
    double seconds = 0;
    double uiBusySeconds = 0;    // the UI thread's events, wall time (see BusyApplication)
    double uiLongestSeconds = 0; // its longest event, or the start when longer
    double startSeconds = 0;     // the start (the Start button's handler)
    double catalogueSeconds = 0;
    double catalogueCpuSeconds = 0;
    bool stopped = false; // and its directory files written
};

// One synchronisation of the chosen galleries (all when empty), from Start
// until the run has stopped and their directory files are written, with at
// most `limitMs` of waiting for each.
inline SyncRun synchronise(CZELDB& db, CVelmoraServer& server, const QString& host,
                           const std::set<int>& galleries = {}, int limitMs = 600000)
{
    db.LoadGalleries();
    zel::test::SilentSyncView view;
    zel::test::SilentTransferOwner owner;
    SyncSettings settings;
    settings.velmoraUrl = host;
    TimedController controller(db, server, owner, view, settings);
    db.ReportGalleryStates(controller);
    controller.FillGrid(0);
    controller.SelectAllGalleries(galleries.empty());
    for (const auto& entry : controller.Entries())
        if (galleries.count(entry.galleryId))
            view.SetRowChecked(entry.row, true);
    auto* busy = dynamic_cast<BusyApplication*>(QCoreApplication::instance());
    const qint64 busyBefore = busy ? busy->busyNs : 0;
    if (busy)
        busy->longestNs = 0;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer start;
    start.start();
    controller.OnStartStop();
    const qint64 startNs = start.nsecsElapsed();
    waitUntil([&] { return controller.IsStopped(); }, limitMs);
    // The run is over once its galleries' directory files are written: a
    // worker may still be writing one when the controller stops.
    std::vector<int> ids;
    for (const auto& entry : controller.Entries())
        if (galleries.empty() || galleries.count(entry.galleryId))
            ids.push_back(entry.galleryId);
    const bool written = waitUntil(
        [&] { return std::none_of(ids.begin(), ids.end(), [&](int id) { return db.DirectoryFilePending(id); }); },
        limitMs);
    SyncRun run;
    run.seconds = clock.nsecsElapsed() / 1e9;
    if (busy) {
        // The start is no event: it is timed on its own.
        run.uiBusySeconds = (busy->busyNs - busyBefore + startNs) / 1e9;
        run.uiLongestSeconds = std::max(busy->longestNs, startNs) / 1e9;
        run.startSeconds = startNs / 1e9;
    }
    run.catalogueSeconds = controller.catalogueNs / 1e9;
    run.catalogueCpuSeconds = controller.catalogueCpuNs / 1e9;
    run.stopped = controller.IsStopped() && written;
    controller.Shutdown();
    return run;
}

} // namespace zel::bench
