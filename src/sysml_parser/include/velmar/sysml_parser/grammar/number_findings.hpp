#pragma once

// The finding for a number literal the expression grammar refuses, for the
// diagnosis of a failed member.

#include <optional>
#include <string_view>

#include "velmar/sysml_parser/detectors.hpp"

namespace velmar::sysml_parser {

/// In the first statement of `text`: an integer literal past 64 bits, or a
/// number whose exponent has no digits ("2e", "1.5E+"). Quoted text and
/// names are stepped over; a number followed directly by name characters
/// ("2nd") is left to the identifier finding.
[[nodiscard]] std::optional<SyntaxFinding> detect_invalid_number_literal(std::string_view text);

}  // namespace velmar::sysml_parser
