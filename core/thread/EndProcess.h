#pragma once

namespace zel::thread {

// The program's last step: while a worker given up by CThread::Kill is still
// in its body, the objects it runs on must not be destroyed under it, so the
// process ends here with `code` (output flushed, nothing destroyed).
// Returns otherwise.
void endProcessIfAbandoned(int code);

} // namespace zel::thread
