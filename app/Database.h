#pragma once

// The database object the application owns. Start-up needs only the few
// operations of StartupDatabase; the catalogue object (with the same names)
// takes its place here once it is linked.
#include "app/StartupDatabase.h"

using ZELDatabase = StartupDatabase;
