#pragma once

namespace zel::sys {

// Ends the application's event loops in order (QCoreApplication::quit) when
// the session asks the program to stop: SIGTERM at logout or shutdown,
// SIGINT, SIGHUP. A second signal of the same kind ends the process at once,
// for a program that no longer answers. Call once, after the application
// object exists.
void quitOnTerminationSignals();

} // namespace zel::sys
