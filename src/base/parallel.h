// Work shared out over a few threads kept for it: for the rare job large enough to pay for
// waking them (re-indenting a reply of megabytes), never for everyday work.
#pragma once

#include <cstddef>
#include <functional>

namespace corvane {

/// How many tasks RunParallel runs at once: the calling thread and the helper threads, one
/// helper for each further processor, at most kMostParallel in all.
size_t ParallelWidth();

inline constexpr size_t kMostParallel = 8;

/// Runs task(0) ... task(n - 1) at once, task(0) on the calling thread and the others on helper
/// threads (started by the first call and kept), and returns when all of them have ended. When
/// another thread's call is running, or n is more than ParallelWidth(), the tasks run on the
/// calling thread one after another instead. An exception of a task is rethrown here once all of
/// them have ended (the first one, in the order of the tasks).
void RunParallel(size_t n, const std::function<void(size_t)>& task);

}  // namespace corvane
