// Keeping the store across runs: the state file's format, loading it and saving it.
//
// The file is one JSON object: {"format":"corvane-emulator-state","version":1,"owner_id":...,
// "keys":[{"key","user_id","name","created_at"}...],"records":{"<resource>":[<record>...]}}.
#include <cstdio>
#include <mutex>

#include "emulator/state_file.h"
#include "emulator/store.h"

namespace corvane::emulator {

namespace {

// SerializeLocked writes this mark and LoadLocked refuses a file without it.
constexpr std::string_view kFormat = "corvane-emulator-state";

bool IsString(const Json& object, const char* member) {
  auto found = object.find(member);
  return found != object.end() && found->is_string();
}

Result<void> NotState(const std::string& why) {
  return Fail("not a state file of corvane-emulator: " + why);
}

}  // namespace

Result<void> Store::Open(const std::filesystem::path& path) {
  // Two levels of result: a failed read is an error, while a successful read may still hold no
  // text, in which case the store starts without loading.
  auto text = ReadStateFile(path);
  if (!text) {
    return Fail(text.error());
  }
  std::unique_lock lock(mutex_);
  if (*text) {
    // Only a starting value; either the load's result or the caught exception replaces it.
    Result<void> loaded = NotState("unreadable");
    try {
      loaded = LoadLocked(**text);
    } catch (const Json::exception& error) {
      loaded = NotState(error.what());
    }
    if (!loaded) {
      return Fail("read " + path.string() + ": " + loaded.error().message());
    }
  }
  // Set only after a successful load, so a file that was refused is not overwritten by later
  // saves.
  state_path_ = path;
  // Writing now shows a state path that cannot be written at start, not at the first change.
  return WriteLocked();
}

// A failed save is reported on stderr and goes no further: the change stays in memory and the
// caller is not told.
void Store::SaveLocked() {
  if (!state_path_ || batch_depth_ > 0) {
    return;
  }
  if (auto written = WriteLocked(); !written) {
    std::fprintf(stderr, "corvane-emulator: could not save the state: %s\n",
                 written.error().message().c_str());
  }
}

// Unlike SaveLocked, this ignores batches and returns the error, which lets Open fail on it.
// Without a path there is nothing to write, and that counts as success.
Result<void> Store::WriteLocked() const {
  if (!state_path_) {
    return {};
  }
  return WriteStateFile(*state_path_, SerializeLocked());
}

// The head goes through the JSON library, but the records are pasted in as the compact JSON they
// already hold, which avoids parsing and dumping each one again. That relies on Record::json being
// a complete JSON value.
std::string Store::SerializeLocked() const {
  Json head = {{"format", kFormat}, {"version", 1}, {"owner_id", owner_id_}};
  Json keys = Json::array();
  for (const auto& [key, info] : keys_) {
    keys.push_back({{"key", key},
                    {"user_id", info.user_id},
                    {"name", info.name},
                    {"created_at", info.created_at}});
  }
  head["keys"] = std::move(keys);
  std::string text = Dump(head);
  // For example, {"version":1} loses its last character and ,"records":{ then continues the same
  // object.
  text.pop_back();  // the closing brace; the records follow
  text += ",\"records\":{";
  bool first_resource = true;
  for (const auto& [name, collection] : collections_) {
    if (!first_resource) {
      text += ',';
    }
    first_resource = false;
    text += Dump(Json(std::string(name))) + ":[";
    bool first_record = true;
    // by_created gives a fixed order, which the unordered by_id would not.
    for (const auto& [position, record] : collection.by_created) {
      if (!first_record) {
        text += ',';
      }
      first_record = false;
      text += record->json;
    }
    text += ']';
  }
  // The first brace closes "records", the second the whole object.
  text += "}}\n";
  return text;
}

// The caller holds the exclusive lock, since this fills the store's members directly as it reads.
Result<void> Store::LoadLocked(std::string_view text) {
  // With exceptions off, bad syntax gives a discarded value, which is not an object and so ends in
  // "wrong format" below.
  Json state = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!state.is_object() || state.value("format", "") != kFormat) {
    return NotState("wrong format");
  }
  if (state.value("version", 0) != 1) {
    return NotState("unknown version");
  }
  if (!IsString(state, "owner_id")) {
    return NotState("no owner_id");
  }
  owner_id_ = state["owner_id"].get<std::string>();
  for (const Json& key : state.value("keys", Json::array())) {
    if (!key.is_object() || !IsString(key, "key") || !IsString(key, "user_id") ||
        !IsString(key, "name") || !IsString(key, "created_at")) {
      return NotState("malformed key");
    }
    // When a key is listed twice, the later entry wins.
    keys_[key["key"].get<std::string>()] =
        Key{key["user_id"].get<std::string>(), key["name"].get<std::string>(),
            key["created_at"].get<std::string>()};
  }
  Json records = state.value("records", Json::object());
  // The loop goes by the known resources, so other names under "records" are passed over and an
  // absent one counts as empty.
  for (const Resource& resource : Resources()) {
    for (const Json& doc : records.value(std::string(resource.name), Json::array())) {
      if (!doc.is_object() || !IsString(doc, "id") || !IsString(doc, "created_at") ||
          !IsString(doc, "updated_at")) {
        return NotState("malformed record in " + std::string(resource.name));
      }
      Record record;
      record.id = doc["id"].get<std::string>();
      record.created_at = doc["created_at"].get<std::string>();
      record.updated_at = doc["updated_at"].get<std::string>();
      // rfind at position 0 tests whether the identifier starts with the resource's prefix. The
      // FindLocked test refuses a second record with the same identifier in one resource.
      if (record.id.rfind(resource.prefix, 0) != 0 || !ParseTimestamp(record.created_at) ||
          !ParseTimestamp(record.updated_at) || FindLocked(resource, record.id) != nullptr) {
        return NotState("malformed record " + record.id);
      }
      clock_.Observe(record.created_at);
      clock_.Observe(record.updated_at);
      // This must come before the insert, which moves `record` away.
      ReindexLocked(resource, record, doc);
      InsertLocked(resource, std::move(record));
    }
  }
  return {};
}

}  // namespace corvane::emulator
