// The parts that every generated manual page shares: its head and its closing sections.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/manpage.h"

namespace corvane::cli::manpage {

/// The title line (.TH) and the NAME section: "<name> \- <summary>". Cannot fail.
std::string Head(std::string_view name, std::string_view summary, const ManPageInfo& info);

/// The heading of a section, its title in capitals. Cannot fail.
std::string SectionHead(std::string_view title);

/// The extra sections, EXAMPLES and SEE ALSO (`see_also`, pages of section 1), each only when
/// it has content. Cannot fail.
std::string Tail(const ManPageExtras& extras, const std::vector<std::string>& see_also);

}  // namespace corvane::cli::manpage
