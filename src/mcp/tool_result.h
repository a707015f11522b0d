// A tool's outcome as a "tools/call" result: the shapers applied to it, in the revision's form.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "mcp/budget.h"
#include "mcp/era.h"

namespace corvane::mcp {

/// How results are shaped, as the server was started.
struct ResultShaping {
  bool keepHiddenText = false;        ///< leave invisible characters in string values
  size_t budget = kDefaultBudget;     ///< the most bytes a result takes
  std::vector<std::string> cut = {};  ///< members the call already cut to the budget
  int attempts = 0;                   ///< the requests' attempts in all, said in a failure
};

/// The "tools/call" result of an outcome: the JSON as one text block and, where `revision` has
/// it, as structuredContent (a reply that is not an object as {"value":<reply>}). A failure is
/// its FailureDocument with "isError": true. Invisible characters are removed from string
/// values unless `shaping` keeps them; a second text block then says how many. A document
/// over the budget has its longest strings cut (see FitStrings), and a text block names the
/// members cut; one that cannot be cut to fit is a failure.
std::string ToolResult(const Result<std::string>& outcome, const Revision& revision,
                       const ResultShaping& shaping);

/// The same for a call refused for its arguments with `message`.
std::string ArgumentFailureResult(std::string_view message, const Revision& revision);

}  // namespace corvane::mcp
