// gzip compression of replies with zlib.
#include "emulator/gzip.h"

#include <zlib.h>

#include <algorithm>

namespace corvane::emulator {

namespace {

constexpr int kGzipWindowBits = 15 + 16;  // the largest window, with a gzip header and trailer
constexpr size_t kOutputStep = size_t{64} * 1024;
constexpr uint64_t kSampleBytes = 1 << 20;

}  // namespace

struct GzipStream::State {
  z_stream stream{};
  bool ready = false;
  Incompressible mode = Incompressible::kCompress;
  bool sampled = false;  // the decision of kStore has been taken
};

GzipStream::GzipStream(Incompressible mode) : state_(std::make_unique<State>()) {
  state_->mode = mode;
  state_->ready = deflateInit2(&state_->stream, Z_BEST_SPEED, Z_DEFLATED, kGzipWindowBits, 8,
                               Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipStream::~GzipStream() {
  if (state_->ready) {
    deflateEnd(&state_->stream);
  }
}

// Runs deflate over the pending input until it is all taken (and, with Z_FINISH, the stream
// has ended), growing `out` as needed.
bool GzipStream::Deflate(int flush, std::string& out) {
  z_stream& stream = state_->stream;
  int status = Z_OK;
  do {
    size_t used = out.size();
    out.resize(used + kOutputStep);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    stream.avail_out = static_cast<uInt>(kOutputStep);
    status = deflate(&stream, flush);
    out.resize(out.size() - stream.avail_out);
    if (status == Z_STREAM_ERROR) {
      return false;
    }
  } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  return true;
}

// Random or already compressed data shrinks by a few bytes at best while compressing it costs
// far more time than sending it; after the first megabyte such data is stored instead.
void GzipStream::MaybeStopCompressing(std::string& out) {
  z_stream& stream = state_->stream;
  if (state_->mode != Incompressible::kStore || state_->sampled || stream.total_in < kSampleBytes) {
    return;
  }
  state_->sampled = true;
  if (stream.total_out * 10 < stream.total_in * 9) {
    return;
  }
  int status = Z_BUF_ERROR;
  while (status == Z_BUF_ERROR) {
    size_t used = out.size();
    out.resize(used + kOutputStep);
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    stream.avail_out = static_cast<uInt>(kOutputStep);
    status = deflateParams(&stream, Z_NO_COMPRESSION, Z_DEFAULT_STRATEGY);
    out.resize(out.size() - stream.avail_out);
  }
}

bool GzipStream::Add(std::string_view input, bool finish, std::string& out) {
  if (!state_->ready) {
    return false;
  }
  z_stream& stream = state_->stream;
  // zlib takes at most 4 GiB at once, so large input goes in slices.
  do {
    size_t slice = std::min<size_t>(input.size(), 1u << 30);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(slice);
    input.remove_prefix(slice);
    if (!Deflate(finish && input.empty() ? Z_FINISH : Z_NO_FLUSH, out)) {
      return false;
    }
  } while (!input.empty());
  if (!finish) {
    MaybeStopCompressing(out);
  }
  return true;
}

bool GzipCompress(std::string_view data, std::string& out) {
  GzipStream stream;
  out.clear();
  out.reserve(data.size() / 4 + 64);
  return stream.Add(data, true, out);
}

}  // namespace corvane::emulator
