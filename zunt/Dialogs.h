#pragma once

namespace zel::zunt {

// Hands the layers below zunt the dialogs they ask the user through: the
// set-up dialog of start-up (CZELApp) and the Internet retry question of
// the service client (CVelmoraServer). zunt's main calls it before start-up;
// the tests that drive start-up and the client install the same.
void installDialogs();

} // namespace zel::zunt
