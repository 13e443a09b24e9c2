#pragma once

namespace zel::ipc {

// zunt starts its log viewer minimised and says so in the viewer's
// environment (the show command a program's start-up information carries),
// since the viewer reads no command line.
inline constexpr const char* kViewerStartMinimised = "ZEL_VIEWER_MINIMISED";

} // namespace zel::ipc
