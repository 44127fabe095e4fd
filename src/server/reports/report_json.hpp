#pragma once

// Shared by the report forms written as JSON (only their .cpp files include it).

#include <nlohmann/json.hpp>

#include <string_view>

namespace velmar::server::report_json {

// A JSON text of `text`, with every ill-formed UTF-8 sequence replaced by
// U+FFFD so that writing it never fails.
nlohmann::ordered_json text_value(std::string_view text);

}  // namespace velmar::server::report_json
