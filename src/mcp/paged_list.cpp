// Walking the pages of a list tool record by record until they end or the budget is spent.
#include "mcp/paged_list.h"

#include <functional>
#include <unordered_set>

#include "client/api_error.h"
#include "client/page.h"
#include "client/query.h"
#include "json/decode.h"
#include "json/json.h"
#include "mcp/budget.h"

namespace corvane::mcp {
namespace {

// A service handing out fresh cursors for empty pages would otherwise be walked without end.
constexpr size_t kMaxPages = 1000;

// The envelope of a page: {"data":[ + records + ],"has_more":..,"next_cursor":..}.
constexpr size_t kEnvelopeCost = 128;

client::Query ListQuery(const Tool& tool, const Arguments& args) {
  client::Query query;
  if (std::optional<int64_t> limit = args.Integer("limit")) {
    query.Set("limit", std::to_string(*limit));
  }
  for (const Param& param : tool.params) {
    if (param.type == ParamType::kString && !args.Text(param.name).empty()) {
      query.Set(param.name, args.Text(param.name));
    }
  }
  return query;
}

// The records of one page, projected and compact.
struct Fetched {
  std::vector<std::string> records;
  bool has_more = false;
  std::string next_cursor;
};

Result<Fetched> Fetch(const Tool& tool, const Arguments& args, client::Client& api,
                      const client::Query& query, const client::Context& context) {
  long status = 0;
  client::Context with_status = context;
  with_status.status = &status;
  Result<std::string> body = api.List(tool.resource, query, with_status);
  if (!body) {
    return Fail(body.error());
  }
  if (Result<void> json = client::CheckJSONReply(*body, status); !json) {
    return Fail(json.error());
  }
  Result<client::Page> page = client::DecodePage(*body);
  if (!page) {
    return Fail(
        Error::Wrap("the reply is not a page of " + tool.resource + ": " + page.error().message(),
                    page.error()));
  }
  Result<std::vector<std::string_view>> items =
      json::DecodeArray(page->data.empty() ? "null" : page->data, "data");
  if (!items) {
    return Fail(items.error());
  }
  Fetched fetched{.records = {},
                  .has_more = page->has_more && !page->next_cursor.empty(),
                  .next_cursor = std::move(page->next_cursor)};
  for (std::string_view item : *items) {
    std::string compact;
    if (Result<void> done = json::Compact(compact, item, json::HTMLEscape::kNo); !done) {
      return Fail(done.error());
    }
    fetched.records.push_back(Project(compact, args.List("fields")));
  }
  return fetched;
}

std::string Document(const std::vector<std::string>& records, bool has_more,
                     std::string_view next_cursor) {
  std::string out = R"({"data":[)";
  for (size_t i = 0; i < records.size(); ++i) {
    out += i > 0 ? "," : "";
    out += records[i];
  }
  out += R"(],"has_more":)";
  out += has_more ? "true" : "false";
  out += R"(,"next_cursor":)";
  if (has_more) {
    json::EncodeString(out, next_cursor);
  } else {
    out += "null";
  }
  return out + "}";
}

// How many of `records` fit in `room` bytes; subtracts their cost from it.
size_t CountFitting(const std::vector<std::string>& records, size_t& room) {
  size_t fitting = 0;
  for (const std::string& record : records) {
    size_t cost = DocumentCost(record) + 2;  // a comma in each copy
    if (cost > room) {
      break;
    }
    room -= cost;
    ++fitting;
  }
  return fitting;
}

}  // namespace

Result<std::string> ListWithinBudget(const Tool& tool, const Arguments& args, client::Client& api,
                                     size_t budget, std::vector<std::string>& cut,
                                     const client::Context& context) {
  client::Query query = ListQuery(tool, args);
  size_t room = budget > kResultFrame + kEnvelopeCost ? budget - kResultFrame - kEnvelopeCost : 0;
  std::vector<std::string> taken;
  // A digest of each cursor followed, as ListAll keeps: long fresh cursors cost a few bytes a
  // page, and a chance collision only ends the walk early, with a cursor to go on.
  std::unordered_set<size_t> cursors;
  for (size_t pages = 0;; ++pages) {
    Result<Fetched> page = Fetch(tool, args, api, query, context);
    if (!page) {
      return Fail(page.error());
    }
    size_t fitting = CountFitting(page->records, room);
    if (fitting == page->records.size()) {
      taken.insert(taken.end(), page->records.begin(), page->records.end());
      if (context.observer != nullptr && context.observer->WantsProgress()) {
        context.observer->PageFetched(pages + 1, taken.size());
      }
      bool walk_on = args.Flag("all") && page->has_more && pages + 1 < kMaxPages &&
                     cursors.insert(std::hash<std::string_view>{}(page->next_cursor)).second;
      if (!walk_on) {
        return Document(taken, page->has_more, page->next_cursor);
      }
      query.Set("cursor", page->next_cursor);
      continue;
    }
    if (fitting == 0 && !taken.empty()) {
      // The records taken end a page: this page's own cursor goes on from there.
      return Document(taken, true, *query.Get("cursor"));
    }
    // The same page again, as long as what fits: its next_cursor is right after the last.
    query.Set("limit", std::to_string(std::max<size_t>(fitting, 1)));
    Result<Fetched> shorter = Fetch(tool, args, api, query, context);
    if (!shorter) {
      return Fail(shorter.error());
    }
    if (fitting == 0) {
      // One record larger than the whole budget: it comes cut, still a record.
      std::string document = Document(shorter->records, shorter->has_more, shorter->next_cursor);
      Result<std::vector<std::string>> fitted = FitStrings(document, budget, Holds::kPage);
      if (!fitted) {
        return Fail(fitted.error());
      }
      cut = std::move(*fitted);
      return document;
    }
    taken.insert(taken.end(), shorter->records.begin(), shorter->records.end());
    std::string document = Document(taken, shorter->has_more, shorter->next_cursor);
    if (DocumentCost(document) + kResultFrame > budget) {
      return Fail("the page of " + tool.resource + " grew while it was cut to the budget; " +
                  "call again");
    }
    return document;
  }
}

}  // namespace corvane::mcp
