// The service's data: the records of every resource, the API keys, and the bytes of files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "emulator/blobs.h"
#include "emulator/clock.h"
#include "emulator/paging.h"
#include "emulator/schema.h"

namespace corvane::emulator {

/// One stored record.
struct Record {
  std::string id;
  uint64_t seq = 0;  ///< creation number, which breaks ties between equal timestamps
  std::string created_at;
  std::string updated_at;
  std::string json;  ///< the whole record as compact JSON
  /// Values of the fields that lists filter by or that name other records, when set.
  std::map<std::string, std::string, std::less<>> keys;
};

/// The records of one resource, by identifier and in the two orders that lists walk.
struct Collection {
  std::unordered_map<std::string, Record> by_id;
  std::map<Position, const Record*> by_created;
  std::map<Position, const Record*> by_updated;
};

/// What an upload tells about a new file, besides its bytes.
struct NewFile {
  std::string name;
  std::string content_type;
  std::optional<std::string> space_id;
  std::optional<std::string> case_id;
};

/// A stored file's bytes, opened for a download.
struct FileContent {
  std::string name;
  std::string content_type;
  uint64_t size = 0;
  platform::UniqueFd fd;
};

/// Makes the download URL of a file identifier.
using DownloadUrlMaker = std::function<std::string(const std::string& file_id)>;

/// All data of the service. Every operation is safe to call from many threads at once.
class Store {
 public:
  /// An empty store whose file bytes live in `blobs`; file records carry URLs made by
  /// `download_url`.
  Store(std::unique_ptr<BlobDir> blobs, DownloadUrlMaker download_url);

  /// Loads the records and keys saved at `path` when that file exists, and from then on saves
  /// them there after every change. Fails when the file cannot be read or is not a state file
  /// of this program.
  Result<void> Open(const std::filesystem::path& path);

  /// The user behind the API keys, created on first use (and kept by the state file).
  std::string OwnerId();
  /// Accepts `key` from now on as a key of the owner, named `name`.
  void AddKey(const std::string& key, const std::string& name);
  /// Makes a new random API key of the owner, named `name`, and returns it.
  std::string CreateKey(const std::string& name);
  /// The identifier of the user whose key `key` is, or nullopt for an unknown key.
  std::optional<std::string> UserOfKey(std::string_view key) const;

  /// The page body for `query`: {"data":[...],"has_more":...,"next_cursor":...}.
  std::string List(const Resource& resource, const ListQuery& query) const;
  /// The record `id`; 404 `not_found` when there is none.
  Reply<std::string> Get(const Resource& resource, std::string_view id) const;
  /// Validates `body` (ValidateBody and references) and stores a new record; 422 on a bad body.
  Reply<std::string> Create(const Resource& resource, const Json& body);
  /// Merges the writable members of `body` into record `id`; 404 or 422 as for Get and Create.
  Reply<std::string> Update(const Resource& resource, std::string_view id, const Json& body);
  /// Removes record `id` (and a file's bytes); 404 when there is none.
  Reply<void> Delete(const Resource& resource, std::string_view id);
  /// Stores a record with the given fields, read-only ones included, and defaults for the
  /// others, without any checks; returns its identifier. Used for seeding.
  std::string Insert(const Resource& resource, const Json& fields);

  /// Where uploads are received before AddFile.
  BlobDir& blobs() { return *blobs_; }
  /// Stores the uploaded `bytes` as a new file record; 422 when a referenced record is missing.
  Reply<std::string> AddFile(PendingBlob& bytes, const NewFile& file);
  /// Opens the bytes of file `id`; 404 when the record or its bytes are missing.
  Reply<FileContent> OpenFile(std::string_view id) const;

  /// While a Batch lives, changes are not saved one by one; it saves once when it ends.
  class Batch {
   public:
    explicit Batch(Store& store);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    Store& store_;
  };

 private:
  struct Key {
    std::string user_id;
    std::string name;
    std::string created_at;
  };

  Collection& CollectionOf(const Resource& resource) { return collections_[resource.name]; }
  const Collection* FindCollection(const Resource& resource) const;
  const Record* FindLocked(const Resource& resource, std::string_view id) const;
  Reply<void> CheckReferencesLocked(const Resource& resource, const Json& body) const;
  std::string NewIdLocked(const Resource& resource) const;
  Record& InsertLocked(const Resource& resource, Record record);
  std::string InsertNewLocked(const Resource& resource, const Json& fields);
  void ReindexLocked(const Resource& resource, Record& record, const Json& doc);
  /// The record as clients see it (a file with a fresh download URL), appended to `out`.
  void AppendRenderedLocked(const Resource& resource, const Record& record, std::string& out) const;
  std::string RenderLocked(const Resource& resource, const Record& record) const;
  std::string OwnerIdLocked();
  void SaveLocked();
  Result<void> WriteLocked() const;
  std::string SerializeLocked() const;
  Result<void> LoadLocked(std::string_view text);

  mutable std::shared_mutex mutex_;
  std::unique_ptr<BlobDir> blobs_;
  DownloadUrlMaker download_url_;
  Clock clock_;
  std::map<std::string_view, Collection> collections_;
  std::map<std::string, Key, std::less<>> keys_;
  std::string owner_id_;
  uint64_t next_seq_ = 1;
  std::optional<std::filesystem::path> state_path_;
  int batch_depth_ = 0;
};

/// Compact JSON of `value`; invalid UTF-8 in strings is replaced, never thrown about.
std::string Dump(const Json& value);

}  // namespace corvane::emulator
