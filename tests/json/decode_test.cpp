// DecodeObject and the typed reads of raw member values.
#include "json/decode.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::json {
namespace {

// Splits JSON objects into members and then reads single values by type. DecodeObject checks the
// syntax of the whole text and gives each member an unescaped key and its value as raw JSON, which
// DecodeString, DecodeBool or DecodeArray can turn into a typed value later. The typed reads also
// take a field name, used in the message when the type is wrong. A null is accepted at both stages
// and reads as no members, an empty string, false or no elements.
TEST(DecodeObjectTest, MembersAreRawSpans) {
  std::string text =
      " { \"a\" : [1, {\"b\":2}] ,\"s\":\"x\\n\",\"n\":null,\"t\" :true , \"e\":{} } \n";
  auto object = DecodeObject(text);
  ASSERT_TRUE(object) << object.error().message();
  ASSERT_EQ(object->members().size(), 5u);
  EXPECT_EQ(object->members()[0].key, "a");
  // White space around a value is dropped, but what lies inside it stays, such as the space after
  // the comma.
  EXPECT_EQ(object->members()[0].value, R"([1, {"b":2}])");
  // The quotes and the two-character escape are still there, since values are left undecoded.
  EXPECT_EQ(object->members()[1].value, R"("x\n")");
  EXPECT_EQ(object->members()[2].value, "null");
  EXPECT_EQ(object->members()[3].value, "true");
  EXPECT_EQ(object->members()[4].value, "{}");
  EXPECT_FALSE(object->is_null());
}

TEST(DecodeObjectTest, KeysAreUnescaped) {
  auto object = DecodeObject(R"({"a\u0062\"\\\/\n":1,"\ud83d\ude00":2})");
  ASSERT_TRUE(object) << object.error().message();
  EXPECT_EQ(object->members()[0].key, "ab\"\\/\n");
  // The two escapes are a surrogate pair for one character: 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600.
  EXPECT_EQ(object->members()[1].key, "\U0001F600");
}

TEST(DecodeObjectTest, NullAndEmpty) {
  auto null = DecodeObject(" null ");
  ASSERT_TRUE(null);
  // Both null and "{ }" have no members, so is_null() is the one way here to tell them apart.
  EXPECT_TRUE(null->is_null());
  EXPECT_TRUE(null->members().empty());
  auto empty = DecodeObject("{ }");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->is_null());
  EXPECT_TRUE(empty->members().empty());
}

TEST(DecodeObjectTest, FindMatchesExactlyOrIgnoringCaseAndLastWins) {
  auto object = DecodeObject(R"({"base_url":"a","API_KEY":"k","Base_URL":"b","other":1})");
  ASSERT_TRUE(object);
  // Find returns a null pointer for an absent key, so this must hold before the result is
  // dereferenced below.
  ASSERT_NE(object->Find("base_url"), nullptr);
  // Both spellings map onto the same field; the later member overwrites the earlier.
  EXPECT_EQ(*object->Find("base_url"), R"("b")");
  EXPECT_EQ(*object->Find("api_key"), R"("k")");
  EXPECT_EQ(object->Find("missing"), nullptr);
  // A key has to match in full; the beginning of one is not enough.
  EXPECT_EQ(object->Find("base"), nullptr);

  auto dup = DecodeObject(R"({"current":"x","current":"y"})");
  ASSERT_TRUE(dup);
  EXPECT_EQ(*dup->Find("current"), R"("y")");
  // Case-insensitive matching follows Unicode simple case mapping (KELVIN SIGN is a "k").
  auto kelvin = DecodeObject("{\"\u212Aey\":1}");
  ASSERT_TRUE(kelvin);
  // The sign takes three bytes in UTF-8, so the stored key has five bytes and the name looked up
  // has three. Comparing lengths first would miss this match.
  EXPECT_NE(kelvin->Find("key"), nullptr);
}

