#pragma once

// Qt
#include <QString>

// System
#include <cstdint>

namespace zel::sys {

// The program's version, compiled in where the old program read its
// version resource.
struct ProductVersion
{
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;
};
ProductVersion productVersion();

// The "FileVersion" text as the old resource gave it: "2, 3, 0, 0".
QString fileVersionText();

} // namespace zel::sys
