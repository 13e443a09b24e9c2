#include "platform/sys/Version.h"

namespace zel::sys {

ProductVersion productVersion()
{
    return {ZEL_VERSION_MAJOR, ZEL_VERSION_MINOR, ZEL_VERSION_BUILD, ZEL_VERSION_REVISION};
}

QString fileVersionText()
{
    const ProductVersion v = productVersion();
    return QStringLiteral("%1, %2, %3, %4").arg(v.major).arg(v.minor).arg(v.build).arg(v.revision);
}

} // namespace zel::sys
