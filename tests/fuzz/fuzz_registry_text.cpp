// Fuzz target: the registry file parser. What a save writes after reading
// any bytes must read back to the same keys and values, also when the values
// after a damaged header are filed by the keys the program knows.

#include "platform/registry/Registry.h"

// System
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    using zel::reg::Registry;
    static const QList<Registry::KnownKey> known = {
        {QStringLiteral("Software\\VelmoraNet\\ZEL 2.3\\Settings"), {QStringLiteral("DB"), QStringLiteral("Logging")}},
        {QStringLiteral("Software\\VelmoraNet\\ZEL 2.3\\PrintSettings"), {QStringLiteral("Header")}},
        {QStringLiteral("a\\b"), {QStringLiteral("x"), QStringLiteral("Logging")}},
    };
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const auto& keys : {QList<Registry::KnownKey>{}, known}) {
        const QByteArray once = Registry::normalisedText(bytes, keys);
        const QByteArray twice = Registry::normalisedText(once, keys);
        if (once != twice)
            std::abort();
    }
    return 0;
}
