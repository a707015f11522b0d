// The string-body skipper under the scanner: every variant keeps the contract, and the AVX2 one
// gives exactly what the SSE2 one gives, on bodies built to put quotes, control characters and
// runs of backslashes across the edges of its blocks.
#include "json/scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace corvane::json::detail {
namespace {

bool IsSimpleEscapeLetter(char c) {
  return std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos;
}

// Checks what SkipPlainStringBytes promises for a result `r` from `i`: only plain bytes and
// whole escapes that need no checking before it, and at it the end or a byte that stops a body.
::testing::AssertionResult KeepsTheContract(const std::string& text, size_t i, size_t r) {
  const size_t n = text.size();
  if (r < i || r > n) return ::testing::AssertionFailure() << "result " << r << " from " << i;
  for (size_t j = i; j < r; ++j) {
    const auto c = static_cast<unsigned char>(text[j]);
    if (c == '\\') {
      if (j + 1 >= r || !IsSimpleEscapeLetter(text[j + 1])) {
        return ::testing::AssertionFailure() << "passed over the escape at " << j;
      }
      ++j;
    } else if (c == '"' || c < 0x20) {
      return ::testing::AssertionFailure() << "passed over byte " << int(c) << " at " << j;
    }
  }
  if (r < n && text[r] != '"' && text[r] != '\\' && static_cast<unsigned char>(text[r]) >= 0x20) {
    return ::testing::AssertionFailure() << "stopped at a plain byte at " << r;
  }
  return ::testing::AssertionSuccess();
}

// Bodies of every length up to a few blocks, mostly plain text with the bytes that matter.
std::vector<std::string> Bodies() {
  std::mt19937 random(7);
  const std::string specials[] = {"\"",   "\\\\", "\\\"", "\\n",    "\\u00e9",  "\\x",
                                  "\x01", "\x1f", "\\",   "\\\\\\", "\xC3\xA9", "\x7f"};
  std::vector<std::string> bodies;
  for (size_t length = 0; length <= 200; ++length) {
    for (int variant = 0; variant < 8; ++variant) {
      std::string body;
      while (body.size() < length) {
        if (random() % 9 == 0) {
          body += specials[random() % std::size(specials)];
        } else {
          body += static_cast<char>('a' + random() % 26);
        }
      }
      body.resize(length);
      bodies.push_back(body);
    }
  }
  // A run of backslashes ending on every byte around the edge of a block.
  for (size_t run = 1; run <= 5; ++run) {
    for (size_t end = 56; end <= 72; ++end) {
      std::string body(80, 'x');
      body.replace(end - run, run, std::string(run, '\\'));
      bodies.push_back(body);
    }
  }
  return bodies;
}

TEST(SkipPlainStringBytesTest, EveryVariantKeepsTheContract) {
  std::vector<std::pair<const char*, std::function<size_t(const char*, size_t, size_t)>>> variants =
      {{"chosen", SkipPlainStringBytes}, {"sse2", SkipPlainStringBytesSse2}};
#ifdef JSON_SCAN_AVX2
  if (HasAvx2()) variants.emplace_back("avx2", SkipPlainStringBytesAvx2);
#endif
  for (const std::string& body : Bodies()) {
    for (size_t i = 0; i <= body.size(); ++i) {
      for (const auto& [name, skip] : variants) {
        ASSERT_TRUE(KeepsTheContract(body, i, skip(body.data(), i, body.size())))
            << name << " from " << i << " in " << ::testing::PrintToString(body);
      }
    }
  }
}

TEST(SkipPlainStringBytesTest, Avx2StopsWhereSse2Stops) {
#ifdef JSON_SCAN_AVX2
  if (!HasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
  for (const std::string& body : Bodies()) {
    for (size_t i = 0; i <= body.size(); ++i) {
      ASSERT_EQ(SkipPlainStringBytesAvx2(body.data(), i, body.size()),
                SkipPlainStringBytesSse2(body.data(), i, body.size()))
          << "from " << i << " in " << ::testing::PrintToString(body);
    }
  }
#else
  GTEST_SKIP() << "no AVX2 variant on this platform";
#endif
}

}  // namespace
}  // namespace corvane::json::detail
