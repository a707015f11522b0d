// Benchmark of JSON re-indentation, the hot path of every command that prints a large reply.
//   json_indent generate <path> <MB>   writes a deterministic, reply-like compact document
//   json_indent measure <path> [runs]  re-indents it in memory; prints the best MB/s of
//                                      output::JSON (fresh buffer, as a command prints) and of
//                                      json::Indent into a reused buffer (re-indenting alone)
//                                      and of json::IndentStream fed in steps (as a large reply
//                                      is re-indented while it arrives)
//   json_indent print <path>           reads it and prints it through output::JSON to stdout,
//                                      the way a command prints a reply
//   json_indent touch <MB>             time to fault in that much fresh memory (the floor of
//                                      any fresh output buffer on this machine)
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "json/indent_stream.h"
#include "json/json.h"
#include "output/output.h"
#include "platform/fd_writer.h"
#include "platform/memory.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A small deterministic generator, so that every run measures the same bytes.
class Random {
 public:
  uint64_t Below(uint64_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_ % n;
  }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

const char* const kWords[] = {"case",   "note",   "agent",  "space", "review", "urgent",
                              "follow", "up",     "client", "café",  "naïve",  "東京",
                              "résumé", "report", "\\n",    "\\\"",  "<b>",    "\\u00e9"};

std::string Words(Random& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      text.push_back(' ');
    }
    text += kWords[random.Below(std::size(kWords))];
  }
  return text;
}

// One record shaped like a service object: ids, texts, numbers, flags, nesting.
void AppendRecord(std::string& out, Random& random, uint64_t id) {
  out += "{\"id\":\"cas_" + std::to_string(id) + "\",\"space_id\":\"spc_" +
         std::to_string(random.Below(1000)) + "\",\"title\":\"" + Words(random, 4) +
         "\",\"description\":\"" + Words(random, 24) +
         "\",\"priority\":" + std::to_string(random.Below(5)) +
         ",\"score\":" + std::to_string(random.Below(100000)) + "." +
         std::to_string(random.Below(1000)) +
         "e-3,\"archived\":" + (random.Below(2) ? "true" : "false") +
         ",\"parent_case_id\":null,\"tags\":[";
  for (uint64_t t = 0, n = random.Below(4); t < n; ++t) {
    out += (t ? ",\"" : "\"") + Words(random, 1) + "\"";
  }
  out += "],\"created_by\":{\"id\":\"usr_" + std::to_string(random.Below(100)) + "\",\"name\":\"" +
         Words(random, 2) +
         "\",\"roles\":[\"member\",\"reviewer\"],\"settings\":{}},\"created_at\":\"2024-05-" +
         std::to_string(10 + random.Below(20)) + "T12:34:56Z\"}";
}

std::string Generate(size_t bytes) {
  Random random;
  std::string out = "{\"data\":[";
  for (uint64_t id = 0; out.size() < bytes; ++id) {
    if (id > 0) {
      out.push_back(',');
    }
    AppendRecord(out, random, id);
  }
  out += "],\"next_cursor\":null}\n";
  return out;
}

bool ReadFile(const char* path, std::string& text) {
  int fd = open(path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    return false;
  }
  // Read into huge pages, as the client can do with a large reply body of known length.
  text.reserve(st.st_size);
  corvane::platform::AdviseHugePages(text.data(), text.capacity());
  text.resize(st.st_size);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = read(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      break;
    }
    done += n;
  }
  close(fd);
  return done == text.size();
}

// Wall-clock and CPU seconds of one call; on a shared machine the CPU time is the steadier.
struct Timing {
  double wall = 1e100, cpu = 1e100;
};

double CPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// Discards what is written, so that printing costs only the re-indenting.
class NullWriter final : public corvane::Writer {
 public:
  corvane::Result<void> Write(std::string_view) override { return {}; }
};

