#pragma once

// Qualified names in three forms: the raw texts of the index (every
// element's owner chain of plain names joined by "::", in one buffer), the
// display name of one element (segments quoted where needed; none when the
// element cannot be addressed by name), and the text of a written name
// path.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "publication_index/library_base.hpp"
#include "publication_index/element_flags.hpp"
#include "velmar/sysml_resolution/publication_index/query_records.hpp"
#include "publication_index/resolved_expressions.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/model.hpp"
#include "resolve/visible_members.hpp"

namespace velmar::sysml_resolution::index {

struct PublicationIndex;

/// What the index keeps of qualified names: per element whether it is the
/// first of its name in its scope. The raw text of an element (its owner
/// chain of plain names joined by "::") is not stored: it is as long as the
/// chain, so storing it for every element of a deeply nested model grows
/// with the square of the depth; `qualified_name_text` writes it out for one
/// element when asked.
struct QualifiedNameTexts {
  /// Per element, 1 when it is the first element of its name in its scope
  /// that can be named (its owner's member row, or for a root the roots of
  /// its document in document order); set once the member rows exist.
  std::vector<std::uint8_t> first_of_name;

  friend bool operator==(const QualifiedNameTexts&, const QualifiedNameTexts&) = default;
};

/// Owners must come before their members (`InvalidStorage`). The texts are
/// written on demand (`qualified_name_text`); this checks that every owner
/// chain ends.
[[nodiscard]] Indexed<QualifiedNameTexts> build_qualified_name_texts(const lower::FrozenLoweredModel& model);
/// The same on a library base: only the workspace's rows are checked.
[[nodiscard]] Indexed<QualifiedNameTexts> build_qualified_name_texts(const lower::FrozenLoweredModel& model,
                                                                    const LibraryBase& library);

/// The raw text of element `e`: its owner chain of names joined by "::",
/// names copied unquoted; an unusable or absent name adds nothing (an
/// unnamed element with an owner gets the owner's text and "::"). None when
/// `e` is outside the model, an owner does not come before its member, or
/// the text is not UTF-8.
[[nodiscard]] std::optional<std::string> qualified_name_text(const lower::FrozenLoweredModel& model, std::uint64_t e);

/// Whether a name can be written without quotes: a first character that is
/// an ASCII letter, "_" or (from U+00AA) alphabetic, and further characters
/// that are ASCII letters or digits, "-", "_", or (from U+00AA) alphabetic
/// or (from U+00B2) numeric.
[[nodiscard]] bool is_unquoted_name(std::string_view text) noexcept;

/// The name as a path segment: unchanged when it needs no quotes, else in
/// single quotes with "'" and "\" escaped by "\".
[[nodiscard]] std::string quote_path_segment(std::string_view name);

/// What display names read besides the model.
struct QualifiedNameContext {
  const lower::FrozenLoweredModel& model;
  lower::LayeredView<ElementFlags> element_flags;
  const QualifiedNameTexts& texts;  ///< its `first_of_name` flags
};

/// Sets `first_of_name`: one pass over every owner's member row and every
/// document's roots.
void mark_first_of_name(QualifiedNameTexts& texts, const lower::FrozenLoweredModel& model,
                        lower::LayeredView<ElementFlags> element_flags, const resolve::VisibleMemberIndex& members);
/// The same on a library base: a library element's flag is the library's
/// (its scope holds library elements only) unless its owner's member row
/// changed (`changes`); only those owners and the workspace's scopes and
/// documents are scanned. When the workspace's member rows are those of
/// `previous` (the build before, on the same library) but the few
/// `changes` names, a workspace scope whose row was kept, owns no element
/// whose name or owner changed and whose row holds none keeps the flags of
/// its elements from `previous`; checked builds scan every scope again and
/// compare.
void mark_first_of_name(QualifiedNameTexts& texts, const lower::FrozenLoweredModel& model,
                        lower::LayeredView<ElementFlags> element_flags, const resolve::VisibleMemberIndex& members,
                        const LibraryBase& library, const LibraryRowChanges* changes = nullptr,
                        const PublicationIndex* previous = nullptr);

/// The element's segment: its declared name, else its short name, quoted
/// where needed; none when it has neither.
[[nodiscard]] std::optional<std::string> element_path_segment(const lower::FrozenLoweredModel& model, ElementIdx e);

/// The display qualified name: none when the element or an owner is outside
/// the table, is kept out of names, has no segment or is shadowed by an
/// earlier element of its name in its scope. The owner chain is walked at
/// most n steps.
[[nodiscard]] std::optional<std::string> build_element_qualified_name(const QualifiedNameContext& context,
                                                                      ElementIdx e);

/// The written text of a name path ("$::" first for a global one).
[[nodiscard]] inline std::string qualified_name_path_text(const lower::FrozenLoweredModel& model, lower::PathId path) {
  return reference_path_text(model.texts, model.paths, path);
}

}  // namespace velmar::sysml_resolution::index
