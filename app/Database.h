#pragma once

// The database object the application owns: the catalogue itself.
#include "store/db/CZELDB.h"

using ZELDatabase = CZELDB;
