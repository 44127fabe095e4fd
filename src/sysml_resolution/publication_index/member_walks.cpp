#include "publication_index/member_walks.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "lower/type_queries.hpp"

namespace velmar::sysml_resolution::index {
namespace {

bool walk_on_cycle(const TypeIndex& types, ElementIdx element) noexcept {
  return element < types.on_cycle.size() && types.on_cycle[element] != 0;
}

std::span<const ElementIdx> walk_supertypes(const TypeIndex& types, ElementIdx element) noexcept {
  return types.direct_supertypes.row(element);
}

const ElementFlags* walk_flags(const PublicationIndex& publication, ElementIdx element) noexcept {
  return element < publication.element_flags.size() ? &publication.element_flags[element] : nullptr;
}

// Keeps the first occurrence of each member, in order. `marks` is the
// walk's scratch, cleared before and after.
void keep_first_occurrences(std::vector<ElementIdx>& members, ElementSlots& marks) {
  marks.clear();
  std::erase_if(members, [&](ElementIdx member) {
    if (marks.get(member) != 0) return true;
    marks.set(member, 1);
    return false;
  });
  marks.clear();
}

// Calls `visit` with every element `member` redefines: the resolved
// targets of its written redefinitions, then the targets of its implied
// ones.
template <typename Visit>
void visit_redefined_targets(const PublicationIndex& publication, ElementIdx member, Visit&& visit) {
  const auto& references = publication.model.tables.references;
  for (const std::uint32_t r : index_range_row(publication.elements->references_by_element, member)) {
    if (r >= references.size()) {
      throw InternalError("redefined_targets_of_member: a reference row names no reference");
    }
    if (references[r].kind != lower::ReferenceKind::Redefinition) continue;
    if (const auto target = publication.resolution->target_of(r)) visit(*target);
  }
  const auto& implied = publication.resolution->implied_relationships;
  const resolve::ImpliedRelationship from{lower::ReferenceKind::Redefinition, member, 0};
  const resolve::ImpliedRelationship to{lower::ReferenceKind::Redefinition, member,
                                        std::numeric_limits<ElementIdx>::max()};
  const auto first = std::lower_bound(implied.begin(), implied.end(), from);
  const auto last = std::upper_bound(first, implied.end(), to);
  for (auto it = first; it != last; ++it) visit(it->target);
}

// The targets of the redefinition entries of `member`'s supertype closure,
// in closure order: kept in the memo for a member of the tables, listed
// into `scratch` for one beyond them. The span holds until the memo's next
// new member.
std::span<const ElementIdx> closure_redefined_targets(const PublicationIndex& publication, ElementIdx member,
                                                      MemberWalkMemo& memo, std::vector<ElementIdx>& scratch) {
  const auto& closure = publication.type_index->supertype_closure;
  const auto gather = [&](std::vector<ElementIdx>& out) {
    for (const TypeEdge& edge : closure.row(member)) {
      if ((edge.flags & specialization_flags::kRedefinition) != 0) out.push_back(edge.target);
    }
  };
  const std::size_t elements = publication.model.tables.elements.size();
  if (member >= elements) {
    scratch.clear();
    gather(scratch);
    return scratch;
  }
  std::vector<ElementIdx>& flat = memo.closure_redefined;
  std::uint32_t at = memo.closure_redefined_at.get(member);
  if (at == 0) {
    const std::size_t start = flat.size();
    if (start >= std::numeric_limits<std::uint32_t>::max()) {
      throw InternalError("member walks: the closures' redefinitions pass 32 bits");
    }
    flat.push_back(0);
    gather(flat);
    flat[start] = static_cast<ElementIdx>(flat.size() - start - 1);
    at = static_cast<std::uint32_t>(start + 1);
    memo.closure_redefined_at.set(member, at);
  }
  const std::size_t start = at - 1;
  return {flat.data() + start + 1, flat[start]};
}

// Calls `visit` with each inheritable owned member of `element` (see
// `inheritable_owned_members`), in declaration order.
template <typename Visit>
void visit_inheritable_owned_members(const PublicationIndex& publication, ElementIdx element, Visit&& visit) {
  for (const std::uint32_t member : index_range_row(publication.elements->children_by_owner, element)) {
    if (member == element) continue;
    const ElementFlags* flags = walk_flags(publication, member);
    if (flags != nullptr && flags->membership_code == 1) visit(member, *flags);
  }
}

// What redefined members are dropped for: marked in `marks` (the walk's
// scratch, cleared before and after; a bit per reason).
class RedefinedTargets {
 public:
  static constexpr std::uint8_t kByOwned = 2;
  static constexpr std::uint8_t kByInherited = 4;

