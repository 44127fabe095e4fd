#pragma once

// Whole-document formatting: lines re-indented by the depth of the braces
// in code, trimmed, runs of blank lines folded, exactly one final line
// feed. Lines are never broken, joined or reordered; lines inside strings
// and language bodies are copied verbatim. The input comes back unchanged
// when the text ends inside a string, quoted name or comment, or when the
// formatted text does not parse to the same syntax (and, where the input
// has error findings, the same findings).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmar/lsp_server/language_service/text.hpp"
#include "velmar/sysml_query/parsed_source.hpp"

namespace velmar::lsp_server::language_service {

struct FormattingOptions {
  std::uint32_t tab_size = 4;
  bool insert_spaces = true;
};

/// The re-indented text, LF line endings, without the syntax check; none
/// when the text ends inside a string, quoted name or block comment.
[[nodiscard]] std::optional<std::string> reindent_text(std::string_view text, const FormattingOptions& options);

/// Whether `formatted` parses (in the input's dialect) to what `input`
/// holds: the same syntax apart from positions and, when the input has
/// error-class findings, the same finding fingerprints in order.
[[nodiscard]] bool formats_to_same_syntax(const sysml_resolution::syntax::ParsedSource& input,
                                          std::string_view formatted);

/// The formatted text of a parsed document, in the document's own line
/// ending; the input text when it refuses.
[[nodiscard]] std::string format_parsed_text(const sysml_resolution::syntax::ParsedSource& input,
                                             const FormattingOptions& options);
/// `format_parsed_text` of `text` parsed as SysML.
[[nodiscard]] std::string format_source_text(std::string_view text, const FormattingOptions& options);

/// The one edit of a formatting request: replace (0, 0) to `end` (the end
/// of the input text) by `new_text`.
struct WholeDocumentEdit {
  TextPosition end;
  std::string new_text;
  friend bool operator==(const WholeDocumentEdit&, const WholeDocumentEdit&) = default;
};
/// None when formatting changes nothing.
[[nodiscard]] std::optional<WholeDocumentEdit> format_edits(const sysml_resolution::syntax::ParsedSource& input,
                                                            const FormattingOptions& options);

}  // namespace velmar::lsp_server::language_service
