#pragma once

// Inside the imaging layer only: the large working buffers of a decode (the
// file's bytes, the scaled decode before its resample, the resampler's rows)
// kept for the next decode. A fresh allocation of megabytes for each image
// is mapped, faulted in page by page and unmapped again; with a thread per
// core those page faults and the unmappings' TLB shootdowns hold the
// threads up, so that more threads made thumbnails hardly faster.

// System
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zel::imaging::detail {

// A buffer of at least the asked size, its contents undefined, taken from
// the process's pool (or allocated) and given back when it goes. The pool
// keeps at most a few tens of megabytes between decodes; what is beyond, and
// buffers of less than a quarter of a megabyte, go back to the allocator.
class PooledBuffer
{
public:
    PooledBuffer() = default;
    explicit PooledBuffer(size_t size);
    ~PooledBuffer();
    PooledBuffer(PooledBuffer&& other) noexcept;
    PooledBuffer& operator=(PooledBuffer&& other) noexcept;
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;

    // Null when the allocation failed.
    uint8_t* data() const { return m_data.get(); }
    size_t capacity() const { return m_capacity; }

private:
    void giveBack();

    std::unique_ptr<uint8_t[]> m_data;
    size_t m_capacity = 0;
};

} // namespace zel::imaging::detail
