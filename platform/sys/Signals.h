#pragma once

namespace zel::sys {

// Ends the application's event loops (QCoreApplication::exit) when the
// session asks the program to stop: SIGTERM at logout or shutdown, SIGINT,
// SIGHUP. Windows are not asked to close first, so a window that would
// refuse (a transfer dialog, the frame while an upload runs) cannot hold the
// session's end; the program's own shutdown after its main loop saves what
// must be saved. A second signal of the same kind ends the process at once,
// for a program that no longer answers. Call once, after the application
// object exists.
void quitOnTerminationSignals();

// Runs the application's main loop (QCoreApplication::exec) and returns its
// code; returns 0 at once when a termination signal came during start-up.
// Before the main loop a signal ends the loop that runs (a start-up
// dialog's) and every later one at once, so start-up runs through to here
// without waiting for a user.
int execUnlessTerminated();

} // namespace zel::sys
