#include "ui/content/TNProvider.h"

// Local
#include "core/trace/Trace.h"
#include "store/thumbs/Thumbnails.h"
#include "store/thumbs/TNStorage.h"

// System
#include <algorithm>
#include <atomic>
#include <functional>
#include <system_error>

namespace {
std::atomic<std::uint64_t> g_nextBatch{1};
constexpr size_t kQueuedPerWorker = 4;

std::mutex& handOver()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

void syncWithProviders()
{
    std::lock_guard lock(handOver());
}

// The creation workers. Guards its queue and in-hand count with its mutex.
// The queue holds at most four jobs per worker, so the provider thread (which
// blocks in submit meanwhile) keeps the order of what comes next. With one,
// a worker that finished waited for the provider thread to wake and hand it
// the next file: a quarter of the workers' time on a folder of camera
// photos with EXIF stamps.
class CTNProvider::Pool
{
public:
    // Throws CThreadException (CreateFailed) when a worker cannot be made;
    // the ones made before it are ended first.
    Pool(int workers, std::function<void(const TNHeaderItem&)> job) : m_job(std::move(job))
    {
        try {
            for (int i = 0; i < workers; ++i)
                m_threads.push_back(zel::thread::makeThread([this] { run(); }));
        } catch (const std::system_error& e) {
            quit();
            throw CThreadException(nullptr, QString::fromStdString(e.code().message()),
                                   CThreadException::CreateFailed);
        }
    }
    ~Pool() { quit(); }
    // False once dropped.
    bool submit(const TNHeaderItem& item)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_dropped || m_queue.size() < kQueuedPerWorker * m_threads.size(); });
        if (m_dropped)
            return false;
        m_queue.push_back(item);
        m_changed.notify_all();
        return true;
    }
    // Forgets the jobs not yet taken and refuses new ones.
    void drop()
    {
        std::lock_guard lock(m_mutex);
        m_dropped = true;
        m_queue.clear();
        m_changed.notify_all();
    }
    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_queue.empty() && m_inHand == 0; });
    }

private:
    void quit()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
            m_queue.clear();
        }
        m_changed.notify_all();
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_quit || !m_queue.empty(); });
            if (m_quit)
                return;
            TNHeaderItem item = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_inHand;
            m_changed.notify_all();
            lock.unlock();
            m_job(item);
            lock.lock();
            --m_inHand;
            m_changed.notify_all();
        }
    }

    std::function<void(const TNHeaderItem&)> m_job;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<TNHeaderItem> m_queue;
    int m_inHand = 0;
    bool m_dropped = false;
    bool m_quit = false;
    std::vector<std::thread> m_threads;
};

CTNProvider::CTNProvider(QObject* owner, CZEL_TN_Storage& store, int workers)
    : CThread(owner, 0), m_store(store), m_batch(g_nextBatch.fetch_add(1))
{
    m_queueEnabled = true;
    if (workers <= 0)
        workers = int(std::max(1u, std::thread::hardware_concurrency()));
    m_pool = std::make_unique<Pool>(workers, [this](const TNHeaderItem& item) { CreateThumbnail(item); });
}

CTNProvider::~CTNProvider()
{
    End();
    EndThread();
    m_pool.reset();
}

void CTNProvider::AddRequest(const TNHeaderItem& item)
{
    m_requests.push_back({item, false});
}

void CTNProvider::SubmitRequests(const std::vector<std::uint32_t>& first)
{
    std::stable_sort(m_requests.begin(), m_requests.end(),
                     [](const Request& a, const Request& b) { return a.item.id < b.item.id; });
    for (std::uint32_t id : first) {
        if (const Request* r = findRequest(id))
            PostCommand(requestCode(id, r->item.state));
    }
    for (const Request& r : m_requests)
        PostCommand(requestCode(r.item.id, r.item.state));
    PostCommand(requestCode(0, 5));
}

void CTNProvider::Prioritize(const std::vector<std::uint32_t>& ids)
{
    // Put at the head in reverse, so that the first id is served first. The
    // later copy in the queue finds its request served and is skipped.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        if (const Request* r = findRequest(*it))
            PostCommandFirst(requestCode(*it, r->item.state));
    }
}

