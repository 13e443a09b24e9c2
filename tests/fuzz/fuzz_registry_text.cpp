// Fuzz target: the registry file parser. What a save writes after reading
// any bytes must read back to the same keys and values.

#include "platform/registry/Registry.h"

// System
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray once = zel::reg::Registry::normalisedText(bytes);
    const QByteArray twice = zel::reg::Registry::normalisedText(once);
    if (once != twice)
        std::abort();
    return 0;
}
