#pragma once

#include <cstdint>

namespace velmar::sysml_parser {

/// The textual dialect a document is written in. It selects the reserved-word
/// table used while parsing.
enum class Dialect : std::uint8_t {
  SysML = 0,
  KerML = 1,
};

}  // namespace velmar::sysml_parser
