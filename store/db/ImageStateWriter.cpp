/*
 * Takes image state writes off the asking thread. Callers queue items under a lock; one thread
 * takes the whole queue, applies it through a second CZELDB as one batch, and posts the outcome to
 * the context's thread. There the main catalogue first rereads the galleries concerned, then the
 * callbacks run in queue order. Without a file path, a context, a second connection or a thread,
 * m_thread stays unjoinable and each call does its work at once on the caller's thread.
 */
#include "store/db/ImageStateWriter.h"

#include "core/thread/Thread.h"
#include "core/trace/Trace.h"
#include "platform/ui/HandOver.h"
#include "store/db/CZELDB.h"

// System
#include <set>
#include <system_error>

namespace zel::store {

namespace {
// The callbacks of one transaction, run on the context's thread; dropped
// once the writer is gone.
struct Delivery
{
    // Watched, not owned: the strong pointer lives in Body's frame, so it expires when that thread
    // ends and a call still queued then does nothing.
    std::weak_ptr<int> alive;
    CZELDB* db = nullptr;
    std::vector<int> galleries;
    std::vector<std::function<void()>> calls;
};
} // namespace

ImageStateWriter::ImageStateWriter(CZELDB& db, QObject* context) : m_db(db), m_context(context)
{
    const QString file = db.FilePath();
    if (file.isEmpty() || !context)
        return;
    auto own = std::make_unique<CZELDB>();
    if (!own->OpenQuietly(file)) {
        WriteTraceText('W', zel::trace::level(), "ZEL_DB",
                       QStringLiteral("The image states are written on the UI thread: no second connection"));
        return;
    }
    // In place before the thread starts, since Body uses it without a check.
    m_own = std::move(own);
    try {
        m_thread = zel::thread::makeThread([this] { Body(); });
    } catch (const std::system_error&) {
        m_own.reset();
    }
}

ImageStateWriter::~ImageStateWriter()
{
    if (m_thread.joinable()) {
        {
            // Set under the lock, so the thread cannot miss it between testing its condition and
            // going to sleep.
            std::lock_guard guard(m_lock);
            m_ending = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // Only after the join: until then Body may still be writing through this connection.
    m_own.reset();
}

void ImageStateWriter::Write(const ImageStatusRecord& record, int code, std::function<void(bool ok)> written)
{
    if (!m_thread.joinable()) {
        ImageStatusRecord r = record;
        const bool ok = m_db.UpdateImageState(r, code);
        if (written)
            written(ok);
        return;
    }
    {
        std::lock_guard guard(m_lock);
        m_queue.push_back({{record}, code, std::move(written), {}});
    }
    m_wake.notify_all();
}

void ImageStateWriter::WriteAll(std::vector<ImageStatusRecord> records, int code)
{
    if (!m_thread.joinable()) {
        for (const ImageStatusRecord& record : records)
            Write(record, code);
        return;
    }
    {
        // Handed over whole: the caller copies nothing.
        std::lock_guard guard(m_lock);
        m_queue.push_back({std::move(records), code, {}, {}});
    }
    m_wake.notify_all();
}

void ImageStateWriter::AfterWrites(std::function<void()> then)
{
    if (!m_thread.joinable()) {
        if (then)
            then();
        return;
    }
    {
        std::lock_guard guard(m_lock);
        m_queue.push_back({{}, 0, {}, std::move(then)});
    }
    m_wake.notify_all();
}

void ImageStateWriter::Wait()
{
    std::unique_lock lock(m_lock);
    // An empty queue is not enough: Body empties it before it writes, so m_busy covers the batch
    // taken but not yet committed.
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void ImageStateWriter::Body()
{
    // Keeps the deliveries of this writer's life apart from a later one's.
    const auto alive = std::make_shared<int>(0);
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_ending || !m_queue.empty(); });
        // The queue decides, not m_ending, so items queued before the end are still written.
        if (m_queue.empty())
            break;
        std::vector<Item> items = std::move(m_queue);
        m_queue.clear();
        m_busy = true;
        lock.unlock();

        // One result per item. A failed row marks its own item and the rest go on, but a failed
        // commit turns every result to false.
        std::vector<bool> ok(items.size(), true);
        {
            CZELDB::BatchScope batch(*m_own);
            for (size_t i = 0; i < items.size(); ++i)
                for (ImageStatusRecord& record : items[i].records)
                    if (items[i].code != 0 && !m_own->UpdateImageState(record, items[i].code))
                        ok[i] = false;
            if (!batch.commit())
                ok.assign(items.size(), false);
        }
        auto delivery = std::make_shared<Delivery>();
        delivery->alive = alive;
        delivery->db = &m_db;
        // Sorted and without repeats: records of galleries 7, 3, 7 give 3, 7, so each is reread
        // once.
        std::set<int> galleries;
        for (size_t i = 0; i < items.size(); ++i) {
            Item& item = items[i];
            for (const ImageStatusRecord& record : item.records)
                galleries.insert(record.GalleryID);
            if (item.written)
                delivery->calls.push_back([call = std::move(item.written), done = bool(ok[i])] { call(done); });
            else if (item.then)
                delivery->calls.push_back(std::move(item.then));
        }
        delivery->galleries.assign(galleries.begin(), galleries.end());
        zel::ui::queueCall(m_context, [delivery] {
            if (delivery->alive.expired())
                return;
            // What the other connection wrote of the galleries' rows.
            delivery->db->ImageStatesWrittenElsewhere(delivery->galleries);
            for (const auto& call : delivery->calls)
                call();
        });

        lock.lock();
        // Cleared after the delivery is posted, so when Wait returns the callbacks are already in
        // the context's queue.
        m_busy = false;
        m_idle.notify_all();
    }
    m_busy = false;
    m_idle.notify_all();
}

} // namespace zel::store
