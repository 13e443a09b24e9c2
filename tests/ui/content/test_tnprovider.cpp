// The thumbnail provider against a real store and real files: what each
// request kind does, ending a provider mid-batch, and batches that follow
// one another (run under ThreadSanitizer too).

// Local
#include "store/thumbs/TNStorage.h"
#include "platform/imaging/Imaging.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/TestEnvironment.h"
#include "ui/content/ThumbLists.h"
#include "ui/content/TNProvider.h"

// Qt
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>

// System
#include <gtest/gtest.h>

using namespace zel::content;
using namespace zel::test;

namespace {

// The owner window: keeps every result posted to it.
class Sink : public QObject
{
public:
    // Kept in order of arrival and across batches, so a test that runs two providers in turn
    // either clears it in between or filters by batch number.
    std::vector<TNResult> results;

    bool event(QEvent* e) override
    {
        syncWithProviders();
        // The type check has to come before the cast below, which is valid only for window
        // messages. Everything else goes to QObject, which needs its own events.
        if (e->type() != zel::ui::WindowMessageEvent::eventType())
            return QObject::event(e);
        auto* m = static_cast<zel::ui::WindowMessageEvent*>(e);
        if (m->message() == WM_TNPROVIDER_NOTIFY)
            results.push_back(m->takeRecord<TNResultRecord>()->result);
        // Window messages other than the notification are swallowed too, without leaving a result.
        return true;
    }

    // Handles messages until the end marker of `batch` came (a guard, not a
    // measure: a lost marker fails rather than hangs).
    bool waitForEnd(std::uint64_t batch)
    {
        QElapsedTimer guard;
        guard.start();
        while (guard.elapsed() < 120000) {
            // Results arrive as events on this thread, so waiting means running the event loop. A
            // plain sleep would never see the marker.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            for (const TNResult& r : results) {
                // Kind 5 is the end marker. The batch number has to match as well, or the marker
                // of an earlier provider would end the wait. The whole list is searched, so a
                // marker that came before the call counts too.
                if (r.kind == 5 && r.batch == batch)
                    return true;
            }
        }
        return false;
    }

    // Returns copies in order of arrival. The tests about serving order rely on this: element 0 is
    // the first result that reached the window.
    std::vector<TNResult> of(std::uint64_t batch, int kind) const
    {
        std::vector<TNResult> out;
        for (const TNResult& r : results) {
            if (r.batch == batch && r.kind == kind)
                out.push_back(r);
        }
        return out;
    }
};

// The result kinds the tests tell apart: 1 is a thumbnail read from the store, 2 one newly
// created, 4 a removed record and 5 the end of the batch.
class Provider : public ::testing::Test
{
protected:
    // Answers yes for every path, so the outcome doesn't depend on the drive that holds the
    // temporary folder. The hook is static and would outlive the fixture, hence the reset in
    // TearDown.
    void SetUp() override { CZEL_TN_Storage::setFixedDriveTest([](const QString&) { return true; }); }
    void TearDown() override { CZEL_TN_Storage::setFixedDriveTest(nullptr); }

    // Encodes once and writes the same bytes n times. Numbers are padded to three digits, so "p"
    // with n = 6 gives p000.jpg to p005.jpg and name order equals number order. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    static void writeJpegs(const TempFolder& folder, const QString& prefix, int n, QColor colour, int w = 64,
                           int h = 48)
    {
        const QByteArray bytes = jpegBytes(solidImage(w, h, colour));
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(writeFile(folder.file(QStringLiteral("%1%2.jpg").arg(prefix).arg(i, 3, 10, QChar('0'))), bytes));
    }

    // The list as the view builds it, handed to a new provider and started.
    static std::unique_ptr<CTNProvider> start(Sink& sink, CZEL_TN_Storage& store, const QString& folder,
                                              HeaderList& headers, ThumbItems& items, int workers = 0)
    {
        // The caller's lists are reused from run to run. They are emptied first so that no cell of
        // the previous folder or run stays in them.
        headers.clear();
        items.clear();
        CreateEmptyFolderThumbnails(folder, store, headers, items);
        // The provider gets the sink by pointer and the store by reference, so both must outlive
        // it. The tests declare them before the provider, which makes it the first to be
        // destroyed.
        auto provider = std::make_unique<CTNProvider>(&sink, store, workers);
        provider->SetFolder(folder);
        for (const auto& h : headers)
            provider->AddRequest(h);
        // The folder and all requests are in place before the thread starts; SubmitRequests then
        // hands the batch over.
        provider->Start();
        provider->SubmitRequests();
        return provider;
    }

    // Reads the folder through a second storage object. Callers close the writing store first, so
    // the names come from what was saved and not from the first object's memory.
    static QStringList storedNames(const QString& folder)
    {
        CZEL_TN_Storage reader(7);
        reader.EnterFolder(folder);
        QStringList names;
        for (const TN_Record& r : reader.records())
            names.append(r.name);
        return names;
    }
};

} // namespace

