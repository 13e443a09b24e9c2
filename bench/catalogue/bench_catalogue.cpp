// The catalogue's speed goals: the start-up database chain over 2,000
// galleries (goal: under 100 ms), LocalSync of a new 10,000-image folder
// (goal: within 3x SQLite's own insert of the same 10,000 rows in one
// transaction) and of the same folder unchanged (goal: under 50 ms).

#include "platform/db/Database.h"
#include "platform/ui/MessageBox.h"
#include "store/db/CZELDB.h"
#include "store/db/DatabaseChain.h"
#include "store/db/schema/CatalogueSchema.h"

// Qt
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Benchmark
#include <benchmark/benchmark.h>

// System
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

constexpr int kGalleries = 2000;
constexpr int kImagesPerGallery = 50;
constexpr int kFolderImages = 10000;

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

[[noreturn]] void die(const QString& why)
{
    std::fprintf(stderr, "bench_catalogue: %s\n", qPrintable(why));
    std::exit(EXIT_FAILURE);
}

// ---- 2,000 galleries at start-up ----------------------------------------

QString largeCatalogue()
{
    static QString path;
    if (!path.isEmpty())
        return path;
    path = scratch().filePath(QStringLiteral("large.mdb"));
    QString why;
    if (!zel::store::CreateCatalogueFile(path, &why))
        die(why);
    auto conn = zel::db::Connection::open(path, &why);
    zel::db::Transaction tx(*conn);
    auto g = conn->prepare(QStringLiteral(
        "INSERT INTO Galleries (GalleryID, ServerGalleryID, RootID, SeqNumber, Name, CreationType, "
        "CreationTime, "
        "Published, GalleryType, Category, Description, Pwd, Background, ImagesPage, Proof, UpdateOperation) "
        "VALUES (?, ?, 0, ?, ?, 0, 1000000000, -1, 'Wedding', 'People', 'A gallery of the studio', '', 0, "
        "12, 1, 0)"));
    auto i = conn->prepare(
        QStringLiteral("INSERT INTO GalleryImages (GalleryID, ImageID, ServerImageID, SeqNumber, FileName, "
                       "FileOldName, FileTime, "
                       "FileSize, Description, Proof, OrderState, UpdateOperation, SyncTime, UploadTime) "
                       "VALUES (?, ?, ?, ?, ?, '', 1000000000, 2000000, '', 0, 0, 0, 1000000100, 0)"));
    for (int gallery = 1; gallery <= kGalleries; ++gallery) {
        g.reset();
        g.bind(1, gallery);
        g.bind(2, 50000 + gallery);
        g.bind(3, gallery);
        g.bind(4, QStringLiteral("Gallery %1").arg(gallery, 4, 10, QLatin1Char('0')));
        if (!g.execute())
            die(conn->lastError());
        for (int image = 1; image <= kImagesPerGallery; ++image) {
            i.reset();
            i.bind(1, gallery);
            i.bind(2, image);
            i.bind(3, gallery * 100 + image);
            i.bind(4, image);
            i.bind(5, QStringLiteral("IMG_%1.jpg").arg(image, 4, 10, QLatin1Char('0')));
            if (!i.execute())
                die(conn->lastError());
        }
    }
    if (!tx.commit())
        die(conn->lastError());
    return path;
}

void BM_StartupChain_2000Galleries(benchmark::State& state)
{
    const QString path = largeCatalogue();
    const QString folder = scratch().filePath(QStringLiteral("Galleries"));
    for (auto _ : state) {
        auto db = zel::store::RunDatabaseChain(path, folder);
        if (!db || db->Galleries().size() != kGalleries)
            die(QStringLiteral("the large catalogue did not load"));
        benchmark::DoNotOptimize(db.get());
    }
}
BENCHMARK(BM_StartupChain_2000Galleries)->Unit(benchmark::kMillisecond);

// ---- LocalSync of 10,000 images -----------------------------------------

