#pragma once

// Qt
#include <QByteArray>

// What killed transfers leave beside their targets, for the folder reader:
// it clears them when it meets one, so a copy killed half-way leaves no
// partial file once its folder is read again.

namespace zel::shell {

// True when a folder entry's name has the form of a transfer's hidden entry
// (the form alone; whether the entry is the program's own is proven when it
// is cleared).
bool hasTransferForm(const char* name);

// Clears the hidden entries of killed transfers in `folder` (a copy on its
// way in is deleted, an old target set aside goes back to its empty place).
// Entries not proven the program's own, or held by a running transfer, stay.
void clearTransferLeftovers(const QByteArray& folder);

} // namespace zel::shell
