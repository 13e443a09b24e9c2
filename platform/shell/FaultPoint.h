#pragma once

// Qt
#include <QtGlobal>

// Named places in the file transfers where a test can make the program fail
// the way a machine does: killed outright, a full or failing disk, a rename
// that finds the target on another file system. Inert unless the environment
// variable ZEL_FAULT_POINT names the point, as a comma-separated list of
//
//     <point>[@<byte offset>|#<pass>][:kill|enospc|eio|exdev|eacces|ebadf]
//     <point>=<number>
//
// A pass fires the point only the n-th time this process passes it (1 is
// the first), where one call handles many files.
// "kill" (the default) ends the process with SIGKILL right at the point; the
// others make the step fail with that error number. The second form stands in
// for a number the system answers (decimal, or hex with "0x"). A byte offset belongs to
// a write point: the write stops after that many bytes of the file, then the
// point fires.
//
// Points: "transfer.write" (each data write of a copied file), "transfer.fsync"
// (before a copied file is synced), "transfer.rename" (a finished copy about to
// be renamed into place), "transfer.aside" (an old target set aside, the copy
// not in yet), "transfer.swapped" (the copy in, the old one not yet deleted),
// "transfer.delete" (deleting the old one), "transfer.folder" (before the
// folder is synced), "move.rename" (the rename of a move), "move.verified" (a
// copy verified, its source not yet removed), "move.remove" (removing the
// source), "rotate.write" and "rotate.rename" (a turned image written beside
// its file and renamed over it), "image.delete" (an image file about to be
// deleted), "transfer.syncfs" (before a batch's one sync of a file system),
// "sweep.open" and "sweep.lock" (the folder sweep opening and locking a
// leftover to see whether a transfer still holds it). Numbers:
// "transfer.statfs" (the file system type statfs names for a batch's target
// folder).

namespace zel::shell {

// 0 to go on, or the error number the step is to fail with. A point set to
// "kill" does not return.
int FaultPoint(const char* name);

// For a write of `length` bytes at `offset` of a file: when the named point
// lies within it (no offset given: at the first write), cuts `length` to end
// there and answers true; the caller writes that much and then calls
// FaultPoint(name).
bool FaultWriteCut(const char* name, qint64 offset, qint64& length);

// True when `<name>=<number>` is set; `value` gets the number.
bool FaultNumber(const char* name, qint64& value);

} // namespace zel::shell
