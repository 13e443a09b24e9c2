// The library's six exports; everything else in libdunmarch.so is hidden.

#include "legacy-import/Registration.h"
#include "legacy-import/ZuntImport.h"
#include "platform/ui/WidgetDialogs.h"

// Qt
#include <QFile>
#include <QFileInfo>

// System
#include <cstdint>
#include <dlfcn.h>

#define DUNMARCH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::int32_t S_OK = 0;
constexpr std::int32_t S_FALSE = 1;
constexpr std::int32_t CLASS_E_CLASSNOTAVAILABLE = static_cast<std::int32_t>(0x80040111u);
constexpr std::int32_t SELFREG_E_TYPELIB = static_cast<std::int32_t>(0x80040200u);

// One instance per loaded library, as the callers expect. The library keeps
// its own copy of the message-box layer, so it installs the widget side
// there before the first call.
zel::legacy::ZuntImport& module()
{
    static const bool widgets = (zel::ui::installWidgetDialogs(), true);
    static zel::legacy::ZuntImport instance;
    (void)widgets;
    return instance;
}

QString libraryPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&libraryPath), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath();
    return {};
}

} // namespace

DUNMARCH_EXPORT int TestZUNTExistence(void)
{
    return module().TestZUNTExistence();
}

DUNMARCH_EXPORT int CopyZUNTData(const char* newDatabasePath)
{
    return module().CopyZUNTData(newDatabasePath);
}

// The library serves no class and holds no locks, so it may always go.
DUNMARCH_EXPORT std::int32_t DllCanUnloadNow(void)
{
    return S_OK;
}

DUNMARCH_EXPORT std::int32_t DllGetClassObject(const void* /*classId*/, const void* /*interfaceId*/, void** object)
{
    if (object)
        *object = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

DUNMARCH_EXPORT std::int32_t DllRegisterServer(void)
{
    const QString path = libraryPath();
    return !path.isEmpty() && zel::legacy::RegisterTypeLibrary(path) ? S_OK : SELFREG_E_TYPELIB;
}

DUNMARCH_EXPORT std::int32_t DllUnregisterServer(void)
{
    return zel::legacy::UnregisterTypeLibrary() ? S_OK : SELFREG_E_TYPELIB;
}
