#pragma once

// System
#include <chrono>
#include <thread>

namespace zel::upload {

// One turn of a short busy wait: tells the processor it is spinning, without
// a system call (which costs more than the waits it would replace).
inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits up to 200 µs for `ready`: first a short busy wait without system
// calls, then giving the processor up in turns, so that on a busy machine
// the thread being waited for can run. True when `ready` came.
template <typename Ready> bool spinFor(Ready ready)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i) {
        if (ready())
            return true;
        cpuRelax();
    }
    while (std::chrono::steady_clock::now() - start < std::chrono::microseconds(200)) {
        if (ready())
            return true;
        std::this_thread::yield();
    }
    return ready();
}

} // namespace zel::upload
