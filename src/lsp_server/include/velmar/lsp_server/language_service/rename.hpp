#pragma once

// The new name of a rename, read as the user typed it: a basic name (an
// ASCII letter or "_", then ASCII letters, digits and "_"; not a reserved
// word of the dialect of any document the rename edits) or a quoted name
// ('Bad Name', with "\'" and "\\" for a quote and a backslash inside). The
// name itself (quotes and escapes resolved) is what the model compares;
// each occurrence is then written as it was: a quoted occurrence stays
// quoted, an unquoted one takes the name as typed.

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "velmar/sysml_parser/dialect.hpp"

namespace velmar::lsp_server::language_service {

struct RenameName {
  std::string name;     ///< quotes and escapes resolved
  std::string written;  ///< as typed
  bool quoted = false;
};

/// Why a new name cannot be used: the text the editor shows.
struct RenameNameRefusal {
  std::string message;
};

/// Reads the new name for documents of `dialects` (each at most once).
[[nodiscard]] std::variant<RenameName, RenameNameRefusal> read_rename_name(
    std::string_view text, std::span<const sysml_parser::Dialect> dialects);

/// A name in single quotes, "'" and "\" escaped.
[[nodiscard]] std::string quoted_name(std::string_view name);

/// What replaces an occurrence: the quoted name where the occurrence is
/// written quoted, else the name as typed.
[[nodiscard]] std::string rename_text(const RenameName& name, bool occurrence_quoted);

}  // namespace velmar::lsp_server::language_service
