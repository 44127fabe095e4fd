#pragma once

#include <string_view>

#include "velmar/sysml_parser/maybe_owned_text.hpp"

namespace velmar::sysml_parser {

/// The documentation text of a comment body (the text between the comment
/// delimiters): the indentation, a leading "*" and one space after it are
/// removed from every continuation line; line breaks stay (CR LF becomes LF
/// after the first line). Returns a view of the input when nothing changes.
[[nodiscard]] MaybeOwnedText normalize_comment_body(std::string_view text);

}  // namespace velmar::sysml_parser
