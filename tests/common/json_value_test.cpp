#include <gtest/gtest.h>

#include <cmath>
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

// A wide object with repeated keys keeps each key's first place and its
// last value, whether the key repeats before or after the object has grown
// past a handful of members.
TEST(JsonValue, WideObjectWithRepeatedKeys) {
  std::string text = "{";
  std::string expected = "{";
  for (int i = 0; i < 40; ++i) {
    text += (i > 0 ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + std::to_string(i);
    expected += (i > 0 ? "," : "") + std::string("\"k") + std::to_string(i) + "\":";
    expected += i == 3 ? "\"early\"" : i == 30 ? "\"late\"" : std::to_string(i);
  }
  text += R"(,"k3":"early","k30":"late"})";
  expected += "}";
  auto value = parse_json_value(text);
  ASSERT_TRUE(value) << value.error().to_string();
  EXPECT_EQ(write_json_compact(*value), expected);
  EXPECT_EQ(value->find("k30")->as_string(), "late");
}

// Copies are deep and equal; a moved-from value is null; a value can take
// the place of its own container; accessors of another kind give nothing.
TEST(JsonValue, CopiesMovesAndOtherKinds) {
  auto parsed = parse_json_value(R"({"a":[1,{"b":"x"}],"c":-2.5,"d":true})");
  ASSERT_TRUE(parsed);
  JsonValue copy = *parsed;
  EXPECT_EQ(copy, *parsed);
  copy.set("d", JsonValue::boolean(false));
  EXPECT_NE(copy, *parsed);
  EXPECT_EQ(write_json_compact(*parsed), R"({"a":[1,{"b":"x"}],"c":-2.5,"d":true})");

  JsonValue moved = std::move(copy);
  EXPECT_TRUE(copy.is_null());  // NOLINT(bugprone-use-after-move): moved-from values are null
  EXPECT_EQ(write_json_compact(moved), R"({"a":[1,{"b":"x"}],"c":-2.5,"d":false})");

  moved = std::move(moved.at(0));
  EXPECT_EQ(write_json_compact(moved), R"([1,{"b":"x"}])");
  moved = moved.at(1);
  EXPECT_EQ(write_json_compact(moved), R"({"b":"x"})");

  const JsonValue number = JsonValue::unsigned_number(7);
  EXPECT_EQ(number.as_string(), "");
  EXPECT_EQ(number.as_signed(), 0);
  EXPECT_FALSE(number.as_bool());
  EXPECT_EQ(number.size(), 0u);
  EXPECT_EQ(number.find("x"), nullptr);
  EXPECT_EQ(JsonValue::signed_number(-3).as_unsigned(), 0u);
  EXPECT_NE(JsonValue::double_number(std::nan("")), JsonValue::double_number(std::nan("")));
  EXPECT_NE(JsonValue::unsigned_number(1), JsonValue::signed_number(1));
  EXPECT_EQ(JsonValue::array(), JsonValue::array());
  EXPECT_NE(JsonValue::array(), JsonValue::object());
}

}  // namespace
