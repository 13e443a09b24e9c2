#pragma once

#include "service/client/VelmoraServer.h"

// Qt
#include <QString>

// System
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Makes the thumbnails of the next few synchronisation jobs on worker threads
// while the uploader sends the current one, so that it finds them made
// instead of making each in turn before sending it.
//
// The uploader says which jobs come next (Expect) and takes each job's
// thumbnails when it sends it (Take). At most `depth` jobs are made ahead:
// what is made but no longer expected is dropped, so memory stays bounded.
// The workers start with the first Expect. Destroying it waits for the
// thumbnails being made (each one image's work) and drops the rest.
//
// Any thread (the uploader's); the maker runs on the workers and on the
// thread that calls Take.
class ThumbnailLookAhead
{
public:
    using Renditions = CVelmoraServer::ThumbnailRenditions;
    using Maker = std::function<Renditions(const QString& path, int proofKind)>;

    // One job's thumbnails: the file and the proof watermark kind.
    struct Key
    {
        QString path;
        int proofKind = 0;
        bool operator==(const Key& o) const { return proofKind == o.proofKind && path == o.path; }
    };

    ThumbnailLookAhead(Maker maker, int workers, int depth);
    ~ThumbnailLookAhead();
    ThumbnailLookAhead(const ThumbnailLookAhead&) = delete;
    ThumbnailLookAhead& operator=(const ThumbnailLookAhead&) = delete;

    // The job about to be sent and those behind it, in order; the first
    // `depth` are made ahead, anything else made or begun is dropped.
    void Expect(const std::vector<Key>& next);
    // The thumbnails of a job: taken when made, awaited while a worker makes
    // them, made here when no worker has begun them.
    Renditions Take(const Key& key);
    // Drops everything expected (the jobs were dropped).
    void Clear();

private:
    enum class State { Waiting, Making, Made };
    struct Slot
    {
        Key key;
        State state = State::Waiting;
        bool dropped = false; // a worker makes it for nobody: it throws it away
        Renditions made;
    };

    void work();
    void dropUnexpected(const std::vector<Key>& keep);

    Maker m_maker;
    const int m_workerCount;
    const int m_depth;
    std::mutex m_lock; // guards everything below
    std::vector<std::thread> m_workers;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Slot>> m_slots; // in the order they are wanted
    bool m_ending = false;
};
