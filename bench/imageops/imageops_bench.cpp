// The main view's image operations without windows, each run as a process
// of its own so that a script times it as it times the reference tools
// (start to exit); the set-up the program would have done before (the
// catalogue, the folder's thumbnail store) is a command of its own, run
// before and not timed:
//   imageops_bench prepare-copy <from folder> <galleries folder>
//     a new catalogue with one gallery, and the folder's store filled.
//   imageops_bench copy <from folder> <galleries folder>
//     Copy to Gallery of every JPEG of the folder into that gallery: plan,
//     verified copies, verification, thumbnails carried from the folder's
//     store, the target's rows brought in line with its folder.
//   imageops_bench prepare-rotate <folder>
//     the folder's store filled.
//   imageops_bench rotate <folder>
//     Rotate selected (counter-clockwise) of every JPEG of the folder, the
//     turned files made durable together, each thumbnail made again from
//     its turned file.
// Exit status 0 when every file was copied or turned.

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
#include <cstdio>
#include <cstring>

namespace {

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

const QString kGallery = QStringLiteral("Bench");

bool openCatalogue(CZELDB& db, const QString& galleries)
{
    return db.Open(galleries + QStringLiteral("/ZEL.MDB")) && db.LoadGalleryRoots(galleries) &&
           db.LoadGalleries();
}

int prepareCopy(const QString& from, const QString& galleries)
{
    QDir().mkpath(galleries);
    QString why;
    if (!zel::store::CreateCatalogueFile(galleries + QStringLiteral("/ZEL.MDB"), &why)) {
        std::fprintf(stderr, "catalogue: %s\n", qPrintable(why));
        return 1;
    }
    CZELDB db;
    if (!openCatalogue(db, galleries))
        return 1;
    GalleryRecord gallery;
    int id = 0, seq = 0;
    db.GetNextGalleryIDs(id, seq);
    gallery.GalleryID = id;
    gallery.SeqNumber = seq;
    gallery.RootID = db.GetCurrentRootID();
    gallery.Name = kGallery;
    if (!db.InsertGallery(gallery))
        return 1;
    QDir().mkpath(db.GetGalleryPath(id));
    CZEL_TN_Storage source(1);
    fillStore(source, from, jpegs(from));
    source.Flush();
    return 0;
}

int copyBench(const QString& from, const QString& galleries)
{
    CZELDB db;
    const GalleryRecord* gallery = openCatalogue(db, galleries) ? db.GetGalleryByName(kGallery) : nullptr;
    if (!gallery) {
        std::fprintf(stderr, "no gallery: run prepare-copy first\n");
        return 1;
    }
    const QStringList names = jpegs(from);
    CZEL_TN_Storage source(1);
    source.EnterFolder(from);
    zel::content::CImageCopy copy(db, from, 0, gallery->GalleryID, false);
    copy.Plan(names);
    copy.ApplyAnswers();
    for (int i = 0; i < copy.count(); ++i)
        copy.Transfer(i);
    const int copied = copy.Verify();
    copy.UpdateStores(&source, nullptr);
    copy.SyncCatalogue();
    if (copied != names.size()) {
        std::fprintf(stderr, "copied %d of %lld\n", copied, static_cast<long long>(names.size()));
        return 1;
    }
    return 0;
}

int prepareRotate(const QString& folder)
{
    CZEL_TN_Storage store(1);
    fillStore(store, folder, jpegs(folder));
    store.Flush();
    return 0;
}

int rotateBench(const QString& folder)
{
    const QStringList names = jpegs(folder);
    CZEL_TN_Storage store(1);
    store.EnterFolder(folder);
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
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto is = [&](const char* command, int count) {
        return argc == count && std::strcmp(argv[1], command) == 0;
    };
    const auto arg = [&](int i) { return QString::fromLocal8Bit(argv[i]); };
    if (is("prepare-copy", 4))
        return prepareCopy(arg(2), arg(3));
    if (is("copy", 4))
        return copyBench(arg(2), arg(3));
    if (is("prepare-rotate", 3))
        return prepareRotate(arg(2));
    if (is("rotate", 3))
        return rotateBench(arg(2));
    std::fprintf(stderr, "usage: %s prepare-copy|copy <from> <galleries> | prepare-rotate|rotate <folder>\n",
                 argv[0]);
    return 2;
}
