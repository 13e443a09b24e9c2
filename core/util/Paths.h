#pragma once

// Qt
#include <QString>

// Path and name helpers. Paths use '/'; the helpers named after the backslash
// keep their names. Names compare case-sensitively wherever the file system
// does (every Linux file system the program stores galleries on); extensions
// and reserved names are compared ignoring case.

// The part after the last '/'; the whole text when there is none.
QString ExtractFileName(const QString& path);
QString GetFileNameFromPath(const QString& path);
// The name of the folder holding the last element: "a/b/c.jpg" gives "b".
// Empty when the path has no '/'.
QString GetParentFolderName(const QString& path);
// The path up to and including its last '/'; unchanged when it has none.
QString ExtractFolder(const QString& path);
// One '/' appended unless the path is empty or already ends in one.
QString AddTrailingBackslash(const QString& path);
// The path without its last character when that is a '/'.
QString RemoveTrailingBackslash(const QString& path);

// False when the name's title (no folder, no extension) is empty, holds one of
// \ / : * ? < > | " or is a device name the service's file systems reserve
// ("con", "com1", "lpt1", ...). Gallery files travel to a Windows-based
// service, so these rules hold on Linux too.
bool IsValidFileName(const QString& fileName);
// The extension is "jpg", "jpeg" or "jpe", in any case.
bool IsJpegFile(const QString& path);
