// Times the main view against a bare baseline doing the same work without
// the view, in one run on the same files:
//   1. opening a 10,000-image gallery whose store exists, up to the first
//      paint with every visible thumbnail (goal: <= 2x; and <= 1.2x the
//      first screen of a 100-image gallery with its store), with the peak
//      resident size the entering adds until the provider is done (goal:
//      at most the store file's size + 32 MiB: records decoded when shown);
//   2. scrolling one page at 1,000, 10,000 and 100,000 items, per frame
//      (goal: <= 1.5x, and 100,000 within 1.2x of 1,000);
//   3. a gallery of at least 500 photos without a store: thumbnails per
//      second (goal: >= 0.9x of CreateTNFromFile on one thread per core)
//      and the first screen (goal: within 1.2x of creating its thumbnails
//      alone).
// Usage: mainview_bench <corpus folder> [thumbnails]

// Local
#include "app/ZELApp.h"
#include "bench/BenchResult.h"
#include "core/util/Files.h"
#include "store/db/CZELDB.h"
#include "store/db/FolderScan.h"
#include "store/db/schema/CatalogueSchema.h"
#include "store/thumbs/Thumbnails.h"
#include "store/thumbs/TNStorage.h"
#include "ui/view/MainForm.h"

// Qt
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

// System
#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <thread>
#include <unistd.h>

using namespace zel::content;

namespace {

constexpr QSize kScreen(1280, 1024);

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

bool g_failed = false;

void fail(const char* what, const char* why)
{
    std::printf("%s: %s\n", what, why);
    zel::bench::printFailed(std::string("main view: ") + what, why);
    g_failed = true;
}

void report(const char* what, double ours, double bare, double goal, bool lowerIsBetter = true)
{
    const double ratio = bare > 0 ? ours / bare : 0;
    const bool met = lowerIsBetter ? ratio <= goal : ratio >= goal;
    std::printf("%-44s view %9.2f  bare %9.2f  ratio %5.2f  goal %s%.2f  %s   rss %ld KB\n", what, ours, bare, ratio,
                lowerIsBetter ? "<=" : ">=", goal, met ? "met" : "MISSED", residentKb());
    zel::bench::printResult(std::string("main view: ") + QByteArray(what).trimmed().constData(),
                            zel::bench::format("%.2f", ours), zel::bench::format("bare %.2f", bare), ratio,
                            zel::bench::format(lowerIsBetter ? "<= %g" : ">= %g", goal), met);
}

// N names linked to the corpus files in turn (hard links where the file
// system allows, else copies).
QStringList linkFiles(const QStringList& corpus, const QString& folder, int n)
{
    QDir().mkpath(folder);
    QStringList names;
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("img%1.jpg").arg(i, 6, 10, QChar('0'));
        const QString target = folder + '/' + name;
        const QString source = corpus[i % corpus.size()];
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
            QFile::copy(source, target);
        names.append(name);
    }
    return names;
}

struct Catalogue
{
    QTemporaryDir dir;
    CZELApp app;
    QString galleries;

    bool open()
    {
        galleries = dir.filePath(QStringLiteral("Galleries"));
        QDir().mkpath(galleries);
        const QString file = dir.filePath(QStringLiteral("ZEL.MDB"));
        if (!zel::store::CreateCatalogueFile(file, nullptr))
            return false;
        app.m_pDB = std::make_unique<CZELDB>();
        return app.m_pDB->Open(file) && app.m_pDB->LoadGalleryRoots(galleries) && app.m_pDB->LoadGalleries();
    }

    int addGallery(const QString& name)
    {
        GalleryRecord g;
        int id = 0, seq = 0;
        app.m_pDB->GetNextGalleryIDs(id, seq);
        g.GalleryID = id;
        g.SeqNumber = seq;
        g.RootID = app.m_pDB->GetCurrentRootID();
        g.Name = name;
        app.m_pDB->InsertGallery(g);
        QDir().mkpath(app.m_pDB->GetGalleryPath(id));
        return id;
    }
};

bool allVisibleHaveThumbnails(const CMainForm& view)
{
    const CellMetrics m = view.metrics();
    const QRect seen(view.scrollPosition(), view.viewport()->size());
    for (const auto& item : view.galleryItems()) {
        if (item->cellRect(m).intersects(seen) && !item->m_hasThumbnail)
            return false;
        if (item->m_y > seen.bottom())
            break;
    }
    return true;
}

