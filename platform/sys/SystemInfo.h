#pragma once

// Qt
#include <QString>

namespace zel::sys {

// The lines that describe the machine in the log at every start.
// "OS: <distribution>, <kernel name> <release> (<machine>)".
QString osDescription();
// "Memory: Physical %s Mb; PageFile %s Mb" with the total memory and swap.
QString memoryDescription();
// The Internet library's version text (libcurl's own description).
QString internetLibraryVersion();

// The parts, from given file contents, so they can be checked on fixtures.
QString osDescriptionFrom(const QString& osRelease, const QString& kernelName, const QString& kernelRelease,
                          const QString& machine);
QString memoryDescriptionFrom(const QString& meminfo);

} // namespace zel::sys
