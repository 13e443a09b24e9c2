#pragma once

// Qt
#include <QString>

namespace zel::app {

// The folder start-up takes the skin "zel2.skn" and quillet from: the
// program's own unless one is set (tests set theirs; an empty text goes back
// to the program's).
void setProgramFolder(const QString& folder);
QString programFolder();

// How long start-up waits for a quillet it started to listen, in ms: a Qt
// program takes seconds to start on a busy machine.
inline constexpr int kViewerWaitMs = 20000;
void setViewerWait(int ms);

} // namespace zel::app
