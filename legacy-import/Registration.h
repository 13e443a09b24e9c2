#pragma once

// Qt
#include <QString>

namespace zel::legacy {

// The library's type library under HKEY_CLASSES_ROOT; it declares no class.
inline constexpr const char* TypeLibKey = "TypeLib\\{F5E6924E-3410-4D15-AEE6-18567EBACCDD}";
inline constexpr const char* TypeLibVersionKey = "TypeLib\\{F5E6924E-3410-4D15-AEE6-18567EBACCDD}\\1.0";

// Writes version 1.0 of the type library for the library at libraryPath.
bool RegisterTypeLibrary(const QString& libraryPath);
// Removes version 1.0, and the library's key when nothing else is under it.
// Nothing outside the library's key is touched.
bool UnregisterTypeLibrary();

} // namespace zel::legacy
