#pragma once

// Navigation over a publication: which element(s) the text at a cursor
// designates, where an element is declared and referenced, and the plan of
// a rename. Positions are editor positions (0-based lines, UTF-16
// columns); a position that lies on no reference and no declared name
// (white space, a keyword, past the end of its line) designates nothing.
// Every answer reads the publication only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_resolution/core/ids.hpp"
#include "velmar/sysml_resolution/publication_index/query_records.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"

namespace velmar::sysml_resolution::publication {

using index::ElementLocation;
using index::LocatedElement;

/// Location order: documents by URI text (byte-wise, a prefix first; a
/// handle naming no document first), then start, then end, then the
/// declaration before a reference.
[[nodiscard]] bool location_order(const SemanticPublication& publication, const ElementLocation& a,
                                  const ElementLocation& b);
/// Located-element order: the location without its kind, then the declared
/// names byte-wise (an unnamed element first).
[[nodiscard]] bool located_element_order(const SemanticPublication& publication, const LocatedElement& a,
                                         const LocatedElement& b);

/// Whether document `d` parsed without errors (nor a parser failure) and
/// holds no recovered region and no unsupported member: the queries that
/// edit or read a whole document refuse one that does not.
[[nodiscard]] bool document_clean(const SemanticPublication& publication, lower::DocumentIdx d);

/// The outcome codes of the navigation queries.
enum class NavigationCode : std::uint32_t {
  Found = 0,        ///< one answer
  Nothing = 1,      ///< nothing there, or an ordinal naming no element
  Several = 2,      ///< several candidates (listed)
  Unsupported = 3,  ///< the reference is of a form resolution does not handle
  Conflict = 4,     ///< the new name is borne by another member of the target's owner (of the top level)
  Incomplete = 5,   ///< the publication is incomplete, or the resolution did not converge
  InvalidName = 6,  ///< the new name is empty or not UTF-8
  Refused = 7,      ///< the analysis is incomplete, or the name stands where the model cannot see it
};

struct LocatedTargets {
  NavigationCode code = NavigationCode::Nothing;
  /// Found: one; Several: the candidates in located-element order, each
  /// element once.
  std::vector<LocatedElement> targets;
  std::uint8_t completeness_flags = 0;
};
/// The element(s) designated at a position of the document with exactly
/// this URI: the references whose range holds it (ends included), else the
/// declared names whose range holds it.
[[nodiscard]] LocatedTargets located_target_at_position(const SemanticPublication& publication, std::string_view uri,
                                                        std::uint32_t line, std::uint32_t character);

struct ElementReferences {
  NavigationCode code = NavigationCode::Nothing;
  /// In location order, exact repeats removed.
  std::vector<ElementLocation> locations;
  std::uint8_t completeness_flags = 0;
};
/// Where an element is declared (its name, when `include_declaration`) and
/// referenced (for a qualified reference, the segment that names it).
[[nodiscard]] ElementReferences element_references(const SemanticPublication& publication, std::uint32_t ordinal,
                                                   bool include_declaration);

struct RenamePlan {
  NavigationCode code = NavigationCode::Nothing;
  std::uint32_t ordinal = 0;
  /// The range of the name under the cursor.
  ElementLocation range;
  /// The declaration and every reference, in location order.
  std::vector<ElementLocation> locations;
  /// Several: the candidates; Conflict: the members that bear the name.
  std::vector<LocatedElement> others;
  /// Refused for a name in text the model does not represent: where it
  /// stands (the start of its occurrence).
  std::optional<ElementLocation> unrepresented;
};
/// The plan of renaming what stands under the cursor, with or without a
/// new name (the name itself, unquoted: its written form is the caller's).
/// Refused while the analysis is incomplete, and while the element's name
/// stands, as a whole word, in text some document's model does not
/// represent (a member the parser recovered over or the lowering skipped,
/// a line holding a parse error): that occurrence would not be renamed. A
/// parse error elsewhere refuses nothing. A root element conflicts with the
/// other elements of the top level (of every document, the libraries'
/// too). The cursor must lie on a name.
[[nodiscard]] RenamePlan prepare_element_rename(const SemanticPublication& publication, std::string_view uri,
                                                std::uint32_t line, std::uint32_t character,
                                                std::optional<std::string_view> new_name);

/// One declared element of a document, as symbol lists show it.
struct DocumentSymbolRecord {
  std::optional<std::string> name;
  std::uint32_t ordinal = 0;
  index::DocumentHandle document = 0;
  syntax::TextRange range;  ///< the element's whole declaration
  std::uint8_t metaclass = 255;
};
/// The named, ranked elements placed in the document with exactly this
/// URI, in source order (an enclosing element before what it holds); none
/// when the publication holds no such document.
[[nodiscard]] std::optional<std::vector<DocumentSymbolRecord>> publication_document_symbols(
    const SemanticPublication& publication, std::string_view uri);

/// The ordinals of the element's direct supertypes (specializations,
/// typings, subsettings, redefinitions, conjugations), ascending, each
/// once; none for an unknown ordinal or an incomplete publication.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> publication_direct_supertypes(
    const SemanticPublication& publication, std::uint32_t ordinal);
