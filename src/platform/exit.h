// Ending the process once its work is done.
#pragma once

namespace corvane::platform {

/// Ends the process with exit status `code`, without the exit handlers and static destructors:
/// they only free memory and tear libraries down (OpenSSL's cleanup alone costs a request more
/// than our own code does), and the kernel takes it all back at once. C streams are flushed
/// first; everything of ours is written by then. A build with AddressSanitizer ends through
/// exit(), so that its leak check runs.
[[noreturn]] void EndProcess(int code);

}  // namespace corvane::platform
