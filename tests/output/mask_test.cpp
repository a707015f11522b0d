// MaskKey and MaskingWriter: the API key hidden in every form a server may echo it in, with
// JSON documents kept valid.
#include "output/mask.h"

#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace corvane::output {
namespace {

constexpr std::string_view kKey = "cvk_live/Ab12&x";

struct Case {
  std::string name;
  std::string text;
  std::string want;
};

TEST(MaskKeyTest, HidesEveryFormOfTheKey) {
  const Case cases[] = {
      {"plain text", "refused: Bearer cvk_live/Ab12&x", "refused: Bearer ***"},
      {"every occurrence", "cvk_live/Ab12&x and cvk_live/Ab12&xcvk_live/Ab12&x", "*** and ******"},
      {"solidus escaped", R"({"m":"cvk_live\/Ab12&x"})", R"({"m":"***"})"},
      {"ampersand as the JSON writer escapes it", R"({"m":"cvk_live/Ab12\u0026x"})",
       R"({"m":"***"})"},
      {"upper-case hex and escaped letters", R"({"m":"\u0063vk_live\/Ab12\u0026\u0078!"})",
       R"({"m":"***!"})"},
      {"percent-encoded in a URL", "GET \"https://h/cb?key=cvk_live%2fAb12%26x\": stopped",
       "GET \"https://h/cb?key=***\": stopped"},
      {"percent-encoded letters", "https://h/?k=%63vk%5Flive%2FAb12%26x", "https://h/?k=***"},
      {"a near miss stays", "cvk_live/Ab12&y cvk_live/Ab12", "cvk_live/Ab12&y cvk_live/Ab12"},
      {"case matters", "CVK_LIVE/AB12&X", "CVK_LIVE/AB12&X"},
      {"pretty-printed body",
       "{\n  \"error\": {\n    \"message\": \"refused: Bearer cvk_live\\/Ab12\\u0026x\"\n  }\n}\n",
       "{\n  \"error\": {\n    \"message\": \"refused: Bearer ***\"\n  }\n}\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskKey(c.text, kKey), c.want) << c.name;
  }
}

TEST(MaskKeyTest, ShortKeysAndEmptyKeysChangeNothing) {
  EXPECT_EQ(MaskKey("the token is 1234567", "1234567"), "the token is 1234567");
  EXPECT_EQ(MaskKey("abc", ""), "abc");
  EXPECT_EQ(MaskKey("the token is 12345678", "12345678"), "the token is ***");
}

TEST(MaskKeyTest, NonASCIIKeysMatchTheirJSONEscapes) {
  const std::string key = "cl\xC3\xA9-\xF0\x9F\x94\x91-secret";  // "clé-🔑-secret"
  const Case cases[] = {
      {"as is", "k=" + key, "k=***"},
      {"BMP escape", R"(["cl\u00e9-\ud83d\udd11-secret"])", R"(["***"])"},
      {"surrogate pair upper case", R"(["cl\u00E9-\uD83D\uDD11-secret"])", R"(["***"])"},
      {"percent-encoded bytes", "k=cl%C3%A9-%F0%9F%94%91-secret", "k=***"},
      {"lone high surrogate is not the key", R"(["cl\u00e9-\ud83d-secret"])",
       R"(["cl\u00e9-\ud83d-secret"])"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskKey(c.text, key), c.want) << c.name;
  }
  // The JSON writer turns each byte of invalid UTF-8 into \ufffd; the key shown so is hidden.
  const std::string invalid = "key\xFF\xFEvalue";
  std::string envelope;
  json::EncodeString(envelope, "bad " + invalid);
  EXPECT_EQ(envelope, R"("bad key\ufffd\ufffdvalue")");
  EXPECT_EQ(MaskKey(envelope, invalid), R"("bad ***")");
}

TEST(MaskKeyTest, JSONDocumentsStayValid) {
  const Case cases[] = {
      // Inside a string a match never starts within an escape: "\u0063..." is not cut open.
      {"escape before the key", R"({"m":"\\cvk_live/Ab12&x"})", R"({"m":"\\***"})"},
      {"key right after an escaped quote", R"({"m":"\"cvk_live\/Ab12&x\""})", R"({"m":"\"***\""})"},
      {"key as a member name", R"({"cvk_live/Ab12&x":1})", R"({"***":1})"},
  };
  for (const Case& c : cases) {
    std::string masked = MaskKey(c.text, kKey);
    EXPECT_EQ(masked, c.want) << c.name;
    EXPECT_TRUE(json::Valid(masked)) << c.name << ": " << masked;
  }

  // A numeric key echoed as a number: the number becomes the string "***".
  std::string numeric = MaskKey(R"({"token":9912345678,"n":[-12345678e3, 7]})", "12345678");
  EXPECT_EQ(numeric, R"({"token":"***","n":["***", 7]})");
  EXPECT_TRUE(json::Valid(numeric));

  // A key holding a backslash: its escaped form inside a string is the key; so is the look of
  // the key in the text, although there the backslash starts the escape \b.
  std::string backslash = MaskKey(R"({"m":"a\\bcdefgh a\bcdefgh","n":"a\\"})", "a\\bcdefgh");
  EXPECT_EQ(backslash, R"({"m":"*** ***","n":"a\\"})");
  EXPECT_TRUE(json::Valid(backslash));
  // A key ending in a backslash matches the whole escape, never half of it.
  std::string trailing = MaskKey(R"({"m":"abcdefg\\"})", "abcdefg\\");
  EXPECT_EQ(trailing, R"({"m":"***"})");
  EXPECT_TRUE(json::Valid(trailing));
}

TEST(MaskKeyTest, AKeyThatSpansTokensIsStillHidden) {
  // Made of JSON punctuation, such a key cannot be hidden inside one token: hiding wins.
  std::string masked = MaskKey(R"({"a":1,"b":22})", R"(1,"b":22)");
  EXPECT_EQ(masked, R"({"a":***})");
}

TEST(MaskKeyTest, TextThatIsNotJSONIsMaskedEverywhere) {
  EXPECT_EQ(MaskKey("<html>cvk_live/Ab12&amp;x cvk_live/Ab12&x</html>", kKey),
            "<html>cvk_live/Ab12&amp;x ***</html>");
  // Outside a JSON document a backslash is an ordinary character.
  EXPECT_EQ(MaskKey("path a\\bcdefgh", "a\\bcdefgh"), "path ***");
}

// A prefix cut anywhere inside a spelling of the key keeps none of it, in the widest spellings
// too (surrogate pairs, four percent-encoded bytes); text before it stays.
TEST(MaskKeyInPrefixTest, DropsAKeyCutShortAndKeepsWhatComesBefore) {
  const std::string key = "cl\xC3\xA9-\xF0\x9F\x94\x91-secret";  // "clé-🔑-secret"
  const std::string filler = "[\"x\",\"";
  for (const std::string& spelling : {key, std::string(R"(cl\u00e9-\ud83d\udd11-secret)"),
                                      std::string(R"(\u0063l\u00E9-\uD83D\uDD11-secret)"),
                                      std::string("cl%C3%A9-%F0%9F%94%91-secret")}) {
    const std::string text = filler + spelling;
    for (size_t cut = filler.size() + 1; cut < text.size(); ++cut) {
      EXPECT_EQ(MaskKeyInPrefix(text.substr(0, cut), key), filler) << spelling << " cut at " << cut;
    }
    // Whole, the key is masked, and what follows stays.
    EXPECT_EQ(MaskKeyInPrefix(text + "\",\"cl", key), filler + "***\",\"") << spelling;
  }
  // Text that cannot become the key stays, as do short keys, which are never masked.
  for (const std::string& kept : {filler + "cl-", filler + "cl%D", filler + "cl\\u00f"}) {
    EXPECT_EQ(MaskKeyInPrefix(kept, key), kept);
  }
  EXPECT_EQ(MaskKeyInPrefix("short key: ab", "abc"), "short key: ab");
}

// Records the writes it receives.
class Recorder final : public Writer {
 public:
  Result<void> Write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  std::string text;
};

TEST(MaskingWriterTest, MasksTheKeyCurrentAtEachWrite) {
  Recorder inner;
  std::string key;
  MaskingWriter writer(inner, key);
  ASSERT_TRUE(writer.Write("before cvk_live/Ab12&x\n"));
  key = std::string(kKey);
  ASSERT_TRUE(writer.Write("after cvk_live/Ab12&x\n"));
  EXPECT_EQ(inner.text, "before cvk_live/Ab12&x\nafter ***\n");
}

}  // namespace
}  // namespace corvane::output
