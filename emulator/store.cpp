// The service's data: creating, reading, changing and removing records, keys and files.
#include "emulator/store.h"

#include <mutex>

#include "emulator/random.h"

namespace corvane::emulator {

namespace {

// Keeps each record as JSON text beside a few extracted keys, and answers reads by copying that
// text out. Operations lock the mutex, shared for reads and exclusive for changes, and then work
// through Locked helpers that expect it to be held. A new record gets an identifier and times,
// passes through NewDoc and ReindexLocked, and is entered by InsertLocked into the identifier map
// and both time orders. Changes finish with SaveLocked, whose writing an open Batch holds back.
tl::unexpected<APIError> NotFound(const Resource& resource, std::string_view id) {
  std::string message =
      "no " + std::string(resource.singular) + " with id " + Dump(Json(std::string(id)));
  return Refuse(404, "not_found", message);
}

// Fields whose values a record keeps at hand: list filters and references to other records.
bool IsIndexed(const Resource& resource, const Field& field) {
  if (!field.references.empty()) {
    return true;
  }
  for (std::string_view filter : resource.filters) {
    if (filter == field.name) {
      return true;
    }
  }
  return false;
}

// Which given values NewDoc accepts: with kWritable, used for client bodies, a read-only field
// falls back to its default; with kAll the caller may set it.
enum class Given { kWritable, kAll };

// A new record: its identifier, then every field in table order, from `given` or by default.
Json NewDoc(const Resource& resource, const std::string& id, const Json& given, Given use) {
  Json doc = {{"id", id}};
  // Walking the table rather than the input drops members the table does not know and leaves no
  // field of the table unset.
  for (const Field& field : resource.fields) {
    auto value = given.find(field.name);
    bool usable = value != given.end() && (use == Given::kAll || field.access != Access::kReadOnly);
    doc[std::string(field.name)] = usable ? *value : DefaultValue(field);
  }
  // A note that answers no other note starts a thread of its own.
  if (resource.name == "notes" && doc["thread_id"].is_null()) {
    doc["thread_id"] = id;
  }
  return doc;
}

}  // namespace

// The replace handler matters because the library's default one throws on invalid UTF-8.
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Store::Store(std::unique_ptr<BlobDir> blobs, DownloadUrlMaker download_url)
    : blobs_(std::move(blobs)), download_url_(std::move(download_url)) {}

// Takes the exclusive lock although it looks like a getter, since the first call inserts the
// owner.
std::string Store::OwnerId() {
  std::unique_lock lock(mutex_);
  return OwnerIdLocked();
}

std::string Store::OwnerIdLocked() {
  if (owner_id_.empty()) {
    owner_id_ = InsertNewLocked(
        *FindResource("users"),
        {{"name", "Emulator Owner"}, {"email", "owner@example.com"}, {"role", "owner"}});
    SaveLocked();
  }
  return owner_id_;
}

void Store::AddKey(const std::string& key, const std::string& name) {
  std::unique_lock lock(mutex_);
  // A known key keeps its first name and creation time, so adding it again changes nothing and
  // saves nothing.
  if (keys_.count(key) != 0) {
    return;
  }
  // The Locked variant is required here: OwnerId would lock the mutex this thread already holds.
  keys_[key] = Key{OwnerIdLocked(), name, clock_.Now()};
  SaveLocked();
}

// Takes no lock itself because AddKey does.
std::string Store::CreateKey(const std::string& name) {
  std::string key = "cvk_" + RandomHex(24);
  AddKey(key, name);
  return key;
}

std::optional<std::string> Store::UserOfKey(std::string_view key) const {
  std::shared_lock lock(mutex_);
  auto found = keys_.find(key);
  if (found == keys_.end()) {
    return std::nullopt;
  }
  return found->second.user_id;
}

// Unlike CollectionOf, this never creates a missing collection, so it may run under the shared
// lock.
const Collection* Store::FindCollection(const Resource& resource) const {
  auto found = collections_.find(resource.name);
  return found == collections_.end() ? nullptr : &found->second;
}

// The pointer leads into the collection, so use it only while the lock is held and the record is
// not erased.
const Record* Store::FindLocked(const Resource& resource, std::string_view id) const {
  const Collection* collection = FindCollection(resource);
  if (collection == nullptr) {
    return nullptr;
  }
  auto found = collection->by_id.find(std::string(id));
  return found == collection->by_id.end() ? nullptr : &found->second;
}

Reply<std::string> Store::Get(const Resource& resource, std::string_view id) const {
  std::shared_lock lock(mutex_);
  const Record* record = FindLocked(resource, id);
  if (record == nullptr) {
    return NotFound(resource, id);
  }
  return RenderLocked(resource, *record);
}

// Checks the writable reference fields only. An absent or null value passes as "no reference"; the
// first string that names no record ends the check with a 422.
Reply<void> Store::CheckReferencesLocked(const Resource& resource, const Json& body) const {
  for (const Field& field : resource.fields) {
    if (field.references.empty() || field.access == Access::kReadOnly) {
      continue;
    }
    auto value = body.find(field.name);
    if (value == body.end() || !value->is_string()) {
      continue;
    }
    const Resource& target = *FindResource(field.references);
    if (FindLocked(target, value->get_ref<const std::string&>()) == nullptr) {
      return Refuse(422, "validation_error",
                    std::string(field.name) + ": no " + std::string(target.singular) + " with id " +
                        Dump(*value));
    }
  }
  return {};
}

// Draws again on a collision. The identifier is not reserved, so the caller must keep the
// exclusive lock until the record is inserted.
std::string Store::NewIdLocked(const Resource& resource) const {
  for (;;) {
    std::string id = std::string(resource.prefix) + RandomHex(12);
    if (FindLocked(resource, id) == nullptr) {
      return id;
    }
  }
}

// Rebuilds the filter keys and JSON text of a record from doc. Set the record's times before
// calling, as they are copied into the text.
void Store::ReindexLocked(const Resource& resource, Record& record, const Json& doc) {
  record.keys.clear();
  for (const Field& field : resource.fields) {
    auto value = doc.find(field.name);
    // Null and other non-string values get no key, so a cleared field also disappears from keys.
    if (IsIndexed(resource, field) && value != doc.end() && value->is_string()) {
      record.keys[std::string(field.name)] = value->get<std::string>();
    }
  }
  // An updated doc was parsed from the old text and still has the old updated_at; stamping a copy
  // replaces it.
  Json stamped = doc;
  stamped["created_at"] = record.created_at;
  stamped["updated_at"] = record.updated_at;
  record.json = Dump(stamped);
}

// Expects an identifier not yet in use, since an existing entry would be overwritten while the
// time orders kept its old positions.
Record& Store::InsertLocked(const Resource& resource, Record record) {
  record.seq = next_seq_++;
  Collection& collection = CollectionOf(resource);
  std::string id = record.id;
  Record& stored = collection.by_id[id] = std::move(record);
  // Pointers to elements of an unordered_map survive rehashing, so both orders can point at the
  // stored record until it is erased.
  collection.by_created[{stored.created_at, stored.seq}] = &stored;
  collection.by_updated[{stored.updated_at, stored.seq}] = &stored;
  return stored;
}

// Neither checks nor saves; callers do the saving, which lets OwnerIdLocked use it with the lock
// already held.
std::string Store::InsertNewLocked(const Resource& resource, const Json& fields) {
  Record record;
  record.id = NewIdLocked(resource);
  record.created_at = record.updated_at = clock_.Now();
  ReindexLocked(resource, record, NewDoc(resource, record.id, fields, Given::kAll));
  return InsertLocked(resource, std::move(record)).id;
}

std::string Store::Insert(const Resource& resource, const Json& fields) {
  std::unique_lock lock(mutex_);
  std::string id = InsertNewLocked(resource, fields);
  SaveLocked();
  return id;
}

Reply<std::string> Store::Create(const Resource& resource, const Json& body) {
  if (auto valid = ValidateBody(resource, body, BodyUse::kCreate); !valid) {
    return tl::unexpected(valid.error());
  }
  std::unique_lock lock(mutex_);
  // Checked under the same exclusive lock as the insertion, so a referenced record cannot be
  // deleted in between.
  if (auto valid = CheckReferencesLocked(resource, body); !valid) {
    return tl::unexpected(valid.error());
  }
  Record record;
  record.id = NewIdLocked(resource);
  record.created_at = record.updated_at = clock_.Now();
  ReindexLocked(resource, record, NewDoc(resource, record.id, body, Given::kWritable));
  Record& stored = InsertLocked(resource, std::move(record));
  SaveLocked();
  return RenderLocked(resource, stored);
}

Reply<std::string> Store::Update(const Resource& resource, std::string_view id, const Json& body) {
  if (auto valid = ValidateBody(resource, body, BodyUse::kUpdate); !valid) {
    return tl::unexpected(valid.error());
  }
  std::unique_lock lock(mutex_);
  Collection& collection = CollectionOf(resource);
  auto found = collection.by_id.find(std::string(id));
  if (found == collection.by_id.end()) {
    return NotFound(resource, id);
  }
  Record* record = &found->second;
  if (auto valid = CheckReferencesLocked(resource, body); !valid) {
    return tl::unexpected(valid.error());
  }
  Json doc = Json::parse(record->json);
  bool changed = false;
  for (const Field& field : resource.fields) {
    auto given = body.find(field.name);
    if (given == body.end() || field.access == Access::kReadOnly) {
      continue;
    }
    // Members the body leaves out are never reached here and keep their stored values.
    Json& current = doc[std::string(field.name)];
    if (current != *given) {
      current = *given;
      changed = true;
    }
  }
  // An update that sets only equal values keeps updated_at and the record's place in the lists,
  // and saves nothing.
  if (!changed) {
    return RenderLocked(resource, *record);
  }
  // The position is built from the old time, so it must go before updated_at changes; afterwards
  // the entry could no longer be found by it.
  collection.by_updated.erase({record->updated_at, record->seq});
  record->updated_at = clock_.Now();
  collection.by_updated[{record->updated_at, record->seq}] = record;
  ReindexLocked(resource, *record, doc);
  SaveLocked();
  return RenderLocked(resource, *record);
}

Reply<void> Store::Delete(const Resource& resource, std::string_view id) {
  std::unique_lock lock(mutex_);
  const Record* record = FindLocked(resource, id);
  if (record == nullptr) {
    return NotFound(resource, id);
  }
  Collection& collection = CollectionOf(resource);
  // Both order entries go first: their positions are read from the record, and they would dangle
  // once by_id drops it.
  collection.by_created.erase({record->created_at, record->seq});
  collection.by_updated.erase({record->updated_at, record->seq});
  // A copy, because the record and its id are gone after the erase while the blob still has to be
  // removed by name.
  std::string removed = record->id;
  collection.by_id.erase(removed);
  if (resource.name == "files") {
    blobs_->Remove(removed);
  }
  SaveLocked();
  return {};
}

Reply<std::string> Store::AddFile(PendingBlob& bytes, const NewFile& file) {
  const Resource& files = *FindResource("files");
  Json fields = {{"name", file.name},
                 {"size", bytes.size()},
                 {"content_type", file.content_type},
                 {"space_id", file.space_id ? Json(*file.space_id) : Json(nullptr)},
                 {"case_id", file.case_id ? Json(*file.case_id) : Json(nullptr)}};
  std::unique_lock lock(mutex_);
  if (auto valid = CheckReferencesLocked(files, fields); !valid) {
    return tl::unexpected(valid.error());
  }
  Record record;
  record.id = NewIdLocked(files);
  // The bytes are committed before the record exists, so a failed commit returns 500 without
  // leaving a record that has no content.
  if (auto committed = blobs_->Commit(bytes, record.id); !committed) {
    return Refuse(500, "storage_error", committed.error().message());
  }
  record.created_at = record.updated_at = clock_.Now();
  ReindexLocked(files, record, NewDoc(files, record.id, fields, Given::kAll));
  Record& stored = InsertLocked(files, std::move(record));
  SaveLocked();
  return RenderLocked(files, stored);
}

Reply<FileContent> Store::OpenFile(std::string_view id) const {
  const Resource& files = *FindResource("files");
  // Held through the opening of the bytes, so Delete cannot remove the file between the lookup and
  // the open.
  std::shared_lock lock(mutex_);
  const Record* record = FindLocked(files, id);
  if (record == nullptr) {
    return NotFound(files, id);
  }
  Json doc = Json::parse(record->json);
  Result<platform::UniqueFd> fd = blobs_->OpenForReading(record->id);
  if (!fd) {
    return Refuse(404, "not_found", "the content of file " + record->id + " is missing");
  }
  FileContent content;
  content.name = doc.value("name", "");
  content.content_type = doc.value("content_type", "application/octet-stream");
  content.size = doc.value("size", uint64_t{0});
  content.fd = std::move(*fd);
  return content;
}

void Store::AppendRenderedLocked(const Resource& resource, const Record& record,
                                 std::string& out) const {
  if (resource.name != "files" || !download_url_) {
    out += record.json;
    return;
  }
  // Download URLs expire, so they are made when a file record is shown, never stored.
  out.append(record.json, 0, record.json.size() - 1);
  // The closing brace was left off above, so {"id":"x"} becomes {"id":"x","download_url":"..."}.
  // The comma is valid because a record has at least its id.
  out += ",\"download_url\":" + Dump(download_url_(record.id)) + "}";
}

std::string Store::RenderLocked(const Resource& resource, const Record& record) const {
  std::string shown;
  AppendRenderedLocked(resource, record, shown);
  return shown;
}

// Locks only to raise the depth, so other threads can work while the batch is open. The store must
// outlive the batch.
Store::Batch::Batch(Store& store) : store_(store) {
  std::unique_lock lock(store_.mutex_);
  ++store_.batch_depth_;
}

Store::Batch::~Batch() {
  std::unique_lock lock(store_.mutex_);
  // Lowered before saving, so this batch no longer counts. With two batches open, ending one
  // leaves a depth of 1.
  --store_.batch_depth_;
  store_.SaveLocked();
}

}  // namespace corvane::emulator
