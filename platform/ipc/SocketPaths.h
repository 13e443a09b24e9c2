#pragma once

// Qt
#include <QString>

namespace zel::ipc {

// The per-user folder of the program's local sockets:
// $XDG_RUNTIME_DIR/VelmoraNet, else <temp>/VelmoraNet-<uid>; created 0700.
// Empty when the folder is a link or not ours: then no socket is used.
QString socketFolder();

// Where the log viewer listens for live log records.
QString logViewerSocketPath();

// The single-instance socket of an application ("ZEL 2.3", "ZEL Log Viewer 1.0").
QString instanceSocketPath(const QString& applicationName);

// The lock file whose holder is an application's running instance, beside
// its socket.
QString instanceLockPath(const QString& applicationName);

// An exclusive flock taken on the file (created 0600) without waiting: its
// descriptor (close-on-exec; closing it lets the lock go), or -1 with errno
// set (EWOULDBLOCK: another process holds it). In a folder that can't be
// written the file is locked through a read-only descriptor when it exists
// (else errno tells why it could not be made: EROFS, EACCES).
int tryLockFile(const QString& path);
// The same lock on a folder itself: it needs neither a file nor the right to
// write there.
int tryLockFolder(const QString& path);

// A connected stream socket to the path (close-on-exec, and non-blocking
// when asked), or -1 with errno set. A non-blocking connect fails with
// EAGAIN when the listener's backlog is full.
int connectStream(const QString& path, bool nonBlocking);

// True when something accepts connections at the path now (a stale socket
// file left by a crash does not count).
bool isListening(const QString& path);

} // namespace zel::ipc
