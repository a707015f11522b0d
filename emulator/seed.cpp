// Seeding: many plausible records made at start.
#include "emulator/seed.h"

#include <array>
#include <vector>

namespace corvane::emulator {

namespace {

// Fills a store with made-up records, parents before children, so that each child carries the id
// of a record already inserted. Children pick a parent by their index modulo the number of
// parents. Records go through Store::Insert, which neither validates fields nor checks references,
// so the fields built here must be right by themselves. The name list serves only the seedability
// check and has to be kept in step with the seeding loops.
constexpr std::array<std::string_view, 6> kSeedable = {"spaces",     "cases",  "notes",
                                                       "procedures", "agents", "users"};

// The last pass takes only the bytes still lacking, so the text is exactly `bytes` long: 44 gives
// the 39-byte phrase followed by "lorem", and 0 gives an empty string.
std::string Filler(size_t bytes) {
  static constexpr std::string_view kWords = "lorem ipsum dolor sit amet consectetur ";
  std::string text;
  text.reserve(bytes);
  while (text.size() < bytes) {
    text += kWords.substr(0, bytes - text.size());
  }
  return text;
}

size_t CountOf(const SeedPlan& plan, const char* resource) {
  auto found = plan.counts.find(resource);
  return found == plan.counts.end() ? 0 : found->second;
}

const Resource& Named(const char* name) { return *FindResource(name); }

}  // namespace

bool IsSeedable(std::string_view resource) {
  for (std::string_view name : kSeedable) {
    if (name == resource) {
      return true;
    }
  }
  return false;
}

void Seed(Store& store, const SeedPlan& plan) {
  Store::Batch batch(store);
  // Creates the owner user if the store has none yet, even for an empty plan; the users asked for
  // come on top of it.
  std::string owner = store.OwnerId();
  std::string filler = Filler(plan.text_bytes);
  auto label = [&](const char* word, size_t i) {
    return std::string(word) + " " + std::to_string(i + 1);
  };

  size_t space_count = CountOf(plan, "spaces");
  // Without this, a plan of 3 notes and no spaces would reach `i % spaces.size()` with a size of
  // 0.
  if (space_count == 0 &&
      CountOf(plan, "cases") + CountOf(plan, "notes") + CountOf(plan, "procedures") > 0) {
    space_count = 1;
  }
  std::vector<std::string> spaces;
  for (size_t i = 0; i < space_count; ++i) {
    spaces.push_back(store.Insert(Named("spaces"), {{"name", label("Space", i)}}));
  }

  struct SeededCase {
    std::string id;
    std::string space_id;
  };
  std::vector<SeededCase> cases;
  static constexpr std::array<const char*, 4> kStatuses = {"open", "in_progress", "resolved",
                                                           "closed"};
  for (size_t i = 0; i < CountOf(plan, "cases"); ++i) {
    // With 2 spaces, Case 1, 2 and 3 go to Space 1, Space 2 and Space 1, with status open,
    // in_progress and resolved.
    const std::string& space = spaces[i % spaces.size()];
    Json fields = {{"space_id", space},
                   {"title", label("Case", i)},
                   {"description", filler.empty() ? Json(nullptr) : Json(filler)},
                   {"status", kStatuses[i % kStatuses.size()]},
                   {"assignee_id", owner}};
    cases.push_back({store.Insert(Named("cases"), fields), space});
  }

  for (size_t i = 0; i < CountOf(plan, "notes"); ++i) {
    Json fields = {{"body", label("Note", i) + (filler.empty() ? "" : ": " + filler)}};
    if (cases.empty()) {
      fields["space_id"] = spaces[i % spaces.size()];
    } else {
      // The space is copied from the case, so that a note and its case agree on it.
      const SeededCase& parent = cases[i % cases.size()];
      fields["space_id"] = parent.space_id;
      fields["case_id"] = parent.id;
    }
    store.Insert(Named("notes"), fields);
  }

  for (size_t i = 0; i < CountOf(plan, "procedures"); ++i) {
    store.Insert(Named("procedures"), {{"space_id", spaces[i % spaces.size()]},
                                       {"name", label("Procedure", i)},
                                       {"steps", {"Gather the facts", "Decide", "Report back"}}});
  }
  for (size_t i = 0; i < CountOf(plan, "agents"); ++i) {
    store.Insert(Named("agents"), {{"name", label("Agent", i)}});
  }
  for (size_t i = 0; i < CountOf(plan, "users"); ++i) {
    store.Insert(Named("users"), {{"name", label("User", i)},
                                  {"email", "user" + std::to_string(i + 1) + "@example.com"},
                                  {"role", "member"}});
  }
}

}  // namespace corvane::emulator
