/*
 * Writes and removes the registry entries of the type library. Both functions work under the keys
 * named in the header and report success as a bool. Removal takes the version key first and then
 * the library key, since the second step depends on what the first has left.
 */
#include "legacy-import/Registration.h"

#include "platform/registry/Registry.h"

// Qt
#include <QFileInfo>

namespace zel::legacy {

namespace {
using zel::reg::Registry;
using zel::reg::Root;
} // namespace

bool RegisterTypeLibrary(const QString& libraryPath)
{
    const QString version = QString::fromLatin1(TypeLibVersionKey);
    const QString folder = QFileInfo(libraryPath).absolutePath();
    // The chain stops at the first write that fails, and entries written before it stay in place.
    return Registry::setString(Root::ClassesRoot, version, QString(), QStringLiteral("Dunmarch 1.0 Type Library")) &&
           Registry::setString(Root::ClassesRoot, version + QStringLiteral("\\0\\win32"), QString(), libraryPath) &&
           Registry::setString(Root::ClassesRoot, version + QStringLiteral("\\FLAGS"), QString(), QStringLiteral("0")) &&
           Registry::setString(Root::ClassesRoot, version + QStringLiteral("\\HELPDIR"), QString(), folder);
}

bool UnregisterTypeLibrary()
{
    const QString library = QString::fromLatin1(TypeLibKey);
    const QString version = QString::fromLatin1(TypeLibVersionKey);
    // A version key that is already absent counts as success, so unregistering twice returns true
    // both times.
    if (Registry::keyExists(Root::ClassesRoot, version) && !Registry::deleteKey(Root::ClassesRoot, version))
        return false;
    // Another version's subkey or a stray value keeps the library key in place, and the function
    // then still returns true.
    if (Registry::keyExists(Root::ClassesRoot, library) && Registry::subKeys(Root::ClassesRoot, library).isEmpty() &&
        Registry::valueNames(Root::ClassesRoot, library).isEmpty())
        return Registry::deleteKey(Root::ClassesRoot, library);
    return true;
}

} // namespace zel::legacy