TEST(DecodeObjectTest, ErrorsNameWhatWasWrong) {
  struct Case {
    // The text is a std::string because one case holds a NUL byte, at which a C string would end.
    std::string text, message;
  };
  // Text that stops too early is reported as an unexpected end, and other syntax errors name the
  // first character that cannot follow. In 01 the zero is already a complete number, so the 1 is
  // blamed as coming after the value. A byte order mark is reported by its first byte, 0xEF, shown
  // as U+00EF. The last three texts are valid JSON, so their message names the kind of value
  // found.
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"  ", "unexpected end of JSON input"},
      {R"({"a":1)", "unexpected end of JSON input"},
      {R"({"a":"x)", "unexpected end of JSON input"},
      {"{x", "invalid character 'x' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
      {R"({"a":[1 2]})", "invalid character '2' after array element"},
      {R"({"a":})", "invalid character '}' looking for beginning of value"},
      {"{} {}", "invalid character '{' after top-level value"},
      {R"({"a":tru})", "invalid character '}' in literal true (expecting 'e')"},
      {R"({"a":nul})", "invalid character '}' in literal null (expecting 'l')"},
      {R"({"a":-x})", "invalid character 'x' in numeric literal"},
      {R"({"a":1.})", "invalid character '}' after decimal point in numeric literal"},
      {R"({"a":1e+})", "invalid character '}' in exponent of numeric literal"},
      {R"({"a":01})", "invalid character '1' after object key:value pair"},
      {"{\"a\":\"\x01\"}", "invalid character '\\x01' in string literal"},
      {R"({"a":"\x"})", "invalid character 'x' in string escape code"},
      {R"({"a":"\u12g4"})", "invalid character 'g' in \\u hexadecimal character escape"},
      {"\xEF\xBB\xBF{}", "invalid character '\u00EF' looking for beginning of value"},
      {std::string("{\"a\":1}\0", 8), "invalid character '\\x00' after top-level value"},
      {"[1]", "cannot unmarshal array into an object"},
      {R"("text")", "cannot unmarshal string into an object"},
      {"12", "cannot unmarshal number into an object"},
  };
  for (const Case& c : cases) {
    auto object = DecodeObject(c.text);
    ASSERT_FALSE(object) << c.text;
    EXPECT_EQ(object.error().message(), c.message) << c.text;
  }
}

TEST(DecodeObjectTest, DeepNestingIsRejectedWithoutRecursion) {
  // A parser that called itself for each bracket would risk running out of stack here, so the
  // depth has to be counted and the text refused at the limit.
  std::string deep = R"({"a":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  auto object = DecodeObject(deep);
  ASSERT_FALSE(object);
  EXPECT_EQ(object.error().message(), "exceeded max nesting depth of 10000");

  // The enclosing object is a level too: 1 + 9999 = 10000, exactly the deepest nesting allowed.
  std::string ok = R"({"a":)" + std::string(9999, '[') + std::string(9999, ']') + "}";
  auto shallow = DecodeObject(ok);
  ASSERT_TRUE(shallow) << shallow.error().message();
  // The raw value spans all the brackets, 9999 opening and 9999 closing, 19998 bytes.
  EXPECT_EQ(shallow->Find("a")->size(), 2 * 9999u);
}

TEST(DecodeStringTest, ReadsStringsAndNull) {
  EXPECT_EQ(DecodeString(R"("a\tb\u00e9\/")", "f").value(), "a\tb\u00e9/");
  // A null is not a type error here, so the caller cannot tell it from an empty string by the
  // result.
  EXPECT_EQ(DecodeString("null", "f").value(), "");
  // Lone surrogate escapes and invalid bytes read as U+FFFD.
  EXPECT_EQ(DecodeString(R"("\ud800x\udc00\ud800\ud800")", "f").value(),
            "\uFFFDx\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(DecodeString("\"a\xFF\"", "f").value(), "a\uFFFD");
  // A NUL escape is kept as a byte.
  EXPECT_EQ(DecodeString(R"("\u0000")", "f").value(), std::string(1, '\0'));
}

TEST(DecodeTypedTest, WrongTypesNameTheField) {
  EXPECT_EQ(DecodeString("12", "base_url").error().message(),
            "cannot unmarshal number into field \"base_url\" of type string");
  EXPECT_EQ(DecodeString("{}", "key").error().message(),
            "cannot unmarshal object into field \"key\" of type string");
  EXPECT_EQ(DecodeBool("\"yes\"", "ok").error().message(),
            "cannot unmarshal string into field \"ok\" of type bool");
  EXPECT_EQ(DecodeArray("true", "data").error().message(),
            "cannot unmarshal bool into field \"data\" of type array");
  // Broken syntax is reported as such, without the field name that a wrong type would bring in.
  EXPECT_EQ(DecodeString("\"x", "f").error().message(), "unexpected end of JSON input");
}

TEST(DecodeTypedTest, BoolsAndArrays) {
  EXPECT_TRUE(DecodeBool("true", "f").value());
  EXPECT_FALSE(DecodeBool("false", "f").value());
  EXPECT_FALSE(DecodeBool("null", "f").value());

  auto elements = DecodeArray(R"([ 1, "two" ,{"three":[3]}, [], null ])", "data");
  ASSERT_TRUE(elements) << elements.error().message();
  // Elements are raw JSON like member values: trimmed outside, with strings still quoted and
  // nested values left whole.
  EXPECT_EQ(*elements,
            (std::vector<std::string_view>{"1", R"("two")", R"({"three":[3]})", "[]", "null"}));
  EXPECT_TRUE(DecodeArray("[ ]", "data").value().empty());
  // A null array and an empty one give the same result.
  EXPECT_TRUE(DecodeArray("null", "data").value().empty());
}

}  // namespace
}  // namespace corvane::json
