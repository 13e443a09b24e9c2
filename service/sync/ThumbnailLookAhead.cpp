/*
 * Makes the renditions of soon-needed files on worker threads, so that a taker often finds them
 * ready. Expect sets the window of wanted keys, a worker turns a slot from Waiting through Making
 * to Made, and Take removes the slot and returns its result. One mutex guards the slots, but the
 * maker runs outside it.
 */
#include "service/sync/ThumbnailLookAhead.h"

// System
#include <algorithm>
#include <system_error>

// A depth of 0 or less turns making ahead off: Expect then returns at once and Take makes
// everything on its caller's thread.
ThumbnailLookAhead::ThumbnailLookAhead(Maker maker, int workers, int depth)
    : m_maker(std::move(maker)), m_workerCount(std::max(1, workers)), m_depth(std::max(0, depth))
{
}

ThumbnailLookAhead::~ThumbnailLookAhead()
{
    {
        std::lock_guard guard(m_lock);
        // Set under the lock, or a worker that has just tested its wait condition could miss the
        // notification and sleep through the join.
        m_ending = true;
        for (auto& slot : m_slots)
            slot->dropped = true;
        m_slots.clear();
    }
    m_changed.notify_all();
    for (auto& worker : m_workers)
        worker.join();
}

void ThumbnailLookAhead::work()
{
    for (;;) {
        std::shared_ptr<Slot> slot;
        {
            std::unique_lock guard(m_lock);
            const auto waiting = [&] {
                return std::find_if(m_slots.begin(), m_slots.end(),
                                    [](const auto& s) { return s->state == State::Waiting; });
            };
            // Idle until there is work or the end: the destructor ends it.
            m_changed.wait(guard, [&] { return m_ending || waiting() != m_slots.end(); });
            if (m_ending)
                return;
            // The shared pointer keeps the slot alive if it is erased from the list during the
            // making.
            slot = *waiting();
            slot->state = State::Making;
        }
        Renditions made = m_maker(slot->key.path, slot->key.proofKind);
        {
            std::lock_guard guard(m_lock);
            if (!slot->dropped)
                slot->made = std::move(made);
            slot->state = State::Made;
        }
        m_changed.notify_all();
    }
}

// The caller must hold m_lock.
void ThumbnailLookAhead::dropUnexpected(const std::vector<Key>& keep)
{
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        if (std::find(keep.begin(), keep.end(), (*it)->key) != keep.end()) {
            ++it;
            continue;
        }
        (*it)->dropped = true;
        (*it)->made = Renditions();
        it = m_slots.erase(it);
    }
}

void ThumbnailLookAhead::Expect(const std::vector<Key>& next)
{
    if (m_depth == 0)
        return;
    // With a depth of 5 and 7 keys, the first 5 are kept and the last 2 get no slot yet.
    const std::vector<Key> keep(next.begin(), next.begin() + std::min<std::size_t>(next.size(), m_depth));
    {
        std::lock_guard guard(m_lock);
        dropUnexpected(keep);
        for (const Key& key : keep) {
            // Equal keys share one slot, which the first Take removes; a later Expect makes a new
            // one.
            const bool present = std::any_of(m_slots.begin(), m_slots.end(), [&](const auto& s) { return s->key == key; });
            if (!present) {
                auto slot = std::make_shared<Slot>();
                slot->key = key;
                m_slots.push_back(std::move(slot));
            }
        }
        // Threads start with the first wanted key and stay until destruction.
        if (m_workers.empty() && !keep.empty()) {
            try {
                for (int i = 0; i < m_workerCount; ++i)
                    m_workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // Fewer workers, or none: Take makes what no worker began.
            }
        }
    }
    m_changed.notify_all();
}

ThumbnailLookAhead::Renditions ThumbnailLookAhead::Take(const Key& key)
{
    std::unique_lock guard(m_lock);
    const auto it = std::find_if(m_slots.begin(), m_slots.end(), [&](const auto& s) { return s->key == key; });
    // Not begun yet: making it here beats waiting for a busy worker, and erasing the slot keeps a
    // worker from making it too.
    if (it == m_slots.end() || (*it)->state == State::Waiting) {
        if (it != m_slots.end())
            m_slots.erase(it);
        guard.unlock();
        return m_maker(key.path, key.proofKind);
    }
    const std::shared_ptr<Slot> slot = *it;
    // A worker is making it: as long as that one image takes.
    m_changed.wait(guard, [&] { return slot->state == State::Made; });
    // Searched again because the list may have changed during the wait.
    if (const auto at = std::find(m_slots.begin(), m_slots.end(), slot); at != m_slots.end())
        m_slots.erase(at);
    // A copy (the bytes are shared): a second taker, such as a thread given
    // up while it waited, must not find them emptied.
    return slot->made;
}

void ThumbnailLookAhead::Clear()
{
    std::lock_guard guard(m_lock);
    dropUnexpected({});
}