int visibleCount(const CMainForm& view)
{
    const CellMetrics m = view.metrics();
    const QRect seen(view.scrollPosition(), view.viewport()->size());
    int n = 0;
    for (const auto& item : view.galleryItems())
        n += item->cellRect(m).intersects(seen) ? 1 : 0;
    return n;
}

void drawCellsBare(QImage& screen, const std::vector<QImage>& images, const QStringList& names, int first, int count,
                   const CellMetrics& m, int columns, int top)
{
    QPainter p(&screen);
    p.fillRect(screen.rect(), Qt::white);
    p.setFont(captionFont());
    const QFontMetrics fm(captionFont());
    for (int i = first; i < first + count && i < names.size(); ++i) {
        const int x = (i % columns) * m.columnPitch();
        const int y = (i / columns) * m.rowPitch() - top;
        const QImage& image = images[size_t(i) % images.size()];
        p.drawImage(QPoint(x + (m.cellWidth() - image.width()) / 2, y + m.frameHeight), image);
        p.drawText(QRect(x + 4, y + 124, 120, m.lineHeight), Qt::AlignCenter,
                   fm.elidedText(names[i], Qt::ElideRight, 120));
    }
}

// ---- 1. Open a 10,000-image gallery whose store exists ----
// A gallery of `count` linked files whose rows and store exist, as for a
// gallery shown before.
int storedGallery(Catalogue& c, const QString& name, const QStringList& corpus, const std::vector<QImage>& thumbs,
                  int count, QStringList* names = nullptr)
{
    const int id = c.addGallery(name);
    const QString folder = c.app.m_pDB->GetGalleryPath(id);
    const QStringList linked = linkFiles(corpus, folder, count);
    c.app.m_pDB->LocalSync(id);
    CZEL_TN_Storage store(2);
    store.EnterFolder(folder);
    for (int i = 0; i < linked.size(); ++i) {
        TN_Header h;
        h.name = linked[i];
        time_t time = 0;
        quint32 size = 0;
        GetFileTimeAndSize(folder + '/' + linked[i], time, size);
        h.fileTime = std::uint32_t(time);
        h.fileSize = size;
        store.AddTN(h.name, thumbs[size_t(i) % thumbs.size()], h);
    }
    store.Flush();
    if (names)
        *names = linked;
    return id;
}

