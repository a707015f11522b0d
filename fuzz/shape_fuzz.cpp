// libFuzzer target for the shapers of corvane-mcp's results, which rewrite text that anyone may
// have written: the hidden-text filter and the cutting of strings to a budget. A valid JSON
// document stays valid, shrinks, and a second filtering finds nothing more to remove.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "json/json.h"
#include "mcp/budget.h"
#include "mcp/hidden_text.h"

namespace {

using namespace corvane;
using fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string compact;
  if (!json::Compact(compact, input, json::HTMLEscape::kNo)) {
    return 0;
  }
  std::string filtered = compact;
  size_t removed = mcp::RemoveHiddenText(filtered);
  Check(json::Valid(filtered), "the filtered document is valid JSON");
  if (fuzz::IsValidUTF8(compact)) {
    // Else each byte that is not UTF-8 becomes U+FFFD.
    Check(filtered.size() <= compact.size(), "filtering never adds bytes");
    Check((removed == 0) == (filtered == compact), "a count of zero means nothing changed");
  }
  Check(fuzz::IsValidUTF8(filtered), "the filtered document is UTF-8");
  std::string again = filtered;
  Check(mcp::RemoveHiddenText(again) == 0 && again == filtered, "filtering twice changes nothing");

  const size_t budget = 1024 + size / 2;
  for (mcp::Holds holds : {mcp::Holds::kRecord, mcp::Holds::kPage}) {
    std::string cut = filtered;
    Result<std::vector<std::string>> fitted = mcp::FitStrings(cut, budget, holds);
    Check(json::Valid(cut), "a cut document is valid JSON");
    if (fitted) {
      Check(mcp::DocumentCost(cut) + mcp::kResultFrame <= budget, "a fitted document fits");
    }
  }
  return 0;
}
