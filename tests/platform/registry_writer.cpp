// Writes values to the registry from another process, for the tests of
// concurrent writers and of a writer killed mid-save.
//   registry_writer <prefix> <count>   writes "<prefix><i>" = i for i in 0..count-1
#include "platform/registry/Registry.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const QString prefix = QString::fromUtf8(argv[1]);
    const int count = std::atoi(argv[2]);
    for (int i = 0; count < 0 || i < count; ++i) {
        if (!zel::reg::Registry::setDword(zel::reg::Root::CurrentUser, QStringLiteral("Software\\Test"),
                                          prefix + QString::number(i % 100000), static_cast<quint32>(i)))
            return 1;
    }
    return 0;
}