/// The elements that have this one among their direct supertypes, likewise.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> publication_direct_subtypes(
    const SemanticPublication& publication, std::uint32_t ordinal);
/// The whole declaration of an element; none when it cannot be placed.
[[nodiscard]] std::optional<syntax::TextRange> publication_element_range(const SemanticPublication& publication,
                                                                         std::uint32_t ordinal);
/// The range of the element's declared name; none without one.
[[nodiscard]] std::optional<syntax::TextRange> publication_element_name_range(const SemanticPublication& publication,
                                                                              std::uint32_t ordinal);

/// The role of a member in its owner: the one written for it or, where
/// none is stored, the one its kind gives (a subject, an actor, an assumed
/// or required constraint, an enumeration literal, ...). Role 255: none.
struct MemberRole {
  std::uint8_t role = 255;
  std::uint8_t detail = 0;  ///< entry/do/exit, assumption/requirement
  friend constexpr bool operator==(const MemberRole&, const MemberRole&) = default;
};
[[nodiscard]] MemberRole publication_member_role(const SemanticPublication& publication, lower::ElementIdx element);
/// The role of the element with this ordinal; role 255 when it has none or
/// the ordinal names no element.
[[nodiscard]] MemberRole publication_member_role_of(const SemanticPublication& publication, std::uint32_t ordinal);
/// The role's word ("subject", "entry", "requirement", ...); empty for none.
[[nodiscard]] std::string_view member_role_word(MemberRole role) noexcept;

/// A direct type of an element, with whether an implied typing gave it (1)
/// or an authored one (0).
struct DirectType {
  std::uint32_t ordinal = 0;
  std::uint8_t mark = 0;
  friend constexpr bool operator==(const DirectType&, const DirectType&) = default;
};
struct DirectTypes {
  NavigationCode code = NavigationCode::Nothing;
  /// By ordinal, typings of one type in their stored order (a type written
  /// twice is listed twice); unranked types left out.
  std::vector<DirectType> types;
  std::uint8_t completeness_flags = 0;
};
/// The element's typings. Incomplete for an incomplete publication,
/// Nothing for an ordinal naming no element.
[[nodiscard]] DirectTypes publication_direct_types(const SemanticPublication& publication, std::uint32_t ordinal);

struct EffectiveFeatures {
  NavigationCode code = NavigationCode::Nothing;
  std::vector<index::ElementSummary> features;
  std::uint8_t completeness_flags = 0;
};
/// The features an element has in effect, breadth first: its own (by
/// source position), then those of its most specific types (by ordinal),
/// then of their supertypes level by level (through every specialization,
/// typing, subsetting and redefinition edge: a redefining feature has the
/// features of the one it redefines); each type expanded once. Only features the element owns or inherits are listed, and a name
/// met once hides later features of that name (unnamed features never hide
/// each other). A named feature's range is its name's, an unnamed one's its
/// declaration's; a feature that cannot be placed is left out.
[[nodiscard]] EffectiveFeatures publication_effective_features(const SemanticPublication& publication,
                                                               std::uint32_t ordinal);

/// What effective-feature queries over one publication share: each type's
/// inherited members and the features it declares, in source order, found
/// once. A memo serves one publication and one thread; it is only a cache,
/// so dropping it changes no answer.
class EffectiveFeatureMemo {
 public:
  EffectiveFeatureMemo();
  ~EffectiveFeatureMemo();
  EffectiveFeatureMemo(EffectiveFeatureMemo&&) noexcept;
  EffectiveFeatureMemo& operator=(EffectiveFeatureMemo&&) noexcept;
  struct State;
  [[nodiscard]] State& state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};
