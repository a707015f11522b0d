// Seeding: many plausible records made at start, for demos, tests and benchmarks.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "emulator/store.h"

namespace corvane::emulator {

/// How many records of each resource to make, and how long their long texts are.
struct SeedPlan {
  /// Resource name (spaces, cases, notes, procedures, agents, users) to number of records.
  std::map<std::string, size_t> counts;
  /// Length in bytes of the filler text in each case description and note body.
  size_t text_bytes = 0;
};

/// Whether records of `resource` can be seeded.
bool IsSeedable(std::string_view resource);

/// Adds the records of `plan` to `store` in one batch, saved once. Spaces come first (at least
/// one when cases, notes or procedures are asked for); cases go round the spaces, notes round
/// the cases (or the spaces when there are no cases).
void Seed(Store& store, const SeedPlan& plan);

}  // namespace corvane::emulator
