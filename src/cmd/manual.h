// corvane's manual pages: one per command of the tree, plus what the tree cannot tell.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/manpage.h"

namespace corvane::cmd {

/// One generated page: its name ("corvane-cases-list") and its roff text.
struct ManualPage {
  std::string name;
  std::string text;
};

/// The sections of corvane(1) after its options: EXIT STATUS, ENVIRONMENT (every variable the
/// program reads) and FILES.
std::vector<cli::ManSection> manualSections();

/// The example of `command`'s page, commands as a user types them; empty when none is written.
std::string manualExample(const cli::Command& command);

/// What the page of a command generated from the resource table says beyond its help.
struct ResourceManual {
  std::string description;      ///< the request sent, what is printed, the filters, --all
  cli::ManSection exit_status;  ///< the exit codes as they apply to this command
};

/// The page texts of `command` when the resource table made it (`cases list`, `users get`);
/// nullopt for any other command (`files upload`, `auth login`).
std::optional<ResourceManual> resourceManual(const cli::Command& command);

/// Every page of corvane: corvane(1) and one for each available command of newRootCmd, the
/// built-in ones included, as of this build. Cannot fail.
std::vector<ManualPage> manualPages(const cli::ManPageInfo& info);

}  // namespace corvane::cmd