TEST_F(Provider, FirstRunCreatesThenAllUpToDateOnlyReads)
{
    TempFolder folder;
    writeJpegs(folder, "p", 6, Qt::red);
    Sink sink;
    CZEL_TN_Storage store(1);
    HeaderList headers;
    ThumbItems items;
    {
        // The inner scope destroys this provider before the store it uses is closed.
        auto provider = start(sink, store, folder.path(), headers, items);
        ASSERT_TRUE(sink.waitForEnd(provider->batch()));
        EXPECT_EQ(sink.of(provider->batch(), 2).size(), 6u);
        EXPECT_EQ(sink.of(provider->batch(), 1).size(), 0u);
        EXPECT_TRUE(store.isDirty());
    }
    store.Close();
    // Without this the total of 7 below, six reads and one end marker, would also include the
    // first run's results.
    sink.results.clear();

    // Only differences from this value are checked, so decoding done earlier, here or in another
    // test, doesn't matter.
    const quint64 decodes = zel::imaging::decodeCount();
    auto provider = start(sink, store, folder.path(), headers, items);
    ASSERT_TRUE(sink.waitForEnd(provider->batch()));
    const auto reads = sink.of(provider->batch(), 1);
    ASSERT_EQ(reads.size(), 6u);
    EXPECT_EQ(sink.results.size(), 7u) << "reads and the end marker only";
    // Stored thumbnails reach the items still encoded, with their size, and
    // each is decoded when first drawn.
    ThumbItems none;
    for (const auto& r : reads) {
        CThumbItem* item = nullptr;
        ASSERT_EQ(applyResult(r, provider->batch(), items, none, item), ResultAction::Applied);
        EXPECT_TRUE(item->m_hasThumbnail);
        EXPECT_EQ(item->GetThumbRect(CellMetrics::thumbnail()).size(), QSize(64, 48));
    }
    // Has to be checked before the next loop, because asking an item for its thumbnail is what
    // triggers the decoding. Applying the results and asking for the cell rectangle must not.
    EXPECT_EQ(zel::imaging::decodeCount(), decodes);
    for (const auto& item : items) {
        EXPECT_EQ(item->thumbnail().size(), QSize(64, 48));
        EXPECT_TRUE(near(meanColour(item->thumbnail()), Qt::red));
    }
    // The loop asks each of the six items for its thumbnail twice, yet the count rises by 6 and
    // not by 12: the first call keeps the decoded image.
    EXPECT_EQ(zel::imaging::decodeCount(), decodes + 6);
    // Serving stored thumbnails must not mark the store as changed.
    EXPECT_FALSE(store.isDirty());
}

