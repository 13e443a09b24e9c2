// Loads libdunmarch.so the way an outside installer would and calls its
// exports: dunmarch_caller <library> <command>...
// Commands: test, copy:<path>, unload, classobject, register, unregister.
// Prints "<command>=<result>" per command; failures of the library itself
// appear on standard error.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {
using IntFn = int (*)();
using CopyFn = int (*)(const char*);
using HrFn = std::int32_t (*)();
using ClassFn = std::int32_t (*)(const void*, const void*, void**);

template <typename F> F symbol(void* lib, const char* name)
{
    void* p = dlsym(lib, name);
    if (!p)
        std::fprintf(stderr, "missing export %s\n", name);
    return reinterpret_cast<F>(p);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto test = symbol<IntFn>(lib, "TestZUNTExistence");
    auto copy = symbol<CopyFn>(lib, "CopyZUNTData");
    auto unload = symbol<HrFn>(lib, "DllCanUnloadNow");
    auto classObject = symbol<ClassFn>(lib, "DllGetClassObject");
    auto reg = symbol<HrFn>(lib, "DllRegisterServer");
    auto unreg = symbol<HrFn>(lib, "DllUnregisterServer");
    if (!test || !copy || !unload || !classObject || !reg || !unreg)
        return 2;
    for (int i = 2; i < argc; ++i) {
        const char* cmd = argv[i];
        if (std::strcmp(cmd, "test") == 0) {
            std::printf("test=%d\n", test());
        } else if (std::strncmp(cmd, "copy:", 5) == 0) {
            std::printf("copy=%d\n", copy(cmd + 5));
        } else if (std::strcmp(cmd, "unload") == 0) {
            std::printf("unload=%d\n", unload());
        } else if (std::strcmp(cmd, "classobject") == 0) {
            int dummy = 0;
            void* object = &dummy;
            const unsigned char id[16] = {};
            const std::int32_t hr = classObject(id, id, &object);
            std::printf("classobject=0x%08x %s\n", static_cast<unsigned>(hr), object ? "set" : "null");
        } else if (std::strcmp(cmd, "register") == 0) {
            std::printf("register=%d\n", reg());
        } else if (std::strcmp(cmd, "unregister") == 0) {
            std::printf("unregister=%d\n", unreg());
        } else {
            std::fprintf(stderr, "unknown command %s\n", cmd);
            return 2;
        }
        std::fflush(stdout);
    }
    // Left loaded: the process ends here, and a closed library's frames
    // could no longer be named in a leak report.
    return 0;
}
