// Query encoding and identifier escaping.
#include "client/query.h"

#include <gtest/gtest.h>

namespace corvane::client {
namespace {

TEST(QueryTest, EncodesNamesInByteOrder) {
  Query query;
  query.Set("space_id", "a b&c");
  query.Set("sort", "name");
  query.Set("limit", "20");
  query.Set("direction", "asc");
  query.Set("Zeta", "upper case sorts first");
  EXPECT_EQ(query.Encode(),
            "Zeta=upper+case+sorts+first&direction=asc&limit=20&sort=name&space_id=a+b%26c");
}

TEST(QueryTest, SetReplacesAndAddAppends) {
  Query query;
  EXPECT_TRUE(query.empty());
  EXPECT_EQ(query.Get("cursor"), nullptr);
  query.Add("tag", "x");
  query.Add("tag", "y");
  EXPECT_EQ(query.Encode(), "tag=x&tag=y");
  query.Set("tag", "z");
  EXPECT_EQ(query.Encode(), "tag=z");
  ASSERT_NE(query.Get("tag"), nullptr);
  EXPECT_EQ(*query.Get("tag"), "z");
  EXPECT_FALSE(query.empty());
}

TEST(QueryTest, EscapesEveryReservedByte) {
  EXPECT_EQ(EscapeQueryComponent("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(EscapeQueryComponent("+&=/%?# é\x01"), "%2B%26%3D%2F%25%3F%23+%C3%A9%01");
  EXPECT_EQ(EscapeQueryComponent(std::string("a\0b", 3)), "a%00b");
}

TEST(EscapeIDTest, KeepsOneSegment) {
  EXPECT_EQ(EscapeID("a/b c"), "a%2Fb%20c");
  EXPECT_EQ(EscapeID("x:y@z"), "x:y@z");
  EXPECT_EQ(EscapeID("$&+:=@-._~"), "$&+:=@-._~");
  EXPECT_EQ(EscapeID("é"), "%C3%A9");
  EXPECT_EQ(EscapeID(";,?%#"), "%3B%2C%3F%25%23");
  EXPECT_EQ(EscapeID(std::string("\0\xff", 2)), "%00%FF");
  EXPECT_EQ(EscapeID(".."), "..");
  EXPECT_EQ(EscapeID(""), "");
}

TEST(CheckIDTest, RefusesOnlyIdsThatAreNoRecordOfTheirOwn) {
  EXPECT_EQ(CheckID("").error().message(), "invalid id \"\"");
  EXPECT_EQ(CheckID(".").error().message(), "invalid id \".\"");
  EXPECT_EQ(CheckID("..").error().message(), "invalid id \"..\"");
  for (const char* id : {"...", ". ", " .", "a..", "..b", "./", "%2e%2e", "c_1"}) {
    EXPECT_TRUE(CheckID(id)) << id;
  }
}

}  // namespace
}  // namespace corvane::client
