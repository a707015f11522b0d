// libFuzzer target for the reply bodies we decode: the pages `--all` gathers (DecodePage and
// AppendItems, as ListAll chains them) and the API error of a failed reply (parseAPIError). The
// input is a series of reply bodies separated by NUL bytes (no JSON text holds a raw NUL).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "client/api_error.h"
#include "client/page.h"
#include "fuzz_support.h"
#include "json/decode.h"
#include "json/json.h"

namespace {

using namespace corvane;
using namespace corvane::client;
using fuzz::Check;

std::string Compacted(std::string_view value) {
  std::string out;
  Check(json::Compact(out, value, json::HTMLEscape::kYes).has_value(), "items compact");
  return out;
}

// The items of a page as ListAll must gather them: each element compacted on its own.
std::vector<std::string> ItemsOf(std::string_view data) {
  std::vector<std::string> items;
  if (data.empty()) return items;
  Result<std::vector<std::string_view>> elements = json::DecodeArray(data, "data");
  Check(elements.has_value(), "a page's data is an array");
  for (std::string_view element : *elements) items.push_back(Compacted(element));
  return items;
}

// The pages in order, as ListAll reads them, until one fails to decode or says it is the last.
void CheckPages(const std::vector<std::string_view>& bodies) {
  std::string document = R"({"data":)";
  bool first_item = true;
  std::vector<std::string> expected;
  for (std::string_view body : bodies) {
    Result<Page> page = DecodePage(body);
    fuzz::DiffLine("page", {body, page ? "1" : "0", page ? page->data : "",
                            page && page->has_more ? "1" : "0", page ? page->next_cursor : ""});
    if (!page) {
      Check(!page.error().message().empty(), "a page that does not decode says why");
      return;  // ListAll fails here, with no document
    }
    Check(json::Valid(body), "only valid JSON decodes as a page");
    Check(page->data.empty() || (page->data.front() == '[' && json::Valid(page->data)),
          "a page's data is empty or an array");
    Check(
        page->data.empty() || (page->data.data() >= body.data() &&
                               page->data.data() + page->data.size() <= body.data() + body.size()),
        "a page's data is a span of its body");
    std::vector<std::string> items = ItemsOf(page->data);
    expected.insert(expected.end(), items.begin(), items.end());
    const std::string before = document;
    Check(AppendItems(document, page->data, first_item).has_value(), "a decoded page appends");
    Check(document.starts_with(before), "appending keeps the earlier items");
    Check(first_item == expected.empty(), "first_item turns false with the first item");
    if (!page->has_more || page->next_cursor.empty()) break;
  }
  document += first_item ? "[]}" : "]}";
  Check(json::Valid(document), "the gathered document is valid JSON");
  Result<json::Object> object = json::DecodeObject(document);
  Check(object.has_value() && object->members().size() == 1, "the document has one member");
  const std::string_view* data = object->Find("data");
  Check(data != nullptr, "the document holds data");
  Result<std::vector<std::string_view>> gathered = json::DecodeArray(*data, "data");
  Check(gathered.has_value() && gathered->size() == expected.size(), "every item is gathered");
  for (size_t i = 0; i < expected.size(); ++i) {
    Check((*gathered)[i] == expected[i], "items keep their order and compact form");
  }
}

// AppendItems on text that is no array must fail and leave the document alone.
void CheckAppendFailure(std::string_view text) {
  if (text.empty() || json::Valid(text)) return;
  std::string document = R"({"data":[1)";
  bool first_item = false;
  Check(!AppendItems(document, text, first_item), "invalid data fails to append");
  Check(document == R"({"data":[1)" && !first_item, "a failed append changes nothing");
}

void CheckAPIError(int64_t status, std::string_view body) {
  APIError api = parseAPIError(status, std::string(body));
  fuzz::DiffLine("apierror", {body, api.Code, api.Message});
  Check(api.StatusCode == status && api.Body == body, "the API error keeps status and body");
  if (!json::Valid(body)) {
    Check(api.Code.empty() && api.Message.empty(), "a body that is not JSON gives no code");
  }
  Check(fuzz::IsValidUTF8(api.Code) && fuzz::IsValidUTF8(api.Message),
        "code and message are valid UTF-8");
  std::string message = Error(api).message();
  Check(message.ends_with("(HTTP " + std::to_string(status) + ")"), "the message names the status");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> bodies = fuzz::SplitFields(input, '\0');
  if (bodies.size() > 16) return -1;
  CheckPages(bodies);
  const int64_t statuses[] = {400, 404, 500, 0, -1, std::numeric_limits<int64_t>::max()};
  for (size_t i = 0; i < bodies.size(); ++i) {
    CheckAppendFailure(bodies[i]);
    CheckAPIError(statuses[i % std::size(statuses)], bodies[i]);
  }
  return 0;
}
