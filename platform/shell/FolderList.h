#pragma once

// Qt
#include <QString>
#include <QStringList>

// The one reading of a folder's image files. The main view, the catalogue's
// folder scan and the folder tree all decide through these functions which
// entries are files, which names count and which names can be read, so they
// never disagree on what a gallery holds.

namespace zel::shell {

// A JPEG name by its extension: ".jpg", ".jpeg" or ".jpe" in any case.
bool hasJpegExtension(const QString& name);
// The name filter of image listings: a JPEG name that is not a dot name (dot
// names are hidden, and transfers stage their copies under them).
bool isImageName(const QString& name);

enum class EntryKind {
    Other, // a dangling link, a device, a pipe or a socket
    File,  // a regular file or a link to one
    Folder,
};
// The kind of an entry of the open folder `folderFd`, links followed; the
// entry's own type (`type`, a DT_* value) saves the stat where it can.
EntryKind entryKind(int folderFd, const char* name, unsigned char type);

// An entry's name as text; false when the bytes do not decode to a name that
// encodes back to the same bytes (such a file could not be opened again).
bool decodeEntryName(const char* name, QString& text);

// The image files directly in a folder: File entries with a decodable name
// that passes isImageName, in the folder's own order. False, with the
// system's text and an empty list, when the folder can't be read; a missing
// folder is an error, an empty one is not. What killed transfers left in the
// folder is cleared on the way (see ShellOps.h).
bool listImageFiles(const QString& folder, QStringList& names, QString* error = nullptr);

} // namespace zel::shell
