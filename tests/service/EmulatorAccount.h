#pragma once

#include "service/client/ServiceSettings.h"

namespace zel::test {

// The client settings of the emulator's account, with short waits so that
// a failing test fails fast.
inline VelmoraSettings emulatorAccount()
{
    VelmoraSettings s;
    s.user = "studio";
    s.password = "secret";
    s.shopperId = "C7001";
    s.silentDelay = 1;
    s.shortConnect = s.longConnect = 2000;
    s.shortRecv = s.longRecv = s.shortSend = s.longSend = 3000;
    return s;
}

} // namespace zel::test
