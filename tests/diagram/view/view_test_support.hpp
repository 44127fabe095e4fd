#pragma once

// Helpers shared by the view stage's tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "velmar/common/json_value.hpp"

namespace velmar::diagram::view_testing {

// The JSON value of a text the test knows to be valid.
inline common::JsonValue parse(std::string_view text) {
  auto value = common::parse_json_value(text);
  EXPECT_TRUE(value) << text << ": " << value.error().to_string();
  return value ? std::move(*value) : common::JsonValue();
}

inline std::string compact(const common::JsonValue& value) { return common::write_json_compact(value); }

}  // namespace velmar::diagram::view_testing
