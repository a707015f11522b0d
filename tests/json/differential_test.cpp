// Differential test against Python's json module: validity agrees, compact output means the
// same value, encoded strings read back as the text. Runs scripts/json_differential.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json/json.h"

namespace corvane::json {
namespace {

namespace fs = std::filesystem;

// Tricky documents beyond the fuzzing seeds.
std::vector<std::string> TrickyDocuments() {
  // Valid and invalid texts are mixed without saying which is which, because the verdict is
  // compared with Python's. Those with a NUL byte are built with an explicit length, which keeps
  // the bytes from the NUL on.
  std::vector<std::string> docs = {
      "",
      " ",
      "0",
      "-0",
      "-",
      "01",
      "1.",
      ".1",
      "1e",
      "1e+",
      "1E-0",
      "+1",
      "0x10",
      "1_000",
      "NaN",
      "-Infinity",
      "Infinity",
      "nan",
      "true",
      "True",
      "nul",
      "null ",
      " null",
      "\"\\u0000\"",
      "\"\\ud800\"",
      "\"\\udc00\\ud800\"",
      "\"\\uD83D\\uDE00\"",
      "\"\\U0041\"",
      "\"\\'\"",
      "\"\\a\"",
      "\"\t\"",
      "\"\x7f\"",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "[\xff]",
      "{\"a\":1,}",
      "[1,]",
      "[,1]",
      "{,}",
      "{\"a\"}",
      "{\"a\":}",
      "{1:1}",
      "{'a':1}",
      "[1 2]",
      "[1,,2]",
      "{\"a\":1 \"b\":2}",
      "{}{}",
      "[]]",
      "[[]",
      "{\"a\":[{\"b\":[{}]}]}",
      "\xef\xbb\xbf[]",
      std::string("[1]\0", 4),
      std::string("[\0]", 3),
      "\f[]",
      "\v[]",
      "[\xc2\xa0]",
      "[1\r\n,\t2]",
      "{\"\":\"\"}",
      "{\"a\":1,\"a\":2}",
      "[1e400,-1e400,1e-400]",
      "[123456789012345678901234567890]",
      "[" + std::string(1000, '9') + "]",
      "[0." + std::string(1000, '1') + "e-12]",
      "\"<>&\xe2\x80\xa8\xe2\x80\xa9\"",
      "[" + std::string(500, '[') + std::string(500, ']') + "]",
  };
  // Strings are scanned sixty-four bytes at a time, escapes included: runs of backslashes and
  // what follows them, across the edge of the first block.
  for (size_t run = 1; run <= 4; ++run) {
    // An odd run of backslashes escapes what follows and an even run does not. With a quote next,
    // one backslash keeps the string open and the document valid, while two let the quote close it
    // and leave the x as a stray character.
    for (const char* next : {"\"", "n", "u00e9", "q", "\x01", "/"}) {
      // The run starts at byte 56 to 72 of the string body, or 58 to 74 of the document, so it
      // meets the edge at 64 whichever of the two the blocks are counted from.
      for (size_t at = 56; at <= 72; ++at) {
        docs.push_back("[\"" + std::string(at, 'a') + std::string(run, '\\') + next + "x\"]");
      }
    }
  }
  return docs;
}

std::vector<std::string> SeedDocuments() {
  std::vector<std::string> docs;
  for (const auto& entry : fs::directory_iterator(CORVANE_SOURCE_DIR "/fuzz/corpus/json")) {
    // Binary mode and the stream buffer iterators keep the bytes as they are, with no newline
    // translation or skipped white space.
    std::ifstream in(entry.path(), std::ios::binary);
    docs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return docs;
}

// Deterministic single-byte mutations (replace, insert, delete) with bytes that matter to JSON.
std::vector<std::string> Mutations(const std::vector<std::string>& docs) {
  const std::string alphabet = "{}[]:,\"\\ \t\n0123456789-+.eEtrufalsn\x01\x7f\xc3\xa9\xff";
  std::vector<std::string> out;
  // The fixed start value makes the sequence of numbers the same in each run. The unsigned type
  // lets the multiplication wrap, which the generator relies on.
  uint32_t state = 12345;
  // The low bits of such a generator repeat after a short period, so they are shifted away before
  // the remainders below are taken.
  auto next = [&state] { return state = state * 1103515245 + 12345, state >> 8; };
  for (const std::string& doc : docs) {
    // An empty document is skipped, since there is no position to pick and the remainder by its
    // size would divide by zero.
    for (int k = 0; k < 60 && !doc.empty(); ++k) {
      std::string m = doc;
      size_t at = next() % m.size();
      char byte = alphabet[next() % alphabet.size()];
      switch (next() % 3) {
        case 0:
          m[at] = byte;
          break;
        case 1:
          m.insert(m.begin() + at, byte);
          break;
        default:
          // Erasing from a one-byte document leaves an empty one, which is still a usable case.
          m.erase(at, 1);
      }
      out.push_back(m);
    }
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Reading the bytes as unsigned keeps those from 0x80 up from becoming negative indexes where
  // char is signed: 0xE9 gives "e9".
  for (unsigned char b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  return hex;
}

TEST(DifferentialTest, AgreesWithPythonJSON) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 missing";
  }
  std::vector<std::string> docs = TrickyDocuments();
  std::vector<std::string> seeds = SeedDocuments();
  docs.insert(docs.end(), seeds.begin(), seeds.end());
  // Mutations are made from the joined list before being added to it, so none is mutated a second
  // time.
  std::vector<std::string> mutated = Mutations(docs);
  docs.insert(docs.end(), mutated.begin(), mutated.end());

  std::string input;
  for (const std::string& doc : docs) {
    std::string compact;
    bool valid = Valid(doc);
    // Compact has to accept exactly what Valid accepts.
    EXPECT_EQ(Compact(compact, doc, HTMLEscape::kYes).has_value(), valid);
    // Each line carries the verdict, the document and its compact form. For "[1 ]" it is "doc 1
    // 5b31205d 5b315d". Hex keeps line breaks and spaces in a document from splitting the line.
    input += "doc " + std::string(valid ? "1 " : "0 ") + Hex(doc) + " " + Hex(compact) + "\n";
    std::string encoded;
    // Here the document is just text to be quoted, so invalid JSON serves as well.
    EncodeString(encoded, doc);
    input += "str " + Hex(doc) + " " + Hex(encoded) + "\n";
  }
  fs::path path = fs::path(testing::TempDir()) / "json_differential_input.txt";
  // The temporary stream is closed at the end of this statement, so the data is in the file before
  // the script opens it.
  std::ofstream(path, std::ios::binary) << input;

  std::string command =
      "python3 " CORVANE_SOURCE_DIR "/scripts/json_differential.py < " + path.string();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  char chunk[4096];
  // The output is read to its end before pclose, so the script cannot stall on a full pipe.
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) {
    report.append(chunk, n);
  }
  int status = pclose(pipe);
  fs::remove(path);
  EXPECT_EQ(status, 0);
  // Each document gave two lines, so the count shows that the script got through all the input.
  EXPECT_EQ(report, "checked " + std::to_string(2 * docs.size()) + "\n");
}

}  // namespace
}  // namespace corvane::json
