#pragma once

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

} // namespace zel::upload