// Times printing `text` the way a command prints a reply (into a fresh buffer), or, given
// `out`, only the re-indenting into that (reused) string.
bool TimeIndent(std::string* out, const std::string& text, Timing& best) {
  NullWriter null;
  auto start = Clock::now();
  double cpu = CPUSeconds();
  bool ok = out != nullptr ? corvane::json::Indent(*out, text, "", "  ").has_value()
                           : corvane::output::JSON(null, text).has_value();
  if (!ok) {
    return false;
  }
  best.cpu = std::min(best.cpu, CPUSeconds() - cpu);
  best.wall = std::min(best.wall, SecondsSince(start));
  return true;
}

// Times re-indenting `text` as the printing of a large reply does while it arrives: fed in
// steps of 256 KiB, or of IndentStream::PartedStep() as when the printing falls behind, the
// output written out (here: dropped) after each.
bool TimeIndentStream(const std::string& text, Timing& best) {
  const size_t step = std::max(size_t{256} << 10, corvane::json::IndentStream::PartedStep());
  std::string out;
  out.reserve(corvane::json::IndentedSizeGuess(step));
  corvane::json::IndentStream stream(out, "", "  ");
  auto start = Clock::now();
  double cpu = CPUSeconds();
  for (size_t fed = 0; fed < text.size();) {
    fed = std::min(text.size(), fed + step);
    stream.Feed(std::string_view(text).substr(0, fed));
    out.clear();
  }
  if (!stream.Finish(text)) {
    return false;
  }
  best.cpu = std::min(best.cpu, CPUSeconds() - cpu);
  best.wall = std::min(best.wall, SecondsSince(start));
  return true;
}

int Measure(const std::string& text, int runs) {
  Timing fresh, reused, streamed;
  std::string kept;
  for (int r = 0; r < runs; ++r) {
    kept.clear();
    if (!TimeIndent(nullptr, text, fresh) || !TimeIndent(&kept, text, reused) ||
        !TimeIndentStream(text, streamed)) {
      return 1;
    }
  }
  double mb = text.size() / 1e6;
  std::printf("input %.1f MB, output %.1f MB, best of %d\n", mb, kept.size() / 1e6, runs);
  for (auto [name, t] : {std::pair{"output::JSON (fresh buffer)", fresh},
                         std::pair{"json::Indent (reused buffer)", reused},
                         std::pair{"json::IndentStream (steps)", streamed}}) {
    std::printf("%-29s wall %.3f s %5.0f MB/s   cpu %.3f s %5.0f MB/s\n", name, t.wall, mb / t.wall,
                t.cpu, mb / t.cpu);
  }
  return 0;
}

int Touch(size_t megabytes) {
  size_t size = megabytes * 1000 * 1000;
  auto start = Clock::now();
  std::unique_ptr<char[]> memory(new char[size]);
  for (size_t i = 0; i < size; i += 4096) {
    memory[i] = 1;
  }
  double seconds = SecondsSince(start);
  std::printf("fault in %zu MB of fresh memory: %.3f s  %4.0f MB/s\n", megabytes, seconds,
              megabytes / seconds);
  return memory[0] == 1 ? 0 : 1;  // reading a byte back keeps the writes from being dropped
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  std::string text;
  if (mode == "generate" && argc == 4) {
    text = Generate(std::strtoull(argv[3], nullptr, 10) * 1000 * 1000);
    FILE* file = std::fopen(argv[2], "wb");
    bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return file != nullptr && std::fclose(file) == 0 && ok ? 0 : 1;
  }
  if (mode == "measure" && (argc == 3 || argc == 4) && ReadFile(argv[2], text)) {
    return Measure(text, argc == 4 ? std::atoi(argv[3]) : 5);
  }
  if (mode == "print" && argc == 3 && ReadFile(argv[2], text)) {
    return corvane::output::JSON(corvane::platform::Stdout(), text) ? 0 : 1;
  }
  if (mode == "touch" && argc == 3) {
    return Touch(std::strtoull(argv[2], nullptr, 10));
  }
  std::fprintf(stderr,
               "usage: json_indent generate <path> <MB> | measure <path> [runs] | print <path> | "
               "touch <MB>\n");
  return 2;
}
