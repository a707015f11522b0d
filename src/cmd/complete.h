// What corvane's own words complete in a shell: the saved instance names.
#pragma once

#include "cli/completer.h"

namespace corvane::cmd {

/// The saved instance names, read from the configuration directory when a shell asks, each
/// described by its base URL (the current one marked); no request is made. Offers nothing
/// when the directory cannot be read.
cli::Completer instanceNames();

}  // namespace corvane::cmd