void CTNProvider::End()
{
    ResetCommands();
    m_pool->drop();
    std::uint32_t exitCode = 0;
    if (IsRunning())
        Stop(exitCode, INFINITE);
}

CTNProvider::Request* CTNProvider::findRequest(std::uint32_t id)
{
    const auto it = std::lower_bound(m_requests.begin(), m_requests.end(), id,
                                     [](const Request& r, std::uint32_t v) { return r.item.id < v; });
    return it != m_requests.end() && it->item.id == id ? &*it : nullptr;
}

std::uint32_t CTNProvider::ThreadBody()
{
    for (;;) {
        std::uint32_t command = 0;
        WaitForNotification(command, INFINITE);
        if (HandleRunCommand(command))
            continue;
        switch (command) {
        case CMD_STOP:
        case 0:
            // Creations in hand finish first: they write the store, which
            // the owner closes or re-enters only after this returns.
            m_pool->waitIdle();
            return 0;
        default:
            Dispatch(command);
            break;
        }
    }
}

void CTNProvider::Dispatch(std::uint32_t command)
{
    const int kind = int((command >> 4) & 0xF);
    const std::uint32_t id = (command >> 8) & 0xFFFFFF;
    if (kind == 5) {
        m_pool->waitIdle();
        TNResult done;
        done.kind = 5;
        post(std::move(done));
        return;
    }
    if (kind < 1 || kind > 4)
        return;
    Request* r = findRequest(id);
    if (!r || r->served)
        return;
    r->served = true;
    switch (kind) {
    case 1:
        ReadFromStore(*r);
        break;
    case 2:
        m_pool->submit(r->item);
        break;
    case 3:
        RemoveFromStore(*r);
        m_pool->submit(r->item);
        break;
    case 4:
        RemoveFromStore(*r);
        break;
    }
}

void CTNProvider::ReadFromStore(const Request& r)
{
    TNResult result;
    result.kind = 1;
    result.item.id = r.item.id;
    result.item.galleryId = r.item.galleryId;
    result.item.name = r.item.name;
    // Not decoded here: the view decodes the thumbnails it draws.
    QSize size;
    m_store.Lock();
    m_store.GetStoredTN(r.item.name, result.thumbnail, result.encoded, size);
    m_store.Unlock();
    result.item.tnWidth = size.width();
    result.item.tnHeight = size.height();
    post(std::move(result));
}

void CTNProvider::RemoveFromStore(const Request& r)
{
    m_store.Lock();
    m_store.DeleteTN(r.item.name);
    m_store.Unlock();
    TNResult result;
    result.kind = 4;
    result.item.id = r.item.id;
    result.item.galleryId = r.item.galleryId;
    result.item.name = r.item.name;
    post(std::move(result));
}

void CTNProvider::CreateThumbnail(const TNHeaderItem& item)
{
    const QString path = m_folder.isEmpty() ? item.name : m_folder + QLatin1Char('/') + item.name;
    QImage thumbnail;
    zel::imaging::FileInfo info;
    // A failure is logged by the creation; the item keeps its placeholder.
    if (!CreateTNFromFile(thumbnail, path, QSize(zel::content::kThumbSize, zel::content::kThumbSize), info))
        return;
    TNResult result;
    result.kind = 2;
    result.item.id = item.id;
    result.item.name = item.name;
    result.item.fileTime = item.fileTime;
    result.item.fileSize = item.fileSize;
    result.item.galleryId = item.galleryId;
    result.item.info = infoWords(info);
    result.item.tnWidth = zel::content::kThumbSize;
    result.item.tnHeight = zel::content::kThumbSize;
    result.thumbnail = thumbnail;
    m_store.Lock();
    m_store.AddTN(item.name, thumbnail, result.item);
    m_store.Unlock();
    post(std::move(result));
}

void CTNProvider::post(TNResult&& result)
{
    result.batch = m_batch;
    auto record = std::make_unique<TNResultRecord>();
    record->result = std::move(result);
    std::lock_guard lock(handOver());
    postToOwner(WM_TNPROVIDER_NOTIFY, 0, 0, std::move(record));
}
