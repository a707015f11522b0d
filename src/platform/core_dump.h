// Keeping the process's memory, and the API key in it, out of core files.
#pragma once

namespace corvane::platform {

/// Sets the soft and hard limits for core files to 0, so that a crash writes no core file
/// holding the key. Called first thing by each program that holds a key; a failure changes
/// nothing and is ignored (the process runs as it would have).
void DisableCoreDumps();

}  // namespace corvane::platform
