#pragma once

// Shared by the report forms written as JSON (only their .cpp files include it).

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velmar::server::report_json {

// A JSON text of `text`, with every ill-formed UTF-8 sequence replaced by
// U+FFFD so that writing it never fails.
nlohmann::ordered_json text_value(std::string_view text);
// The same, or null without a text.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text);

}  // namespace velmar::server::report_json
