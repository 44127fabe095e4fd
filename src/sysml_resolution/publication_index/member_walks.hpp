#pragma once

// Member walks: which members a type has, its own that it passes on and
// those it inherits along its direct supertypes, with duplicates removed
// and redefined members dropped. Every walk reads the publication only and
// runs on an explicit stack, so a deep specialization chain needs no deep
// call stack.

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::index {

/// The finished inherited-member lists of the types walked so far. A memo
/// may live for one walk or be shared by many (the check stage shares one):
/// it only keeps lists that do not depend on where a walk started, that is
/// those of types that reach no specialization cycle.
struct MemberWalkMemo {
  std::unordered_map<ElementIdx, std::vector<ElementIdx>> finished;
  /// How many types the walks have expanded (read by tests and benches).
  std::uint64_t expansions = 0;
  /// How many members the walks have returned, summed over the walks.
  std::uint64_t listed = 0;
  /// Scratch of the walks: one byte per element, zero between steps.
  std::vector<std::uint8_t> marks;
  /// What each member's supertype closure redefines, read once per member:
  /// per element one more than the offset in `closure_redefined` where its
  /// count and then its targets lie (zero until the member is first read).
  /// The walks of a view or a check meet the same library features in
  /// every type, and their closure rows are many times longer than the few
  /// redefinitions in them.
  std::vector<std::uint32_t> closure_redefined_at;
  std::vector<ElementIdx> closure_redefined;
};

/// The element's owned members in declaration order, without the element
/// itself and without those whose membership code is not 1 (those are never
/// passed on). An element beyond the tables has none.
[[nodiscard]] std::vector<ElementIdx> inheritable_owned_members(const PublicationIndex& publication,
                                                                ElementIdx element);

/// The members `element` inherits: for each direct supertype in stored
/// order, its non-private inheritable owned members and then what it
/// inherits itself; a supertype on the current path contributes nothing.
/// The list keeps the first occurrence of each member and drops a member
/// that another inherited member or an owned member of `element` redefines,
/// or that redefines what an owned member redefines. Within one call each
/// type is expanded at most once, on a specialization cycle too.
[[nodiscard]] std::vector<ElementIdx> inherited_members_walk(const PublicationIndex& publication, ElementIdx element,
                                                             MemberWalkMemo& memo);
/// The list `inherited_members_walk` gives for `element`, read from the memo
/// or walked and kept there (a later walk through `element` reads it); null
/// when the list depends on where a walk starts (the element reaches a
/// specialization cycle), which a caller then walks itself.
[[nodiscard]] const std::vector<ElementIdx>* kept_inherited_members(const PublicationIndex& publication,
                                                                    ElementIdx element, MemberWalkMemo& memo);
/// `inherited_members_walk` with a fresh memo.
[[nodiscard]] std::vector<ElementIdx> inherited_members(const PublicationIndex& publication, ElementIdx element);
/// The inheritable owned members of the element followed by its inherited
/// members.
[[nodiscard]] std::vector<ElementIdx> element_members(const PublicationIndex& publication, ElementIdx element);
[[nodiscard]] std::vector<ElementIdx> element_members(const PublicationIndex& publication, ElementIdx element,
                                                      MemberWalkMemo& memo);
/// The usages among `element_members`, in the same order (KerML features
/// are not usages here).
[[nodiscard]] std::vector<ElementIdx> member_usages(const PublicationIndex& publication, ElementIdx element);
[[nodiscard]] std::vector<ElementIdx> member_usages(const PublicationIndex& publication, ElementIdx element,
                                                    MemberWalkMemo& memo);
/// Adds to `targets` every element `member` redefines: the resolved targets
/// of its written redefinitions and the targets of its implied ones.
void redefined_targets_of_member(const PublicationIndex& publication, ElementIdx member,
                                 std::set<ElementIdx>& targets);

}  // namespace velmar::sysml_resolution::index
