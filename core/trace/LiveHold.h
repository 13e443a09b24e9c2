#pragma once

// The live copy of the log while its viewer is being started.

namespace zel::trace {
// From the hold to the release, live records that find no viewer wait for it
// (within the sender's bound) instead of being dropped; the release sends them
// when the viewer listens and drops them otherwise.
void holdLiveRecords();
void releaseLiveRecords();
} // namespace zel::trace