// Milliseconds from choosing the gallery to the first paint with every
// visible thumbnail.
double firstScreen(Catalogue& c, CMainForm& view, int id)
{
    QElapsedTimer t;
    t.start();
    c.app.SetCurrentGallery(id, -1);
    while (!allVisibleHaveThumbnails(view) && t.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    view.viewport()->repaint();
    return ms(t);
}

void openGallery(const QStringList& corpus)
{
    Catalogue c;
    if (!c.open()) {
        fail("open 10,000-image gallery with store", "no catalogue");
        return;
    }
    std::vector<QImage> thumbs;
    for (const QString& path : corpus) {
        QImage t;
        zel::imaging::FileInfo info;
        CreateTNFromFile(t, path, QSize(kThumbSize, kThumbSize), info);
        thumbs.push_back(t);
    }
    QStringList names;
    const int id = storedGallery(c, QStringLiteral("Large"), corpus, thumbs, 10000, &names);
    const int small = storedGallery(c, QStringLiteral("Small"), corpus, thumbs, 100);
    const QString folder = c.app.m_pDB->GetGalleryPath(id);
    const double storeMiB =
        double(QFileInfo(CZEL_TN_Storage::storeFilePath(folder)).size()) / (1 << 20);

    // Bare: list with times and sizes, read the store, draw the first screen.
    QElapsedTimer t;
    t.start();
    double bare = 0;
    {
        QStringList listed;
        QString error;
        zel::store::listJpegNames(folder, listed, error);
        for (const QString& name : listed) {
            time_t time = 0;
            quint32 size = 0;
            GetFileTimeAndSize(folder + '/' + name, time, size);
        }
        CZEL_TN_Storage bareStore(3);
        bareStore.EnterFolder(folder);
        const CellMetrics m = CellMetrics::thumbnail();
        const int columns = std::max(1, (kScreen.width() + m.gapX) / m.columnPitch());
        const int visible = columns * (kScreen.height() / m.rowPitch() + 1);
        std::vector<QImage> shown;
        for (int i = 0; i < visible && i < listed.size(); ++i) {
            QImage img;
            bareStore.GetTN(img, listed[i]);
            shown.push_back(img);
        }
        QImage screen(kScreen, QImage::Format_RGB32);
        drawCellsBare(screen, shown, listed, 0, visible, m, columns, 0);
        bare = ms(t);
    }

    CMainForm view(c.app);
    view.resize(kScreen);
    view.show();
    c.app.m_ContentKind = 2;
    const double smallScreen = firstScreen(c, view, small);
    while (view.isProviderRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // Entering the large gallery: its first screen, and the peak memory the
    // entering adds until the provider is done with the whole folder.
    // What the set-up freed goes back to the system first, so that the
    // entering can't hide in heap pages left over from it.
    ::malloc_trim(0);
    const long before = zel::bench::statusKiB("VmRSS:");
    zel::bench::resetPeakResident();
    const double ours = firstScreen(c, view, id);
    t.restart();
    while (view.isProviderRunning() && t.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double addedMiB = double(zel::bench::statusKiB("VmHWM:") - before) / 1024;
    report("open 10,000-image gallery with store (ms)", ours, bare, 2.0);
    report("first screen, 10,000 stored against 100 stored (ms)", ours, smallScreen, 1.2);
    std::printf("entering the 10,000-image gallery: peak +%.1f MiB, store file %.1f MiB\n", addedMiB, storeMiB);
    zel::bench::printResult("main view: entering 10,000 stored, peak RSS added / (store file + 32 MiB)",
                            zel::bench::format("%.1f MiB", addedMiB),
                            zel::bench::format("%.1f MiB + 32", storeMiB), addedMiB / (storeMiB + 32), "<= 1",
                            addedMiB <= storeMiB + 32);
    view.Kill_TN_Provider();
}

// ---- 2. Scroll one page ----
void scrollPages(const QStringList& corpus)
{
    Catalogue c;
    if (!c.open()) {
        fail("scroll one page", "no catalogue");
        return;
    }
    QTemporaryDir dir;
    const QStringList one = linkFiles(corpus, dir.path(), 1);
    CMainForm view(c.app);
    view.resize(kScreen);
    view.show();
    c.app.SetCurrentFolder(dir.path());
    while (view.isProviderRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::vector<QImage> images;
    for (const QString& path : corpus) {
        QImage t;
        zel::imaging::FileInfo info;
        CreateTNFromFile(t, path, QSize(kThumbSize, kThumbSize), info);
        images.push_back(t);
    }
    double perFrameAt1000 = 0;
    for (int n : {1000, 10000, 100000}) {
        auto& items = view.folderItems();
        items.resize(1);
        QStringList names;
        names.append(items[0]->fileName());
        for (int i = 1; i < n; ++i) {
            auto item = std::make_unique<CThumbItem>(std::uint32_t(kFirstItemId + i));
            item->m_path = dir.path() + QStringLiteral("/img%1.jpg").arg(i, 6, 10, QChar('0'));
            item->SetBitmap(images[size_t(i) % images.size()]);
            names.append(item->fileName());
            items.push_back(std::move(item));
        }
        items[0]->SetBitmap(images[0]);
        view.Relayout();
        QScrollBar* bar = view.verticalScrollBar();
        bar->setValue(0);
        constexpr int Frames = 60;
        QElapsedTimer t;
        t.start();
        for (int f = 0; f < Frames; ++f) {
            bar->setValue((bar->value() + bar->pageStep()) % std::max(1, bar->maximum()));
            view.viewport()->repaint();
        }
        const double ours = ms(t) / Frames;

        const CellMetrics m = view.metrics();
        const int columns = std::max(1, (view.viewport()->width() + m.gapX) / m.columnPitch());
        const int rowsSeen = view.viewport()->height() / m.rowPitch() + 2;
        QImage screen(view.viewport()->size(), QImage::Format_RGB32);
        int top = 0;
        t.restart();
        for (int f = 0; f < Frames; ++f) {
            top = (top + view.viewport()->height()) % std::max(1, bar->maximum());
            const int firstRow = top / m.rowPitch();
            drawCellsBare(screen, images, names, firstRow * columns, rowsSeen * columns, m, columns, top);
        }
        const double bare = ms(t) / Frames;
        const QByteArray what = QStringLiteral("scroll one page, %1 items (ms/frame)").arg(n).toUtf8();
        report(what.constData(), ours, bare, 1.5);
        if (n == 1000)
            perFrameAt1000 = ours;
        else if (n == 100000)
            report("  100,000 items against 1,000 (ms/frame)", ours, perFrameAt1000, 1.2);
    }
}

// ---- 3. A gallery without a store ----
void settle(CMainForm& view)
{
    QElapsedTimer t;
    t.start();
    while ((!view.windowHandle() || !view.windowHandle()->isExposed()) && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    view.viewport()->repaint();
    QCoreApplication::processEvents();
}

void makeThumbnails(const QStringList& corpus)
{
    Catalogue c;
    if (!c.open()) {
        fail("thumbnails per second, no store", "no catalogue");
        return;
    }
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    // Enough photos that the rate is the making of thumbnails, not the
    // fixed costs of entering a gallery and starting the threads.
    const int count = std::max(500, cores * 64);
    const int id = c.addGallery(QStringLiteral("Fresh"));
    const QString folder = c.app.m_pDB->GetGalleryPath(id);
    const QStringList names = linkFiles(corpus, folder, count);
    c.app.m_pDB->LocalSync(id);

    // The bare loop keeps what it makes, as the view must: the pictures
    // then take fresh memory, whose first touch costs as much in both.
    const auto bareCreate = [&](int n) {
        std::vector<QImage> made(static_cast<size_t>(n));
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < cores; ++i)
            threads.emplace_back([&] {
                for (int k; (k = next.fetch_add(1)) < n;) {
                    zel::imaging::FileInfo info;
                    CreateTNFromFile(made[size_t(k)], folder + '/' + names[k], QSize(kThumbSize, kThumbSize), info);
                }
            });
        for (std::thread& t : threads)
            t.join();
        return made; // freed after the timing, as the view's are
    };
    QElapsedTimer t;
    t.start();
    double bareRate = 0;
    {
        const std::vector<QImage> made = bareCreate(count);
        bareRate = count / (ms(t) / 1000.0);
    }

    CMainForm view(c.app);
    view.resize(kScreen);
    view.show();
    // A user browses in a window already on screen: its first exposure and
    // paint (fonts loaded, background filled) are not the thumbnails' cost.
    settle(view);
    c.app.m_ContentKind = 2;
    t.restart();
    c.app.SetCurrentGallery(id, -1);
    double firstScreen = 0;
    while (view.isProviderRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (firstScreen == 0 && allVisibleHaveThumbnails(view)) {
            view.viewport()->repaint();
            firstScreen = ms(t);
        }
    }
    const double viewRate = count / (ms(t) / 1000.0);
    const int visible = visibleCount(view);
    report("thumbnails per second, no store", viewRate, bareRate, 0.9, false);
    t.restart();
    const std::vector<QImage> made = bareCreate(visible);
    report("first screen, no store (ms)", firstScreen, ms(t), 1.2);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    QStringList corpus;
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (const QString& name : dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        corpus.append(dir.filePath(name));
    if (corpus.isEmpty()) {
        std::fprintf(stderr, "no corpus in %s\n", argv[1]);
        return 2;
    }
    // Stores live beside their folders here, whatever the disk.
    CZEL_TN_Storage::setFixedDriveTest([](const QString&) { return true; });
    std::printf("main view, offscreen %dx%d, %d cores; rss %ld KB\n", kScreen.width(), kScreen.height(),
                int(std::thread::hardware_concurrency()), residentKb());
    // A third argument "thumbnails" runs only the last part (for profiling).
    const bool onlyThumbnails = argc > 2 && QByteArray(argv[2]) == "thumbnails";
    if (!onlyThumbnails) {
        openGallery(corpus);
        scrollPages(corpus);
    }
    makeThumbnails(corpus);
    return g_failed ? 1 : 0;
}