  explicit RedefinedTargets(ElementSlots& marks) : marks_(marks) { marks_.clear(); }
  RedefinedTargets(const RedefinedTargets&) = delete;
  RedefinedTargets& operator=(const RedefinedTargets&) = delete;
  ~RedefinedTargets() { marks_.clear(); }

  void add(ElementIdx target, std::uint8_t reason) {
    const std::uint32_t was = marks_.get(target);
    if (was == 0) set_.push_back(target);
    marks_.set(target, was | reason);
  }
  [[nodiscard]] bool has(ElementIdx target, std::uint8_t reasons) const {
    return (marks_.get(target) & reasons) != 0;
  }
  [[nodiscard]] bool any(std::uint8_t reason) const {
    return std::any_of(set_.begin(), set_.end(), [&](ElementIdx e) { return (marks_.get(e) & reason) != 0; });
  }

 private:
  ElementSlots& marks_;
  std::vector<ElementIdx> set_;
};

// Drops the inherited members that are redefined: by another inherited
// member, by an owned member of the walked type, or alongside one (both
// redefine the same feature). The memo's marks are one byte per element,
// all zero before and after.
void drop_redefined_members(const PublicationIndex& publication, ElementIdx element,
                            std::vector<ElementIdx>& inherited, MemberWalkMemo& memo) {
  RedefinedTargets targets(memo.marks);
  visit_inheritable_owned_members(publication, element, [&](ElementIdx member, const ElementFlags&) {
    visit_redefined_targets(publication, member,
                            [&](ElementIdx target) { targets.add(target, RedefinedTargets::kByOwned); });
  });
  std::vector<ElementIdx> scratch;
  for (const ElementIdx member : inherited) {
    for (const ElementIdx target : closure_redefined_targets(publication, member, memo, scratch)) {
      targets.add(target, RedefinedTargets::kByInherited);
    }
  }
  const bool by_owned = targets.any(RedefinedTargets::kByOwned);
  if (!by_owned && !targets.any(RedefinedTargets::kByInherited)) return;
  std::erase_if(inherited, [&](ElementIdx member) {
    if (targets.has(member, RedefinedTargets::kByOwned | RedefinedTargets::kByInherited)) return true;
    if (!by_owned) return false;
    const auto redefined = closure_redefined_targets(publication, member, memo, scratch);
    return std::any_of(redefined.begin(), redefined.end(),
                       [&](ElementIdx target) { return targets.has(target, RedefinedTargets::kByOwned); });
  });
}

// One type being expanded: the next direct supertype to visit and the
// members gathered so far. `path_dependent` is set once the list rests on
// a type of a specialization cycle, whose list depends on where the walk
// entered the cycle; such a list is kept for the current walk only.
struct MemberWalkFrame {
  ElementIdx element = 0;
  std::size_t next = 0;
  std::vector<ElementIdx> members;
  bool path_dependent = false;
};

}  // namespace

std::vector<ElementIdx> inheritable_owned_members(const PublicationIndex& publication, ElementIdx element) {
  std::vector<ElementIdx> out;
  visit_inheritable_owned_members(publication, element, [&](ElementIdx member, const ElementFlags&) {
    out.push_back(member);
  });
  return out;
}

void redefined_targets_of_member(const PublicationIndex& publication, ElementIdx member,
                                 std::set<ElementIdx>& targets) {
  visit_redefined_targets(publication, member, [&](ElementIdx target) { targets.insert(target); });
}

namespace {

// The walk of `inherited_members_walk`; `top_dependent` is set when the list
// depends on where the walk started (it rests on a specialization cycle),
// and so may not be kept.
std::vector<ElementIdx> walk_inherited_members(const PublicationIndex& publication, ElementIdx element,
                                               MemberWalkMemo& memo, bool& top_dependent) {
  const TypeIndex& types = publication.type_index;
  // Lists of this walk that may not be shared: those of cycle types and of
  // the types that reach one.
  std::map<ElementIdx, std::vector<ElementIdx>> this_walk;
  // The types being expanded are the stack's frames: a path is as short as
  // a specialization chain is deep, so it is searched rather than indexed.
  std::vector<MemberWalkFrame> stack;
  const auto on_path = [&stack](ElementIdx e) {
    return std::any_of(stack.begin(), stack.end(), [e](const MemberWalkFrame& frame) { return frame.element == e; });
  };

  // A finished list of `e`, when one may be reused; else `e` is pushed.
  const auto enter = [&](ElementIdx e, bool& path_dependent) -> const std::vector<ElementIdx>* {
    if (!walk_on_cycle(types, e)) {
      if (const auto it = memo.finished.find(e); it != memo.finished.end()) return &it->second;
    }
    if (const auto it = this_walk.find(e); it != this_walk.end()) {
      path_dependent = true;
      return &it->second;
    }
    ++memo.expansions;
    stack.push_back(MemberWalkFrame{e, 0, {}, false});
    return nullptr;
  };

  top_dependent = false;
  if (const auto* done = enter(element, top_dependent)) {
    memo.listed += done->size();
    return *done;
  }
  for (;;) {
    MemberWalkFrame& frame = stack.back();
    const auto supertypes = walk_supertypes(types, frame.element);
    if (frame.next < supertypes.size()) {
      const ElementIdx s = supertypes[frame.next++];
      if (on_path(s)) {
        frame.path_dependent = true;
        continue;
      }
      visit_inheritable_owned_members(publication, s, [&frame](ElementIdx member, const ElementFlags& flags) {
        if (flags.visibility != 1) frame.members.push_back(member);
      });
      bool dependent = walk_on_cycle(types, s);
      if (const auto* done = enter(s, dependent)) {
        // `enter` did not push, so `frame` still refers to the top.
        frame.members.insert(frame.members.end(), done->begin(), done->end());
        frame.path_dependent = frame.path_dependent || dependent;
      }
      continue;
    }

    MemberWalkFrame finished = std::move(frame);
    stack.pop_back();
    keep_first_occurrences(finished.members, memo.marks);
    drop_redefined_members(publication, finished.element, finished.members, memo);
    const bool cycle = walk_on_cycle(types, finished.element);
    const bool dependent = finished.path_dependent || cycle;
    if (stack.empty()) {
      memo.listed += finished.members.size();
      top_dependent = dependent;
      return std::move(finished.members);
    }
    MemberWalkFrame& parent = stack.back();
    parent.members.insert(parent.members.end(), finished.members.begin(), finished.members.end());
    parent.path_dependent = parent.path_dependent || dependent;
    if (dependent) {
      this_walk.insert_or_assign(finished.element, std::move(finished.members));
    } else {
      memo.finished.insert_or_assign(finished.element, std::move(finished.members));
    }
  }
}

}  // namespace

std::vector<ElementIdx> inherited_members_walk(const PublicationIndex& publication, ElementIdx element,
                                               MemberWalkMemo& memo) {
  bool dependent = false;
  return walk_inherited_members(publication, element, memo, dependent);
}

const std::vector<ElementIdx>* kept_inherited_members(const PublicationIndex& publication, ElementIdx element,
                                                      MemberWalkMemo& memo) {
  if (walk_on_cycle(publication.type_index, element)) return nullptr;
  if (const auto it = memo.finished.find(element); it != memo.finished.end()) return &it->second;
  bool dependent = false;
  std::vector<ElementIdx> members = walk_inherited_members(publication, element, memo, dependent);
  if (dependent) return nullptr;
  return &memo.finished.insert_or_assign(element, std::move(members)).first->second;
}

std::vector<ElementIdx> inherited_members(const PublicationIndex& publication, ElementIdx element) {
  MemberWalkMemo memo;
  return inherited_members_walk(publication, element, memo);
}

std::vector<ElementIdx> element_members(const PublicationIndex& publication, ElementIdx element,
                                        MemberWalkMemo& memo) {
  std::vector<ElementIdx> out = inheritable_owned_members(publication, element);
  const std::vector<ElementIdx> inherited = inherited_members_walk(publication, element, memo);
  out.insert(out.end(), inherited.begin(), inherited.end());
  return out;
}

std::vector<ElementIdx> element_members(const PublicationIndex& publication, ElementIdx element) {
  MemberWalkMemo memo;
  return element_members(publication, element, memo);
}

std::vector<ElementIdx> member_usages(const PublicationIndex& publication, ElementIdx element, MemberWalkMemo& memo) {
  std::vector<ElementIdx> out = element_members(publication, element, memo);
  const auto& elements = publication.model.tables.elements;
  std::erase_if(out, [&](ElementIdx member) {
    return member >= elements.size() || !is_sysml_usage_kind(elements[member].kind);
  });
  return out;
}

std::vector<ElementIdx> member_usages(const PublicationIndex& publication, ElementIdx element) {
  MemberWalkMemo memo;
  return member_usages(publication, element, memo);
}

}  // namespace velmar::sysml_resolution::index
