/*
 * Turns the text typed for a new name into its bare name plus its written form, or into a refusal
 * that says why it can't be used. Quoted input is unescaped and unquoted input is checked against
 * the name characters and the reserved words of the given dialects. The result then goes to
 * rename_text, which picks the spelling for one occurrence.
 */
#include "velmar/lsp_server/language_service/rename.hpp"

#include <algorithm>

#include "velmar/common/utf8.hpp"
#include "velmar/sysml_parser/keywords.hpp"
#include "velmar/sysml_parser/lex.hpp"

namespace velmar::lsp_server::language_service {
namespace {

bool basic_name(std::string_view text) {
  if (text.empty() || !sysml_parser::is_name_start(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return sysml_parser::is_name_char(static_cast<unsigned char>(c)); });
}

std::string_view dialect_name(sysml_parser::Dialect dialect) {
  return dialect == sysml_parser::Dialect::KerML ? "KerML" : "SysML";
}

}  // namespace

// Backslashes are escaped as well as quotes, so reading the result back gives the same name: it's
// becomes 'it\'s'.
std::string quoted_name(std::string_view name) {
  std::string out = "'";
  for (const char c : name) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::variant<RenameName, RenameNameRefusal> read_rename_name(std::string_view text,
                                                             std::span<const sysml_parser::Dialect> dialects) {
  const std::string shown(text);
  if (text.empty()) return RenameNameRefusal{"The new name is empty."};
  if (!common::is_valid_utf8(text)) return RenameNameRefusal{"The new name is not valid UTF-8."};
  // This branch returns before the keyword check, so a reserved word is accepted as a name when it
  // is quoted.
  if (text.front() == '\'') {
    // A quoted name: closed by its last character, every quote inside it
    // escaped, on one line.
    std::string name;
    bool closed = false;
    for (std::size_t i = 1; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '\r' || c == '\n') break;
      if (c == '\\' && i + 1 < text.size()) {
        const char next = text[i + 1];
        if (next == '\'' || next == '\\') {
          name.push_back(next);
        } else {
          // A backslash before any other character is no escape here, so both characters stay in
          // the name.
          name.push_back(c);
          name.push_back(next);
        }
        ++i;
        continue;
      }
      if (c == '\'') {
        // An unescaped quote must be the last byte. In 'a'b' the scan stops at index 2 of 5 bytes,
        // so closed stays false.
        closed = i + 1 == text.size();
        break;
      }
      name.push_back(c);
    }
    if (!closed) {
      return RenameNameRefusal{"`" + shown + "` is not a valid quoted name: it must end with its closing quote, " +
                               "with every quote inside it written \\' and no line break."};
    }
    if (name.empty()) return RenameNameRefusal{"The new name '' is empty."};
    return RenameName{std::move(name), shown, true};
  }
  if (!basic_name(text)) {
    return RenameNameRefusal{"`" + shown + "` is not a valid name: a name starts with a letter or \"_\" and holds only " +
                             "letters, digits and \"_\"; write any other name in single quotes (" + quoted_name(text) +
                             ")."};
  }
  // One match in any listed dialect refuses the name; an empty list skips this check.
  for (const sysml_parser::Dialect dialect : dialects) {
    if (sysml_parser::lookup_reserved_keyword(dialect, text)) {
      return RenameNameRefusal{"`" + shown + "` is a reserved keyword of " + std::string(dialect_name(dialect)) +
                               ": write it in single quotes (" + quoted_name(text) + ") to use it as a name."};
    }
  }
  return RenameName{shown, shown, false};
}

// An occurrence that was unquoted still receives quotes if the new name was typed with them,
// because written keeps the input as it was.
std::string rename_text(const RenameName& name, bool occurrence_quoted) {
  return occurrence_quoted ? quoted_name(name.name) : name.written;
}

}  // namespace velmar::lsp_server::language_service
