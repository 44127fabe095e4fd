#pragma once

// The names visible at a cursor, for completion: the member rows of the
// element at the cursor and of its owners up to the root, or those of the
// one element a written qualifier designates from there; and what
// completion reads of each member (name, metaclass, qualified name, owner
// name, document, ordinal). Every answer reads the publication only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_resolution/core/ids.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "velmar/sysml_resolution/publication/navigation.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"
#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::publication {

/// Keeps, in order, the elements that are ranked, in the element table,
/// named with a name the pool can give, in a valid document and with their
/// name placed.
void retain_locatable_named_elements(const SemanticPublication& publication, std::vector<lower::ElementIdx>& elements);

/// The elements ascending and each once, the locatable named ones only,
/// then stably by declared name (bytes), document URI and name range.
[[nodiscard]] std::vector<lower::ElementIdx> sorted_visible_names(const SemanticPublication& publication,
                                                                  std::vector<lower::ElementIdx> elements);

/// What a written qualified name designates from a scope.
struct QualifiedPathMatches {
  /// Ascending, each once; empty when a segment is empty or no element
  /// bears it.
  std::vector<lower::ElementIdx> elements;
  /// The lookup's failure (a scope outside the table, an owner cycle).
  std::optional<index::StorageError> error;
};
/// Splits `text` at "::" (and at "." between the features of a chain):
/// the first segment is looked up from `scope` (none: the root) outwards
/// through the owners, each further one among the members of every element
/// found so far that bear its name: declared, else imported, else
/// inherited.
[[nodiscard]] QualifiedPathMatches resolve_qualified_path(const SemanticPublication& publication,
                                                          std::optional<lower::ElementIdx> scope,
                                                          std::string_view text);

struct VisibleNames {
  /// Found; Nothing (no such document, the qualifier designates nothing);
  /// Several (the qualifier designates several: `elements` holds them);
  /// Incomplete (an incomplete publication, the qualifier lookup failed).
  NavigationCode code = NavigationCode::Nothing;
  /// Found: `sorted_visible_names` of the collected members.
  std::vector<lower::ElementIdx> elements;
  std::uint8_t completeness_flags = 0;
};
/// The names visible at a position of the document with exactly this URI:
/// without a qualifier the members of the element at the cursor, of its
/// owner and so on, then the root's; with one, the members of the single
/// element it designates from the element at the cursor.
[[nodiscard]] VisibleNames visible_names_at(const SemanticPublication& publication, std::string_view uri,
                                            std::uint32_t line, std::uint32_t character,
                                            std::optional<std::string_view> qualifier);

/// One member of a visible-name answer, read through the accessors below.
struct VisibleMember {
  const SemanticPublication* publication = nullptr;
  lower::ElementIdx element = 0;
};

/// The members visible at a cursor as `visible_names_at` finds them; none
/// unless it answers Found.
[[nodiscard]] std::optional<std::vector<VisibleMember>> publication_visible_members_at(
    const SemanticPublication& publication, std::string_view uri, std::uint32_t line, std::uint32_t character,
    std::optional<std::string_view> qualifier);

/// The member's declared name. A member always has one: a member that did
/// not come from its publication's answer breaks an invariant
/// ("a visible member is named").
[[nodiscard]] std::string_view visible_member_name(const VisibleMember& member);
/// The metaclass of the member's kind.
[[nodiscard]] sysml_source::MetaclassKind visible_member_declaration(const VisibleMember& member);
/// The owner chain of names joined by "::"; empty when it cannot be written.
[[nodiscard]] std::string visible_member_qualified_name(const VisibleMember& member);
/// The owner's declared name; none without a named owner.
[[nodiscard]] std::optional<std::string_view> visible_member_owner_name(const VisibleMember& member);
/// The URI of the member's document.
[[nodiscard]] std::string_view visible_member_document(const VisibleMember& member);
/// The member's ordinal (never 0).
[[nodiscard]] std::uint32_t visible_member_rank(const VisibleMember& member);

}  // namespace velmar::sysml_resolution::publication