TEST_F(Provider, ChangedFileIsRemovedThenCreatedForItsId)
{
    TempFolder folder;
    writeJpegs(folder, "c", 3, Qt::red);
    Sink sink;
    CZEL_TN_Storage store(1);
    HeaderList headers;
    ThumbItems items;
    {
        auto provider = start(sink, store, folder.path(), headers, items);
        ASSERT_TRUE(sink.waitForEnd(provider->batch()));
    }
    store.Close();
    // Another size and another colour.
    ASSERT_TRUE(writeFile(folder.file("c001.jpg"), jpegBytes(solidImage(100, 20, Qt::blue))));
    // The changed file's results are collected over all kinds below, so those of the first run
    // have to go.
    sink.results.clear();
    auto provider = start(sink, store, folder.path(), headers, items);
    ASSERT_TRUE(sink.waitForEnd(provider->batch()));
    std::vector<std::pair<int, std::uint32_t>> forChanged;
    for (const auto& r : sink.results) {
        if (r.item.name == "c001.jpg")
            forChanged.emplace_back(r.kind, r.item.id);
    }
    // Ids count up from 199 in name order, so c001.jpg is 199 + 1 = 200. The comparison covers
    // order as well: the old record is removed before the new one is created, both under the same
    // id.
    EXPECT_EQ(forChanged, (std::vector<std::pair<int, std::uint32_t>>{{4, 200}, {2, 200}}));
    const auto created = sink.of(provider->batch(), 2);
    // Only the rewritten file is created again; c000.jpg and c002.jpg still match their records.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].thumbnail.size(), QSize(100, 20)) << "never enlarged";
    // 100 is the width of the new picture; a value left over from the old record would be 64.
    EXPECT_EQ(created[0].item.info[2], 100u);
}

TEST_F(Provider, StoreRecordWithoutAFileIsRemoved)
{
    TempFolder folder;
    writeJpegs(folder, "s", 2, Qt::red);
    Sink sink;
    CZEL_TN_Storage store(1);
    HeaderList headers;
    ThumbItems items;
    {
        auto provider = start(sink, store, folder.path(), headers, items);
        ASSERT_TRUE(sink.waitForEnd(provider->batch()));
    }
    store.Close();
    // Deleted while the store is closed, so the next run finds a record for s000.jpg but no file.
    QFile::remove(folder.file("s000.jpg"));
    sink.results.clear();
    {
        auto provider = start(sink, store, folder.path(), headers, items);
        ASSERT_TRUE(sink.waitForEnd(provider->batch()));
        // Exactly one removal: s001.jpg still has its file and keeps its record.
        EXPECT_EQ(sink.of(provider->batch(), 4).size(), 1u);
    }
    store.Close();
    // The result message alone would not prove that the record is gone, so the saved store is read
    // back.
    EXPECT_EQ(storedNames(folder.path()), QStringList{"s001.jpg"});
}

TEST_F(Provider, UnreadableFileGivesNoResultButTheBatchStillEnds)
{
    TempFolder folder;
    writeJpegs(folder, "ok", 2, Qt::red);
    ASSERT_TRUE(writeFile(folder.file("broken.jpg"), QByteArray("not a picture at all")));
    Sink sink;
    CZEL_TN_Storage store(1);
    HeaderList headers;
    ThumbItems items;
    auto provider = start(sink, store, folder.path(), headers, items);
    // A failed file posts nothing, so the number of results can't tell when a batch is over. The
    // end marker can, and it must come even when a file fails.
    ASSERT_TRUE(sink.waitForEnd(provider->batch()));
    EXPECT_EQ(sink.of(provider->batch(), 2).size(), 2u);
    for (const auto& r : sink.results)
        EXPECT_NE(r.item.name, QStringLiteral("broken.jpg"));
}