/// The ordinals of `publication_effective_features`, in its order, with
/// what the element's types have in common with other elements' kept in
/// `memo`; empty for an incomplete publication or an ordinal naming no
/// element.
[[nodiscard]] std::vector<std::uint32_t> publication_effective_feature_ordinals(const SemanticPublication& publication,
                                                                               std::uint32_t ordinal,
                                                                               EffectiveFeatureMemo& memo);
/// The element's effective types, ascending, without those another of them
/// specializes: found once per set of effective types and kept in `memo`
/// (many elements share their types, and which type specializes which is
/// a walk of the type graph).
[[nodiscard]] std::vector<lower::ElementIdx> publication_most_specific_types(const SemanticPublication& publication,
                                                                            lower::ElementIdx element,
                                                                            EffectiveFeatureMemo& memo);

/// How the reference at a cursor resolved.
enum class ReferenceState : std::uint8_t {
  None = 0,  ///< no reference there
  Resolved = 1,
  Ambiguous = 2,
  Unresolved = 3,
  Unsupported = 4,  ///< a form resolution does not handle
  NotConverged = 5,
};
struct ReferenceDetails {
  /// False: the URI names no document of the publication (nothing else set
  /// but the flags).
  bool document_found = false;
  /// The innermost element whose declaration holds the cursor.
  std::optional<index::ElementSummary> element;
  ReferenceState state = ReferenceState::None;
  /// Resolved: the target; Ambiguous: the candidates that can be placed, in
  /// candidate order.
  std::vector<index::ElementSummary> targets;
  /// The reference's role ("featureTyping"); none without a reference.
  std::optional<std::string> role;
  std::uint8_t completeness_flags = 0;
};
/// What the model knows at a cursor: the element there and the authored
/// reference whose range holds it (ends included). Answers on an incomplete
/// publication too, with its flags.
[[nodiscard]] ReferenceDetails publication_reference_details_at(const SemanticPublication& publication,
                                                                std::string_view uri, std::uint32_t line,
                                                                std::uint32_t character);

/// The summary of an element: its declared name, the range of its name (of
/// its declaration when unnamed), its owner's ordinal; none when it is
/// unranked or cannot be placed.
[[nodiscard]] std::optional<index::ElementSummary> publication_element_summary(const SemanticPublication& publication,
                                                                               lower::ElementIdx element);

/// A qualified name that is safe to write at a scope, or why there is none.
struct UnambiguousName {
  enum class Kind : std::uint8_t { Text, None, Error };
  Kind kind = Kind::None;
  std::string text;
  /// Error: the failing lookup's code (an index outside its table or an
  /// owner chain longer than the element count: `InvalidStorage`).
  std::uint32_t error_code = 0;
  friend bool operator==(const UnambiguousName&, const UnambiguousName&) = default;
};
/// The element's qualified name, when written at `scope` (none: the top
/// level of a document) each of its segments leads to exactly the element
/// it stands for: the first resolves from the scope to the top-level owner
/// alone, every further one names exactly one member of the one before.
/// None for a top-level element, a path through a non-public member or an
/// unnamed owner.
[[nodiscard]] UnambiguousName unambiguous_qualified_name(const SemanticPublication& publication,
                                                         std::optional<lower::ElementIdx> scope,
                                                         lower::ElementIdx element);

/// The facade's names. The targets at a position (empty for every answer
/// but Found and Several).
[[nodiscard]] std::vector<LocatedElement> publication_reference_target_at(const SemanticPublication& publication,
                                                                          std::string_view uri, std::uint32_t line,
                                                                          std::uint32_t character);
/// The references of an element; none when the lookup fails.
[[nodiscard]] std::optional<std::vector<ElementLocation>> publication_element_references(
    const SemanticPublication& publication, std::uint32_t ordinal, bool include_declaration);
/// The rename plan when it succeeds.
[[nodiscard]] std::optional<RenamePlan> publication_rename_plan(const SemanticPublication& publication,
                                                                std::string_view uri, std::uint32_t line,
                                                                std::uint32_t character,
                                                                std::optional<std::string_view> new_name);

}  // namespace velmar::sysml_resolution::publication
