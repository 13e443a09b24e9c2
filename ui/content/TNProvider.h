#pragma once

// Local
#include "core/thread/Thread.h"
#include "ui/content/ThumbItem.h"

// Qt
#include <QString>

// System
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class CZEL_TN_Storage;

// The message a provider posts to its owner, once per result; the result
// rides in the message's record (TNResultRecord).
constexpr int WM_TNPROVIDER_NOTIFY = zel::ui::WM_USER + 0x2A0;

struct TNResultRecord : zel::ui::MessageRecord
{
    TNResult result;
};

// Qt's event queue hands an event over to the receiving thread under a lock
// that ThreadSanitizer cannot see. Providers post under this lock, and a
// receiver takes it before it looks at an event, so that the hand-over of
// the event and of the result it carries is visible to the checker. It is
// uncontended but for the moment of a post.
void syncWithProviders();

// Fills the thumbnails of one list: reads each from the store, creates it
// from its file, or removes it from the store, and posts every outcome to
// the owner. One batch per provider; the view makes a new one per batch.
//
// Kinds 1 (read) and 4 (remove) run on the provider thread. Creation (kinds
// 2 and 3, which removes first) runs on a pool of one worker per core that
// the provider thread keeps fed four requests ahead of each worker, so that
// a request moved to the front (Prioritize) is served soon after. The end
// marker waits for the pool. Each request is served once.
//
// End() is the only way a provider stops early: it drops the queued
// requests, lets the workers finish the creations in hand and waits for the
// thread. A given-up thread (CThread::Kill) would go on writing the store.
//
// Results carry the provider's batch number; the owner drops those of a
// batch it has replaced.
class CTNProvider : public CThread
{
public:
    // `store` and `owner` outlive the provider; `workers` 0: one per core.
    // Throws CThreadException (CreateFailed) when the workers cannot be made,
    // as Start does for the provider's own thread.
    CTNProvider(QObject* owner, CZEL_TN_Storage& store, int workers = 0);
    ~CTNProvider() override;

    // Set-up before Start.
    void SetFolder(const QString& folder) { m_folder = folder; }
    void AddRequest(const TNHeaderItem& item);
    std::uint64_t batch() const { return m_batch; }

    // After Start: the requests of `first` (visible cells) go first, then
    // all in id order, then the end marker.
    void SubmitRequests(const std::vector<std::uint32_t>& first = {});
    // During the batch: these ids are served next (cells scrolled into view).
    void Prioritize(const std::vector<std::uint32_t>& ids);
    // Drops what is queued, waits for the requests in hand and the thread.
    void End();

    // The command word of a request: id in bits 8..31 (24 bits), kind in
    // bits 4..7; never one of CThread's own words.
    static std::uint32_t requestCode(std::uint32_t id, int kind) { return (id << 8) | (std::uint32_t(kind) << 4); }

protected:
    std::uint32_t ThreadBody() override;

private:
    class Pool;
    struct Request
    {
        TNHeaderItem item;
        bool served = false; // provider thread only
    };

    void Dispatch(std::uint32_t command);
    Request* findRequest(std::uint32_t id);
    void ReadFromStore(const Request& r);
    void RemoveFromStore(const Request& r);
    void CreateThumbnail(const TNHeaderItem& item); // on a pool worker
    void post(TNResult&& result);

    CZEL_TN_Storage& m_store;
    QString m_folder;
    const std::uint64_t m_batch;
    std::vector<Request> m_requests; // sorted by id once submitted
    std::unique_ptr<Pool> m_pool;
};