TEST_F(Provider, FolderSwitchMidBatchLeavesNothingForeign)
{
    TempFolder a, b;
    // Forty large pictures on two workers keep the first batch busy long enough to be interrupted;
    // folder b is small and of another colour.
    writeJpegs(a, "a", 40, Qt::red, 800, 600);
    writeJpegs(b, "b", 4, Qt::blue);
    Sink sink;
    CZEL_TN_Storage store(1);
    HeaderList headers;
    ThumbItems items;
    auto first = start(sink, store, a.path(), headers, items, 2);
    // Switch as soon as the first thumbnail came, as a click on another folder would.
    QElapsedTimer guard;
    guard.start();
    while (sink.results.empty() && guard.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Read before the provider is destroyed. The number is needed later to recognise results of
    // folder a that are still in the list.
    const std::uint64_t old = first->batch();
    first->End();
    first.reset();

    // From here on headers and items describe folder b, while the sink still holds results of
    // folder a. The batch number passed to applyResult is what keeps those off the new cells.
    auto second = start(sink, store, b.path(), headers, items);
    ASSERT_TRUE(sink.waitForEnd(second->batch()));
    // What the view would apply: only the current batch's results.
    for (const auto& r : sink.results) {
        CThumbItem* item = nullptr;
        ThumbItems none;
        const ResultAction action = applyResult(r, second->batch(), items, none, item);
        // Only old results have a fixed outcome. The new batch also contains its end marker, which
        // isn't applied to a cell.
        if (r.batch == old) {
            EXPECT_EQ(action, ResultAction::Dropped);
        }
    }
    for (const auto& item : items) {
        ASSERT_TRUE(item->m_hasThumbnail) << item->fileName().toStdString();
        EXPECT_EQ(item->m_thumbnail.size(), QSize(64, 48)) << "a thumbnail of folder b";
        // JPEG colours are not exact, so a limit is used: blue from folder b has little red, a
        // picture from folder a would be near 255.
        EXPECT_LT(meanColour(item->m_thumbnail).red(), 60);
    }
    // The provider has to be gone before its store is closed, and the store closed before its
    // records are read back.
    second.reset();
    store.Close();
    const QStringList inB = storedNames(b.path());
    EXPECT_EQ(inB.size(), 4);
    for (const QString& name : inB)
        EXPECT_TRUE(name.startsWith('b')) << name.toStdString();
    // Folder a may hold anything from one to forty records, depending on how far the batch got;
    // only their origin is checked.
    for (const QString& name : storedNames(a.path()))
        EXPECT_TRUE(name.startsWith('a')) << name.toStdString();
}

TEST_F(Provider, EndingReturnsWithinOneCreationPerWorker)
{
    TempFolder folder;
    constexpr int Files = 40;
    constexpr int Workers = 2;
    // Large pictures make each creation slow, so most of the batch is still open when End is
    // called.
    writeJpegs(folder, "e", Files, Qt::green, 1200, 900);
    Sink sink;
    CZEL_TN_Storage store(1);
    HeaderList headers;
    ThumbItems items;
    auto provider = start(sink, store, folder.path(), headers, items, Workers);
    QElapsedTimer guard;
    guard.start();
    while (sink.results.empty() && guard.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Taken right before End, so the difference counts only records added while the provider was
    // being stopped. With two workers that may be at most 4.
    const int before = store.count();
    provider->End();
    const int after = store.count();
    // In hand when End came: one per worker, and one more each may have
    // been taken from the pool's short queue just before it was dropped.
    EXPECT_LE(after - before, 2 * Workers);
    // Guards against a run that had already finished, for which the limit above would hold without
    // End having dropped anything.
    EXPECT_LT(after, Files) << "the rest of the batch was dropped";
    EXPECT_FALSE(provider->IsRunning());
}

TEST_F(Provider, StaleEndMarkerDoesNotStopTheNewBatch)
{
    TempFolder a, b;
    writeJpegs(a, "a", 1, Qt::red);
    writeJpegs(b, "b", 5, Qt::blue);
    Sink sink;
    CZEL_TN_Storage store(1);
    HeaderList headers;
    ThumbItems items;
    auto first = start(sink, store, a.path(), headers, items);
    ASSERT_TRUE(sink.waitForEnd(first->batch()));
    // Saved before the reset, so that the marker made by hand below can carry the number of a
    // finished batch.
    const std::uint64_t old = first->batch();
    first.reset();
    sink.results.clear();
    // The old batch's end marker still waits in the event queue when the new
    // batch starts.
    auto stale = std::make_unique<TNResultRecord>();
    stale->result.kind = 5;
    stale->result.batch = old;
    // Posted before the second provider exists, so no result of the new batch can be ahead of it
    // in the queue.
    zel::ui::postMessage(&sink, WM_TNPROVIDER_NOTIFY, 0, 0, std::move(stale));
    QElapsedTimer guard;
    guard.start();
    auto second = start(sink, store, b.path(), headers, items);
    // Handle as the view does: stop at the first end marker it accepts.
    bool ended = false;
    int applied = 0;
    while (!ended && guard.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Each pass goes through all results again from the start, not only the new ones.
        for (auto& r : sink.results) {
            CThumbItem* item = nullptr;
            ThumbItems none;
            const ResultAction action = applyResult(r, second->batch(), items, none, item);
            if (action == ResultAction::Ended)
                ended = true;
            if (action == ResultAction::Applied)
                ++applied;
            // The stale marker has kind 5 like a real one; only its batch number stops it from
            // ending the new batch.
            if (r.batch == old) {
                EXPECT_NE(action, ResultAction::Ended);
            }
        }
        // Results seen in this pass are applied again in the next. Without the reset, a pass with
        // 3 results followed by one with all 5 would give 8.
        if (!ended)
            applied = 0;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(applied, 5) << "the new batch was served to its end";
}

TEST_F(Provider, VisibleCellsFirstAndEachServedOnce)
{
    TempFolder folder;
    writeJpegs(folder, "v", 12, Qt::red);
    Sink sink;
    CZEL_TN_Storage store(1);
    HeaderList headers;
    ThumbItems items;
    CreateEmptyFolderThumbnails(folder.path(), store, headers, items);
    // Built by hand because start() submits without a list of visible cells. A single worker makes
    // the order of the results the order of serving.
    CTNProvider provider(&sink, store, 1);
    provider.SetFolder(folder.path());
    for (const auto& h : headers)
        provider.AddRequest(h);
    provider.Start();
    // The twelve files have ids 199 to 210, so these are the last two cells, which list order
    // would serve last.
    provider.SubmitRequests({209, 210});
    ASSERT_TRUE(sink.waitForEnd(provider.batch()));
    const auto created = sink.of(provider.batch(), 2);
    ASSERT_EQ(created.size(), 12u);
    EXPECT_EQ(created[0].item.id, 209u);
    EXPECT_EQ(created[1].item.id, 210u);
    std::set<std::uint32_t> ids;
    for (const auto& r : created)
        ids.insert(r.item.id);
    // Twelve results with twelve different ids: the two cells moved to the front are not served
    // again at their old place.
    EXPECT_EQ(ids.size(), 12u);
}

TEST_F(Provider, CellsScrolledIntoViewMoveToTheFront)
{
    TempFolder folder;
    constexpr int Files = 30;
    writeJpegs(folder, "s", Files, Qt::red, 800, 600);
    Sink sink;
    CZEL_TN_Storage store(1);
    HeaderList headers;
    ThumbItems items;
    // One worker again, so that positions in the list of results show the order of serving.
    auto provider = start(sink, store, folder.path(), headers, items, 1);
    QElapsedTimer guard;
    guard.start();
    while (sink.results.empty() && guard.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Results already here when the request is made can't be overtaken, so they are added to the
    // allowed position below.
    const size_t seen = sink.results.size();
    // The last two of thirty cells, ids 228 and 227.
    const std::vector<std::uint32_t> wanted{199 + Files - 1, 199 + Files - 2};
    provider->Prioritize(wanted);
    ASSERT_TRUE(sink.waitForEnd(provider->batch()));
    const auto created = sink.of(provider->batch(), 2);
    ASSERT_EQ(created.size(), size_t(Files)) << "each served once";
    // Ahead of them only what was in hand: one in the worker, four in the
    // pool's queue and one the provider thread was handing over.
    for (std::uint32_t id : wanted) {
        const auto at = std::find_if(created.begin(), created.end(), [&](const TNResult& r) { return r.item.id == id; });
        ASSERT_NE(at, created.end());
        // With one result seen, both must be at an index below 1 + 6 + 2 = 9. In plain list order
        // they would be at 29 and 28.
        EXPECT_LT(size_t(at - created.begin()), seen + 6 + wanted.size()) << id;
    }
}
