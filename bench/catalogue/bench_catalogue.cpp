// The catalogue's speed goals, every ratio from one run, the commands
// alternating, median of several rounds:
// - the start-up database chain over 2,000 galleries: under 100 ms;
// - LocalSync of a new 10,000-image folder against plain SQLite inserting
//   the same rows into the same table (SQLite's built-in NOCASE in place of
//   ours, one transaction, through SQLite's own API): at most 2x;
// - LocalSync of the same folder unchanged: under 50 ms;
// - LocalSync of the new folder at Logging 1 (the log file written): within
//   1.2x of Logging 0.

#include "bench/BenchResult.h"
#include "core/trace/Trace.h"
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

// System
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <vector>

namespace {

namespace bench = zel::bench;

// An odd count makes the median a time that was really measured: of five sorted values, the one at
// index 2.
constexpr int kRounds = 5;
constexpr int kGalleries = 2000;
// With 2,000 galleries this makes 100,000 image rows for the start-up chain to face.
constexpr int kImagesPerGallery = 50;
constexpr int kFolderImages = 10000;

// The folder is made on first use and removed when statics are destroyed. That also happens on
// std::exit, so a run ended by die() leaves no files behind.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Since it never returns, callers may use a pointer or result right after the check, and the
// message box handler in main needs no return value.
[[noreturn]] void die(const QString& why)
{
    std::fprintf(stderr, "bench_catalogue: %s\n", qPrintable(why));
    std::exit(EXIT_FAILURE);
}

// ---- 2,000 galleries at start-up ----------------------------------------

QString largeCatalogue()
{
    // Built once and reused in every round. The path is set before the file is complete, which is
    // harmless because each failure checked below ends the process.
    static QString path;
    if (!path.isEmpty())
        return path;
    path = scratch().filePath(QStringLiteral("large.mdb"));
    QString why;
    if (!zel::store::CreateCatalogueFile(path, &why))
        die(why);
    auto conn = zel::db::Connection::open(path, &why);
    // One transaction holds all 102,000 inserts; without it SQLite would commit every row on its
    // own, and the preparation would take far longer.
    zel::db::Transaction tx(*conn);
    // Bind numbers count the question marks, not the columns: RootID is a literal 0, so SeqNumber
    // is parameter 3 and Name parameter 4.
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
            // Distinct over the whole catalogue as long as a gallery has fewer than 100 images:
            // gallery 1 ends at 150, gallery 2 starts at 201.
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

// Uses the steady clock, which a change of the system time cannot move. Whatever the work creates
// locally is also destroyed inside the measured span.
template <typename F> double millisecondsFor(F work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double startupChain()
{
    // Fetched before the clock starts, so the first round does not count the building of the
    // catalogue.
    const QString path = largeCatalogue();
    const QString folder = scratch().filePath(QStringLiteral("Galleries"));
    return millisecondsFor([&] {
        auto db = zel::store::RunDatabaseChain(path, folder);
        // A chain that loaded too few galleries would look fast, so a wrong count ends the run
        // instead of giving a time.
        if (!db || db->Galleries().size() != kGalleries)
            die(QStringLiteral("the large catalogue did not load"));
    });
}

// ---- LocalSync of 10,000 images -----------------------------------------

QString fileName(int i)
{
    // Five padded digits keep name order equal to number order, from DSC_00000.jpg to
    // DSC_09999.jpg.
    return QStringLiteral("DSC_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
}

struct SyncSetup
{
    QString path;
    QString root;
    int galleryId = 1;
};

// Makes the folder and a catalogue with one empty gallery on the first call, then returns the same
// setup. Later runs share both, so each must bring the image table to the state it needs.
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
    // The same name as the folder made above under the root.
    g.Name = QStringLiteral("Big");
    if (!db.InsertGallery(g))
        die(QStringLiteral("cannot insert the gallery"));
    return s;
}

// Deletes the rows through a connection of its own, unknown to any CZELDB already open. Callers
// therefore clear first and call openSync afterwards.
void clearImages(const QString& path)
{
    QString why;
    auto conn = zel::db::Connection::open(path, &why);
    if (!conn || !conn->exec(QStringLiteral("DELETE FROM GalleryImages")))
        die(QStringLiteral("cannot empty the gallery"));
}

// Each run gets a new CZELDB, so nothing an earlier run held in memory carries over into the next
// measurement.
std::unique_ptr<CZELDB> openSync(const SyncSetup& s)
{
    auto db = std::make_unique<CZELDB>();
    if (!db->Open(s.path) || !db->LoadGalleryRoots(s.root) || !db->LoadGalleries())
        die(QStringLiteral("cannot open the sync catalogue"));
    return db;
}

// LocalSync of the new folder at the logging mode; the setup is not timed.
double localSyncNew(int logging)
{
    const auto& s = syncSetup();
    clearImages(s.path);
    auto db = openSync(s);
    // Set only after the catalogue is open, so that the opening runs at Logging 0 in both
    // variants.
    zel::trace::setLoggingMode(logging);
    // The first trace is written ahead of the clock, so what it takes to start the log in the
    // scratch folder is not charged to LocalSync.
    if (logging)
        WriteTraceText('0', 0, "start log", scratch().path() + QLatin1Char('/'));
    const double ms = millisecondsFor([&] {
        // Success alone is not enough: the gallery must also count all 10,000 images, or the time
        // would be for less work than the SQLite reference does.
        if (!db->LocalSync(s.galleryId) || db->GetGallery(s.galleryId)->ImageCount != kFolderImages)
            die(QStringLiteral("LocalSync did not add every file"));
    });
    // The mode outlives this call; left at 1, it would also slow the unchanged sync and the
    // start-up chain that follow in the same round.
    zel::trace::setLoggingMode(0);
    return ms;
}

double localSyncUnchanged()
{
    const auto& s = syncSetup();
    clearImages(s.path);
    auto db = openSync(s);
    // This untimed pass fills the emptied gallery. The timed one below runs on the same object and
    // finds every file already recorded.
    if (!db->LocalSync(s.galleryId))
        die(QStringLiteral("first LocalSync failed"));
    return millisecondsFor([&] {
        if (!db->LocalSync(s.galleryId))
            die(QStringLiteral("LocalSync failed"));
    });
}

// The reference: plain SQLite, through its own API, inserting the same rows
// into the same table (its built-in NOCASE for our collation) in one
// transaction. The rows' values are read from the folder beforehand: the
// reference is the insert alone.
double sqliteReference()
{
    const auto& s = syncSetup();
    const QString path = scratch().filePath(QStringLiteral("plain.db"));
    // Each round needs an empty file: with the last round's table still there, the CREATE TABLE
    // below would fail.
    QFile::remove(path);
    // The table and its indexes as the catalogue has them.
    QStringList schema;
    {
        QString why;
        auto conn = zel::db::Connection::open(s.path, &why);
        // Descending type puts 'table' before 'index', as an index can only be created on an
        // existing table. Rows without SQL are the indexes SQLite makes by itself for constraints;
        // they come back with the table.
        auto q = conn->prepare(QStringLiteral(
            "SELECT sql FROM sqlite_master WHERE tbl_name = 'GalleryImages' AND sql IS NOT NULL ORDER BY type DESC"));
        // A plain connection has no collation called ZELNOCASE and would reject statements that
        // use it.
        while (q.next())
            schema << q.toText(0).replace(QStringLiteral("ZELNOCASE"), QStringLiteral("NOCASE"));
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
        die(QStringLiteral("cannot open the plain SQLite file"));
    for (const QString& sql : schema)
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            die(QString::fromUtf8(sqlite3_errmsg(db)));
    const QString folder = s.root + QStringLiteral("/Big");
    struct Row
    {
        QByteArray name;
        qint64 time;
        qint64 size;
    };
    std::vector<Row> rows;
    for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files))
        rows.push_back({info.fileName().toUtf8(), info.lastModified().toSecsSinceEpoch(), info.size()});
    const double ms = millisecondsFor([&] {
        // Opens the single transaction. BEGIN and COMMIT both lie inside the timed work, so the
        // reference also pays for bringing its rows to the file.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO GalleryImages (GalleryID, ImageID, ServerImageID, SeqNumber, FileName, "
                           "FileOldName, FileTime, FileSize, Description, Proof, Deleted, OrderState, UpdateDate, "
                           "UpdateTime, UpdateOperation, SyncTime, UploadTime) "
                           "VALUES (?,?,0,?,?,'',?,?,'',0,0,0,0,?,1,0,0)",
                           -1, &ins, nullptr);
        // Counts the rows inserted. ImageID and SeqNumber take i + 1 and run from 1 to 10,000;
        // after the loop the count itself must equal kFolderImages.
        int i = 0;
        for (const Row& row : rows) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset. On
            // the first row this does nothing.
            sqlite3_reset(ins);
            sqlite3_bind_int(ins, 1, s.galleryId);
            sqlite3_bind_int(ins, 2, i + 1);
            sqlite3_bind_int(ins, 3, i + 1);
            sqlite3_bind_text(ins, 4, row.name.constData(), static_cast<int>(row.name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(ins, 5, row.time);
            sqlite3_bind_int64(ins, 6, row.size);
            // Parameter 7 is UpdateTime, since the literals between it and FileSize take no
            // number. One fixed value serves every row.
            sqlite3_bind_int(ins, 7, 1000000000);
            if (sqlite3_step(ins) != SQLITE_DONE)
                die(QString::fromUtf8(sqlite3_errmsg(db)));
            ++i;
        }
        // The statement must be finalized before sqlite3_close, which refuses to close a
        // connection that still has one.
        sqlite3_finalize(ins);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK || i != kFolderImages)
            die(QStringLiteral("the plain SQLite insert failed"));
    });
    sqlite3_close(db);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Nobody is there to answer a box during a benchmark, so any message ends the run with its
    // text on stderr.
    zel::ui::setMessageBoxHandler([](const zel::ui::MessageBoxCall& call) -> int { die(call.text); });
    // Never the user's own settings.
    qputenv("ZEL_REGISTRY_DIR", scratch().filePath(QStringLiteral("registry")).toUtf8());
    syncSetup();
    localSyncNew(0); // warms the file cache for every command alike
    std::vector<double> startup, fresh, logged, unchanged, reference;
    for (int round = 0; round < kRounds; ++round) {
        // Every round runs all five measurements, so a slow spell of the machine touches each of
        // them rather than only one.
        reference.push_back(sqliteReference());
        fresh.push_back(localSyncNew(0));
        logged.push_back(localSyncNew(1));
        unchanged.push_back(localSyncUnchanged());
        startup.push_back(startupChain());
        std::printf("round %d: plain SQLite %.1f ms, LocalSync new %.1f ms (Logging 1: %.1f ms), unchanged %.1f ms, "
                    "start-up chain %.1f ms\n",
                    round + 1, reference.back(), fresh.back(), logged.back(), unchanged.back(), startup.back());
    }
    const double ref = bench::median(reference), ours = bench::median(fresh), log1 = bench::median(logged);
    const double same = bench::median(unchanged), chain = bench::median(startup);
    std::printf("\nmedians of %d rounds:\n", kRounds);
    std::printf("start-up database chain, %d galleries: %8.1f ms   (goal: under 100 ms)\n", kGalleries, chain);
    std::printf("LocalSync, new %d-image folder:     %8.1f ms   plain SQLite insert of the same rows: %.1f ms   "
                "ratio %.2f (goal: 2 or less)\n",
                kFolderImages, ours, ref, ours / ref);
    std::printf("LocalSync, same folder unchanged:      %8.1f ms   (goal: under 50 ms)\n", same);
    std::printf("LocalSync, new folder at Logging 1:    %8.1f ms   ratio to Logging 0 %.2f (goal: 1.2 or less)\n",
                log1, log1 / ours);
    // With no reference to compare, the ratio is the share of the limit used: 80 ms against 100 ms
    // prints 0.80.
    bench::printResult("catalogue: start-up chain, 2,000 galleries", bench::format("%.1f ms", chain), "-",
                       chain / 100, "< 100 ms", chain < 100);
    bench::printResult("catalogue: LocalSync of a new 10,000-image folder", bench::format("%.1f ms", ours),
                       bench::format("plain SQLite %.1f ms", ref), ours / ref, "<= 2", ours / ref <= 2);
    bench::printResult("catalogue: LocalSync of the folder unchanged", bench::format("%.1f ms", same), "-",
                       same / 50, "< 50 ms", same < 50);
    // Here the reference is our own unlogged sync: 110 ms logged against 100 ms gives 1.10 and
    // meets the goal.
    bench::printResult("catalogue: LocalSync new folder, Logging 1 / Logging 0", bench::format("%.1f ms", log1),
                       bench::format("Logging 0 %.1f ms", ours), log1 / ours, "<= 1.2", log1 / ours <= 1.2);
    // A missed goal shows only in its row and still exits with 0; a failed measurement has already
    // left through die() with a failure status.
    return 0;
}
