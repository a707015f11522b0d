// A tool's outcome as a "tools/call" result: the shapers applied to it, in the revision's form.
#pragma once

#include <string>
#include <string_view>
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
  std::string_view key = {};          ///< the API key, masked in the document (MaskKey)
  int attempts = 0;                   ///< the requests' attempts in all, said in a failure
};

/// The "tools/call" result of an outcome: the JSON as one text block and, where `revision` has
/// it, as structuredContent (a reply that is not an object as {"value":<reply>}). A failure is
/// its FailureDocument with "isError": true. Invisible characters are removed from string
/// values unless `shaping` keeps them; a second text block then says how many. A document
/// over the budget has its longest strings cut (see FitStrings), and a text block names the
/// members cut; one that cannot be cut to fit is a failure.
///
/// The key is masked in the document before anything else (in any JSON spelling), so that no
/// filter or cut can leave a part of it, and masked again where hidden characters were removed,
/// since a removal may join one. Bytes that are not UTF-8 become U+FFFD: the result is valid
/// UTF-8 JSON. The document is copied twice at most while it is larger than the budget
/// (masked, then compacted). Throws std::bad_alloc when that does not fit in memory.
std::string ToolResult(Result<std::string> outcome, const Revision& revision,
                       const ResultShaping& shaping);

/// The result of a call of `tool` whose result did not fit in memory: a failure naming the way
/// out. Small, so that it can be built once the large buffers are gone.
std::string OutOfMemoryResult(std::string_view tool, const Revision& revision);

/// The same for a call refused for its arguments with `message`.
std::string ArgumentFailureResult(std::string_view message, const Revision& revision);

}  // namespace corvane::mcp
