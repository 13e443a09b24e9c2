// Linked into the tests that drive start-up or the service client: they get
// the dialogs zunt installs, through zunt's own function, before their main
// runs (the test sources stay as they are, answering the dialogs through
// DialogAnswerer).

#include "zunt/Dialogs.h"

namespace {
const bool installed = (zel::zunt::installDialogs(), true);
} // namespace
