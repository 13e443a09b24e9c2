// The main view's image operations without windows, timed as a whole:
//   imageops_bench copy <from folder> <galleries folder>
//     Copy to Gallery of every JPEG of the folder into a new gallery of a new
//     catalogue: plan, verified copies, verification, thumbnails carried
//     from the folder's store (filled beforehand, not timed), the target's
//     rows brought in line with its folder.
//   imageops_bench rotate <folder>
//     Rotate selected (counter-clockwise) of every JPEG of the folder, the
//     turned files made durable together, each thumbnail made again from
//     its turned file.
// Prints "seconds <s>".

#include "store/db/CZELDB.h"
#include "store/db/schema/CatalogueSchema.h"
#include "store/thumbs/TNStorage.h"
#include "store/thumbs/Thumbnails.h"
#include "ui/content/ImageOps.h"

// Qt
#include <QDir>
#include <QCoreApplication>
#include <QImage>

// System
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QStringList jpegs(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

// The store a shown folder has: a thumbnail record per file.
void fillStore(CZEL_TN_Storage& store, const QString& folder, const QStringList& names)
{
    store.EnterFolder(folder);
    QImage thumbnail(120, 80, QImage::Format_RGB32);
    thumbnail.fill(Qt::gray);
    for (const QString& name : names) {
        TN_Header header;
        time_t time = 0;
        quint32 size = 0;
        GetFileTimeAndSize(folder + '/' + name, time, size);
        header.name = name;
        header.fileTime = uint32_t(time);
        header.fileSize = size;
        store.AddTN(name, thumbnail, header);
    }
}

int copyBench(const QString& from, const QString& galleries)
{
    QDir().mkpath(galleries);
    const QString catalogue = galleries + QStringLiteral("/ZEL.MDB");
    QString why;
    if (!zel::store::CreateCatalogueFile(catalogue, &why)) {
        std::fprintf(stderr, "catalogue: %s\n", qPrintable(why));
        return 1;
    }
    CZELDB db;
    if (!db.Open(catalogue) || !db.LoadGalleryRoots(galleries) || !db.LoadGalleries())
        return 1;
    GalleryRecord gallery;
    int id = 0, seq = 0;
    db.GetNextGalleryIDs(id, seq);
    gallery.GalleryID = id;
    gallery.SeqNumber = seq;
    gallery.RootID = db.GetCurrentRootID();
    gallery.Name = QStringLiteral("Bench");
    if (!db.InsertGallery(gallery))
        return 1;
    QDir().mkpath(db.GetGalleryPath(id));

    const QStringList names = jpegs(from);
    CZEL_TN_Storage source(1);
    fillStore(source, from, names);
    source.Flush();

    const auto start = Clock::now();
    zel::content::CImageCopy copy(db, from, 0, id, false);
    copy.Plan(names);
    copy.ApplyAnswers();
    for (int i = 0; i < copy.count(); ++i)
        copy.Transfer(i);
    const int copied = copy.Verify();
    copy.UpdateStores(&source, nullptr);
    copy.SyncCatalogue();
    const double seconds = since(start);
    if (copied != names.size()) {
        std::fprintf(stderr, "copied %d of %lld\n", copied, static_cast<long long>(names.size()));
        return 1;
    }
    std::printf("files %d\nseconds %.3f\n", copied, seconds);
    return 0;
}

int rotateBench(const QString& folder)
{
    const QStringList names = jpegs(folder);
    CZEL_TN_Storage store(1);
    fillStore(store, folder, names);
    const auto start = Clock::now();
    int failed = 0;
    {
        // As Rotate selected walks them: each thumbnail made again once its
        // file is in place.
        RotationBatch batch;
        for (const QString& name : names) {
            batch.add(folder + '/' + name, true, [&, name](bool turned) {
                if (!turned) {
                    std::fprintf(stderr, "%s: not turned\n", qPrintable(name));
                    ++failed;
                }
                TN_Record record;
                store.Refresh_TN(name, record);
            });
        }
        batch.commit();
    }
    const double seconds = since(start);
    if (failed)
        return 1;
    std::printf("files %lld\nseconds %.3f\n", static_cast<long long>(names.size()), seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "copy") == 0)
        return copyBench(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "rotate") == 0)
        return rotateBench(QString::fromLocal8Bit(argv[2]));
    std::fprintf(stderr, "usage: %s copy <from> <galleries> | rotate <folder>\n", argv[0]);
    return 2;
}
