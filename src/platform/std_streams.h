// Standard streams that the program was started without.
#pragma once

namespace corvane::platform {

/// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null, against its direction
/// (standard input write-only, standard output and error read-only): no file or socket opened
/// later takes its number, and every read or write of it still fails as on a closed descriptor
/// ("bad file descriptor"). One fcntl per descriptor when all are open. A descriptor that
/// cannot be opened stays closed.
void ReserveStandardStreams();

}  // namespace corvane::platform
