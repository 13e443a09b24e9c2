#pragma once

#include "store/db/ImageStatus.h"

// System
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CZELDB;
class QObject;

namespace zel::store {

// Writes image states (CZELDB::UpdateImageState) on a thread of its own over
// a connection of its own, so that the thread asking never waits for the
// disk: the writes queued meanwhile go in one transaction, committed and
// synced there. A write is on the disk only once it is committed, so what
// must follow the row (the directory file, a run's next step) waits for the
// callback. Where no connection or thread can be had the catalogue writes
// each row itself, as it did before, and the callbacks run at once.
class ImageStateWriter
{
public:
    // `db` is the catalogue whose file is written; the callbacks run on
    // `context`'s thread (dropped with it).
    ImageStateWriter(CZELDB& db, QObject* context);
    // Writes what is queued, then ends; the callbacks owed are dropped.
    ~ImageStateWriter();
    ImageStateWriter(const ImageStateWriter&) = delete;
    ImageStateWriter& operator=(const ImageStateWriter&) = delete;

    // Queues the write; `written` runs once it is committed (false after a
    // failure, which has been shown).
    void Write(const ImageStatusRecord& record, int code, std::function<void(bool ok)> written = {});
    // Queues the writes of many rows with one code.
    void WriteAll(std::vector<ImageStatusRecord> records, int code);
    // `then` runs once every write queued before it is committed.
    void AfterWrites(std::function<void()> then);
    // Waits until every write queued is committed (its callbacks still run
    // through the context's queue).
    void Wait();
    // Whether the writes go to the thread (false: written by the caller's
    // catalogue at once).
    bool OnItsOwnThread() const { return m_thread.joinable(); }

private:
    struct Item
    {
        std::vector<ImageStatusRecord> records;
        int code = 0; // 0: a marker that only runs its callback
        std::function<void(bool)> written;
        std::function<void()> then;
    };
    void Body();

    CZELDB& m_db;
    QObject* m_context;
    std::unique_ptr<CZELDB> m_own; // the thread's connection
    std::mutex m_lock;             // guards the fields below
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<Item> m_queue;
    bool m_busy = false;
    bool m_ending = false;
    std::thread m_thread;
};

} // namespace zel::store
