// Local
#include "platform/imaging/BufferPool.h"

// System
#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace zel::imaging::detail {

namespace {

// Enough for the buffers of a thumbnail thread per core on camera images
// (a 24 MP JPEG: about 7 MB in all); a rare huge image's buffers are not
// kept.
constexpr size_t kKeptBytes = 64u << 20;
constexpr size_t kLargestKept = 32u << 20;
constexpr size_t kRounding = 1u << 20;
// Smaller buffers come from the allocator's own free lists as cheaply.
constexpr size_t kSmallest = 256u << 10;

struct Kept
{
    std::unique_ptr<uint8_t[]> data;
    size_t capacity = 0;
};

struct Pool
{
    std::mutex mutex;
    std::vector<Kept> free;
    size_t bytes = 0;
};

Pool& pool()
{
    // Never destroyed: a thread may give a buffer back while the process ends.
    static Pool* const p = new Pool;
    return *p;
}

} // namespace

PooledBuffer::PooledBuffer(size_t size)
{
    size = std::max<size_t>(size, 1);
    if (size >= kSmallest) {
        Pool& p = pool();
        std::lock_guard guard(p.mutex);
        // The smallest kept buffer that holds the size, if it is not far
        // larger: another thread's file buffer is better left to it.
        auto best = p.free.end();
        for (auto it = p.free.begin(); it != p.free.end(); ++it)
            if (it->capacity >= size && it->capacity <= 2 * size + kRounding &&
                (best == p.free.end() || it->capacity < best->capacity))
                best = it;
        if (best != p.free.end()) {
            m_data = std::move(best->data);
            m_capacity = best->capacity;
            p.bytes -= best->capacity;
            p.free.erase(best);
            return;
        }
    }
    // Whole mebibytes, so that a kept buffer serves the next image of
    // nearly the same size.
    if (size > kRounding)
        size = (size + kRounding - 1) / kRounding * kRounding;
    m_data.reset(new (std::nothrow) uint8_t[size]);
    m_capacity = m_data ? size : 0;
}

PooledBuffer::~PooledBuffer()
{
    giveBack();
}

PooledBuffer::PooledBuffer(PooledBuffer&& other) noexcept
    : m_data(std::move(other.m_data)), m_capacity(std::exchange(other.m_capacity, 0))
{
}

PooledBuffer& PooledBuffer::operator=(PooledBuffer&& other) noexcept
{
    if (this != &other) {
        giveBack();
        m_data = std::move(other.m_data);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void PooledBuffer::giveBack()
{
    if (!m_data || m_capacity < kSmallest || m_capacity > kLargestKept) {
        m_data.reset();
        m_capacity = 0;
        return;
    }
    std::vector<std::unique_ptr<uint8_t[]>> dropped; // freed outside the lock
    {
        Pool& p = pool();
        std::lock_guard guard(p.mutex);
        p.free.push_back({std::move(m_data), m_capacity});
        p.bytes += m_capacity;
        // Over the limit: the smallest kept buffers go first (the next
        // image is most likely as large as this one).
        while (p.bytes > kKeptBytes) {
            auto smallest = std::min_element(p.free.begin(), p.free.end(),
                                             [](const Kept& a, const Kept& b) { return a.capacity < b.capacity; });
            p.bytes -= smallest->capacity;
            dropped.push_back(std::move(smallest->data));
            p.free.erase(smallest);
        }
    }
    m_capacity = 0;
}

} // namespace zel::imaging::detail
