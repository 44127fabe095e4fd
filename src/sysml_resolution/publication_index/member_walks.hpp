#pragma once

// Member walks: which members a type has, its own that it passes on and
// those it inherits along its direct supertypes, with duplicates removed
// and redefined members dropped. Every walk reads the publication only and
// runs on an explicit stack, so a deep specialization chain needs no deep
// call stack.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::index {

/// A value per element for the elements a walk meets, zero for every other:
/// sized to the entries held, not to the model (a walk of a keystroke's
/// document meets a few hundred of the library's and the layer's elements,
/// and a table of every element would be filled once per memo). `clear`
/// forgets every entry at once: each slot keeps the number of the round
/// that wrote it, and a slot of an earlier round counts as free.
class ElementSlots {
 public:
  /// The value held for `element`, zero when none is.
  [[nodiscard]] std::uint32_t get(ElementIdx element) const noexcept {
    if (count_ == 0) return 0;
    for (std::size_t i = home(element);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.round != round_) return 0;
      if (slot.element == element) return slot.value;
    }
  }
  /// Holds `value` for `element` (zero holds nothing more than an absent entry).
  void set(ElementIdx element, std::uint32_t value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t i = home(element);; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.round != round_) {
        slot = Slot{element, value, round_};
        ++count_;
        return;
      }
      if (slot.element == element) {
        slot.value = value;
        return;
      }
    }
  }
  /// Forgets every entry; the room is kept.
  void clear() noexcept {
    count_ = 0;
    if (++round_ == 0) {
      for (Slot& slot : slots_) slot.round = 0;
      round_ = 1;
    }
  }
  [[nodiscard]] std::size_t size() const noexcept { return count_; }

 private:
  struct Slot {
    ElementIdx element = 0;
    std::uint32_t value = 0;
    std::uint32_t round = 0;
  };
  [[nodiscard]] std::size_t home(ElementIdx element) const noexcept {
    // Fibonacci hashing: neighbouring elements land apart.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(element) * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const std::uint32_t round = round_;
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    round_ = 1;
    count_ = 0;
    for (const Slot& slot : old) {
      if (slot.round == round) set(slot.element, slot.value);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
  std::uint32_t round_ = 1;
};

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
  /// Scratch of the walks: marks of the elements a step meets, cleared
  /// between steps.
  ElementSlots marks;
  /// What each member's supertype closure redefines, read once per member:
  /// per member one more than the offset in `closure_redefined` where its
  /// count and then its targets lie (none until the member is first read).
  /// The walks of a view or a check meet the same library features in
  /// every type, and their closure rows are many times longer than the few
  /// redefinitions in them.
  ElementSlots closure_redefined_at;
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
