#include <gtest/gtest.h>

#include <string>

#include "velmar/common/json_value.hpp"

namespace {

using velmar::common::JsonValue;
using velmar::common::parse_json_value;
using velmar::common::shortest_double_text;
using velmar::common::write_json_compact;

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonValue, KeepsMemberOrderAndNumberKinds) {
  auto value = parse_json_value(R"({"z": 1, "a": -2, "m": 2.5, "big": 18446744073709551615, "neg": -9223372036854775809})");
  ASSERT_TRUE(value) << value.error().to_string();
  ASSERT_EQ(value->size(), 5u);
  EXPECT_EQ(value->key_at(0), "z");
  EXPECT_EQ(value->key_at(1), "a");
  EXPECT_EQ(value->at(0).kind(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(value->at(1).kind(), JsonValue::Kind::Signed);
  EXPECT_EQ(value->at(1).as_signed(), -2);
  EXPECT_EQ(value->at(2).kind(), JsonValue::Kind::Double);
  EXPECT_EQ(value->at(3).as_unsigned(), 18446744073709551615u);
  EXPECT_EQ(value->at(4).kind(), JsonValue::Kind::Double);
  EXPECT_EQ(write_json_compact(*value), R"({"z":1,"a":-2,"m":2.5,"big":18446744073709551615,"neg":-9223372036854775808.0})");
}

TEST(JsonValue, RepeatedKeyKeepsFirstPlaceAndLaterValue) {
  auto value = parse_json_value(R"({"a": 1, "b": 2, "a": "x"})");
  ASSERT_TRUE(value);
  EXPECT_EQ(write_json_compact(*value), R"({"a":"x","b":2})");
}

TEST(JsonValue, AcceptsDepth127AndRefusesDepth128) {
  EXPECT_TRUE(parse_json_value(nested(127)));
  auto refused = parse_json_value(nested(128));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonValue, ErrorsNameLineAndColumn) {
  auto refused = parse_json_value("{\n  \"a\": tru\n}");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().line, 2u);
  EXPECT_FALSE(parse_json_value("[1] x"));
  EXPECT_FALSE(parse_json_value("1e400"));
}

TEST(JsonValue, EscapesStringsWhenWriting) {
  auto value = parse_json_value(R"(["q\"b\\n\n\u0001"])");
  ASSERT_TRUE(value);
  EXPECT_EQ(write_json_compact(*value), R"(["q\"b\\n\n\u0001"])");
}

TEST(JsonValue, ShortestDoubleText) {
  const std::pair<double, const char*> cases[] = {
      {40.0, "40.0"}, {1.4, "1.4"}, {-0.0, "-0.0"}, {0.1, "0.1"}, {1e300, "1e+300"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(shortest_double_text(number), text);
}

}  // namespace