QString fileName(int i)
{
    return QStringLiteral("DSC_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
}

struct SyncSetup
{
    QString path;
    QString root;
    int galleryId = 1;
};

const SyncSetup& syncSetup()
{
    static SyncSetup s;
    if (!s.path.isEmpty())
        return s;
    s.path = scratch().filePath(QStringLiteral("sync.mdb"));
    s.root = scratch().filePath(QStringLiteral("Root"));
    const QString folder = s.root + QStringLiteral("/Big");
    QDir().mkpath(folder);
    // LocalSync never opens the images, so a few bytes stand in for each.
    for (int i = 0; i < kFolderImages; ++i) {
        QFile f(folder + QLatin1Char('/') + fileName(i));
        if (!f.open(QIODevice::WriteOnly))
            die(f.errorString());
        f.write("jpeg");
    }
    QString why;
    if (!zel::store::CreateCatalogueFile(s.path, &why))
        die(why);
    CZELDB db;
    if (!db.Open(s.path) || !db.LoadGalleryRoots(s.root) || !db.LoadGalleries())
        die(QStringLiteral("cannot open the sync catalogue"));
    GalleryRecord g;
    g.GalleryID = s.galleryId;
    g.SeqNumber = 1;
    g.Name = QStringLiteral("Big");
    if (!db.InsertGallery(g))
        die(QStringLiteral("cannot insert the gallery"));
    return s;
}

void clearImages(const QString& path)
{
    QString why;
    auto conn = zel::db::Connection::open(path, &why);
    if (!conn || !conn->exec(QStringLiteral("DELETE FROM GalleryImages")))
        die(QStringLiteral("cannot empty the gallery"));
}

std::unique_ptr<CZELDB> openSync(const SyncSetup& s)
{
    auto db = std::make_unique<CZELDB>();
    if (!db->Open(s.path) || !db->LoadGalleryRoots(s.root) || !db->LoadGalleries())
        die(QStringLiteral("cannot open the sync catalogue"));
    return db;
}

void BM_LocalSync_New10000(benchmark::State& state)
{
    const auto& s = syncSetup();
    for (auto _ : state) {
        state.PauseTiming();
        clearImages(s.path);
        auto db = openSync(s);
        state.ResumeTiming();
        if (!db->LocalSync(s.galleryId) || db->GetGallery(s.galleryId)->ImageCount != kFolderImages)
            die(QStringLiteral("LocalSync did not add every file"));
    }
}
BENCHMARK(BM_LocalSync_New10000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LocalSync_Unchanged10000(benchmark::State& state)
{
    const auto& s = syncSetup();
    clearImages(s.path);
    auto db = openSync(s);
    if (!db->LocalSync(s.galleryId))
        die(QStringLiteral("first LocalSync failed"));
    for (auto _ : state) {
        if (!db->LocalSync(s.galleryId))
            die(QStringLiteral("LocalSync failed"));
    }
}
BENCHMARK(BM_LocalSync_Unchanged10000)->Unit(benchmark::kMillisecond);

// The reference: SQLite inserting the same rows into the same table, in one
// transaction, with nothing around it.
void BM_SqliteInsert10000_Reference(benchmark::State& state)
{
    const auto& s = syncSetup();
    for (auto _ : state) {
        state.PauseTiming();
        clearImages(s.path);
        QString why;
        auto conn = zel::db::Connection::open(s.path, &why);
        state.ResumeTiming();
        zel::db::Transaction tx(*conn);
        auto ins = conn->prepare(QStringLiteral(
            "INSERT INTO GalleryImages (GalleryID, ImageID, ServerImageID, SeqNumber, FileName, FileOldName, "
            "FileTime, FileSize, Description, Proof, Deleted, OrderState, UpdateDate, UpdateTime, "
            "UpdateOperation, "
            "SyncTime, UploadTime) VALUES (?,?,0,?,?,'',?,?,'',0,0,0,0,?,1,0,0)"));
        for (int i = 0; i < kFolderImages; ++i) {
            ins.reset();
            ins.bind(1, s.galleryId);
            ins.bind(2, i + 1);
            ins.bind(3, i + 1);
            ins.bind(4, fileName(i));
            ins.bind(5, 1000000000);
            ins.bind(6, 4);
            ins.bind(7, 1000000000);
            if (!ins.execute())
                die(conn->lastError());
        }
        if (!tx.commit())
            die(conn->lastError());
    }
}
BENCHMARK(BM_SqliteInsert10000_Reference)->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps each benchmark's mean time so the goals can be printed side by side.
class GoalReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                ms[run.run_name.function_name] = run.GetAdjustedRealTime(); // in the run's unit: ms
    }
    std::map<std::string, double> ms;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall& call) -> int { die(call.text); });
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto at = [&](const char* name) { return reporter.ms.count(name) ? reporter.ms[name] : -1.0; };
    const double startup = at("BM_StartupChain_2000Galleries");
    const double fresh = at("BM_LocalSync_New10000");
    const double unchanged = at("BM_LocalSync_Unchanged10000");
    const double reference = at("BM_SqliteInsert10000_Reference");
    std::printf("\nstart-up database chain, %d galleries: %8.1f ms   (goal: under 100 ms)\n", kGalleries,
                startup);
    std::printf("LocalSync, new %d-image folder:     %8.1f ms   SQLite insert of the same rows: %.1f ms   "
                "ratio %.2f (goal: 3 or less)\n",
                kFolderImages, fresh, reference, reference > 0 ? fresh / reference : 0.0);
    std::printf("LocalSync, same folder unchanged:      %8.1f ms   (goal: under 50 ms)\n", unchanged);
    benchmark::Shutdown();
    return 0;
}
