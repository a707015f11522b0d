// gzip compression of replies, whole or piece by piece, at zlib's fastest level.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvane::emulator {

/// Whether a stream keeps compressing data that does not shrink.
enum class Incompressible {
  kCompress,  ///< compress everything
  kStore,     ///< once the first megabyte hardly shrinks, store the rest in gzip blocks as is
};

/// A gzip stream fed piece by piece, for bodies too large to hold in memory twice.
class GzipStream {
 public:
  explicit GzipStream(Incompressible mode = Incompressible::kCompress);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  /// Compresses `input` and appends what comes out to `out`; `finish` ends the stream (no more
  /// input may follow). False when zlib fails.
  bool Add(std::string_view input, bool finish, std::string& out);

 private:
  bool Deflate(int flush, std::string& out);
  void MaybeStopCompressing(std::string& out);

  struct State;
  std::unique_ptr<State> state_;
};

/// Compresses `data` whole into `out` in the gzip format. False when zlib fails (`out` then
/// holds no usable stream).
bool GzipCompress(std::string_view data, std::string& out);

}  // namespace corvane::emulator
