#pragma once

// The inherited-member table: for every type the members it inherits from
// its supertypes, by name. Of several inherited members of one name, one
// declared in a more general type is hidden by one declared in a more
// specific type on the way; members of supertypes that specialize one
// another both ways (a cycle) hide each other. Types that inherit exactly
// the same way share one entry set under their representative.
//
// The table is computed over the components of the closure from the most
// general down: each component's set of most specific declaring components
// per name is merged from those of the components it reaches directly, so
// the work follows the size of the table, not the length of supertype
// chains.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "lower/model.hpp"
#include "resolve/closures.hpp"
#include "resolve/own_members.hpp"
#include "resolve/scope_members.hpp"

namespace velmar::sysml_resolution::resolve {

/// The walk of `build_inherited_member_table` over a frozen library's
/// components (opaque).
struct InheritanceFrontiers;

/// A feature that redefines a member of a supertype of its owner under
/// another name (`length1 :>> length`): the redefined member is no longer
/// inherited by the owner, nor by the types that inherit the feature.
struct RenamedRedefinition {
  ElementIdx member = 0;
  ElementIdx owner = 0;
  ElementIdx feature = 0;
  /// The feature's name, under which its owner's specializations inherit it.
  NameId name = 0;
  friend constexpr auto operator<=>(const RenamedRedefinition&, const RenamedRedefinition&) = default;
};

/// Per element its representative, kept so that copies of a table (the
/// snapshots of an iteration, a cache's own copy) hold one list between
/// them: a copy shares the list, and a change gives the changed table a
/// list of its own first. Only the entries up to the last element with a
/// representative are held: the elements after it (most later elements
/// of a table that walks a few of them) read as none.
///
/// A table over a frozen layer reads the layer's entries where they are:
/// its first `base_count()` elements read the shared list of the layer's
/// table (`over_base`), and it holds only the entries of the elements after
/// them, from `base_count()` on. Without a base, `base_count()` is zero and
/// the list holds every entry itself.
class RepresentativeList {
 public:
  using value_type = std::optional<ElementIdx>;
  using Vector = std::vector<value_type>;
  using iterator = Vector::iterator;
  using const_iterator = Vector::const_iterator;
  using size_type = std::size_t;

  RepresentativeList() = default;
  /// Every element's entry.
  RepresentativeList(Vector list)  // NOLINT(google-explicit-constructor): a table is filled from a vector
      : RepresentativeList(std::move(list), 0) {}
  /// The entries of the first `held.size()` elements of `n` (at least
  /// that many), the others none.
  RepresentativeList(Vector held, std::size_t n) : size_(std::max(n, held.size())) {
    while (!held.empty() && !held.back()) held.pop_back();
    if (!held.empty()) held_.writable() = std::move(held);
  }
  RepresentativeList(std::initializer_list<value_type> list) : RepresentativeList(Vector(list)) {}
  RepresentativeList& operator=(std::initializer_list<value_type> list) {
    *this = RepresentativeList(list);
    return *this;
  }

  /// The list of `n` elements (at least `first` and those `later` holds)
  /// whose first `first` read the entries of `base`, a list of `first`
  /// elements, in place, and whose later ones read `later` (the entry of
  /// element `first + i` at `i`). A layered `base` lends its own base: only
  /// its later entries are copied, before those of `later`.
  [[nodiscard]] static RepresentativeList over_base(const RepresentativeList& base, std::size_t first, Vector later,
                                                  std::size_t n) {
    RepresentativeList list;
    if (first == 0) {
      list = RepresentativeList(std::move(later), n);
      return list;
    }
    if (base.base_count_ != 0 && base.base_count_ <= first) {
      Vector own(base.held_.begin(), base.held_.end());
      own.resize(first - base.base_count_);
      own.insert(own.end(), later.begin(), later.end());
      list.base_ = base.base_;
      list.base_count_ = base.base_count_;
      later = std::move(own);
    } else if (base.base_count_ != 0) {
      Vector leading = base.to_vector();
      leading.resize(first);
      list.base_.writable() = std::move(leading);
      list.base_count_ = first;
    } else {
      list.base_ = base.held_;
      list.base_count_ = first;
    }
    if (!later.empty()) list.held_.writable() = std::move(later);
    list.size_ = std::max(n, list.base_count_ + list.held_.size());
    return list;
  }

  /// The number of elements.
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] const value_type& operator[](std::size_t e) const noexcept {
    if (e < base_count_) return e < base_.size() ? base_[e] : none();
    const std::size_t k = e - base_count_;
    return k < held_.size() ? held_[k] : none();
  }
  /// The elements whose entries are a shared base's (none without one).
  [[nodiscard]] std::size_t base_count() const noexcept { return base_count_; }
  [[nodiscard]] bool layered() const noexcept { return base_count_ != 0; }
  /// The entries held, from element `base_count()` on: every later one is
  /// none.
  [[nodiscard]] std::span<const value_type> held() const noexcept { return held_.get(); }
  /// The entries of the elements from `first` on, as far as they are held
  /// in one run: empty when none are, or when `first` lies within a base.
  [[nodiscard]] std::span<const value_type> held_from(std::size_t first) const noexcept {
    if (first < base_count_) return {};
    const std::span<const value_type> own = held_.get();
    const std::size_t k = first - base_count_;
    return k < own.size() ? own.subspan(k) : std::span<const value_type>();
  }
  /// Every element's entry, in a vector of its own.
  [[nodiscard]] Vector to_vector() const {
    Vector out;
    out.reserve(size_);
    if (base_count_ != 0) {
      const std::size_t from_base = std::min(base_.size(), base_count_);
      out.assign(base_.begin(), base_.begin() + static_cast<std::ptrdiff_t>(from_base));
      out.resize(base_count_);
    }
    out.insert(out.end(), held_.begin(), held_.end());
    out.resize(size_);
    return out;
  }
  /// Each entry as a list without a base holds them, in element order: the
  /// base's, then (when later ones are held) none up to the first later
  /// element, then the later ones.
  template <class Visit>
  void visit_held(Visit visit) const {
    if (base_count_ != 0) {
      const std::size_t from_base = std::min(base_.size(), base_count_);
      for (std::size_t e = 0; e < from_base; ++e) visit(base_[e]);
      if (!held_.empty()) {
        for (std::size_t e = from_base; e < base_count_; ++e) visit(none());
      }
    }
    for (const value_type& r : held_.get()) visit(r);
  }
  /// Over the entries held (from element `base_count()` on).
  [[nodiscard]] const_iterator begin() const noexcept { return held_.begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return held_.end(); }
  [[nodiscard]] iterator begin() { return edit().begin(); }
  [[nodiscard]] iterator end() { return edit().end(); }
  /// The list of the shared base's elements alone, their entries shared:
  /// what a holder keeps of a layered list to tell it from another without
  /// reading the base's entries.
  [[nodiscard]] RepresentativeList leading() const {
    RepresentativeList list;
    list.base_ = base_;
    list.base_count_ = base_count_;
    list.size_ = base_count_;
    return list;
  }
  /// Whether the two lists read one shared base for the same elements.
  [[nodiscard]] bool shares_base(const RepresentativeList& other) const noexcept {
    return base_count_ != 0 && base_count_ == other.base_count_ && base_.shares(other.base_);
  }
  /// Whether the two lists are one (shared), not only equal.
  [[nodiscard]] bool shares(const RepresentativeList& other) const noexcept {
    return base_count_ == other.base_count_ && (base_count_ == 0 || base_.shares(other.base_)) &&
           held_.shares(other.held_);
  }

  /// Every entry, held from the first element on (a base's copied), to
  /// change in place (the table's own); what is written past the element
  /// count is not read.
  [[nodiscard]] Vector& edit() {
    if (base_count_ != 0) flatten();
    return held_.writable();
  }
  /// The entries held (from element `base_count()` on), the list left
  /// without elements: their room when no other table shares it, else a
  /// copy.
  [[nodiscard]] Vector release() {
    size_ = 0;
    base_.clear();
    base_count_ = 0;
    return held_.take();
  }
  /// `n` elements, each with `value`.
  void assign(std::size_t n, value_type value) {
    base_.clear();
    base_count_ = 0;
    if (value) {
      held_.writable().assign(n, value);
    } else {
      held_.clear();
    }
    size_ = n;
  }
  /// `n` elements: the first ones keep their entries, the others none.
  void resize(std::size_t n) {
    if (n < base_count_) flatten();
    if (base_count_ + held_.size() > n) held_.writable().resize(n - base_count_);
    size_ = n;
  }

  friend bool operator==(const RepresentativeList& a, const RepresentativeList& b) noexcept {
    if (a.size_ != b.size_) return false;
    if (a.shares(b)) return true;
    if (a.base_count_ != b.base_count_ || (a.base_count_ != 0 && !a.base_.shares(b.base_))) {
      const std::size_t extent = std::max(a.extent(), b.extent());
      for (std::size_t e = 0; e < extent; ++e) {
        if (a[e] != b[e]) return false;
      }
      return true;
    }
    const auto x = a.held();
    const auto y = b.held();
    const std::size_t common = std::min(x.size(), y.size());
    for (std::size_t e = 0; e < common; ++e) {
      if (x[e] != y[e]) return false;
    }
    for (std::size_t e = common; e < x.size(); ++e) {
      if (x[e]) return false;
    }
    for (std::size_t e = common; e < y.size(); ++e) {
      if (y[e]) return false;
    }
    return true;
  }
  /// The bytes the list holds (its room, counted once per holder).
  friend std::size_t vector_bytes(const RepresentativeList& list) noexcept {
    return (list.held_.get().capacity() + list.base_.get().capacity()) * sizeof(value_type);
  }

 private:
  static const value_type& none() noexcept {
    static const value_type nothing;
    return nothing;
  }
  // The elements past which every entry is none.
  [[nodiscard]] std::size_t extent() const noexcept {
    return held_.empty() ? std::min(base_.size(), base_count_) : base_count_ + held_.size();
  }
  // The base's entries copied in: the list holds every entry itself.
  void flatten() {
    Vector all(base_.begin(), base_.begin() + static_cast<std::ptrdiff_t>(std::min(base_.size(), base_count_)));
    if (!held_.empty()) {
      all.resize(base_count_);
      all.insert(all.end(), held_.begin(), held_.end());
    }
    base_.clear();
    base_count_ = 0;
    if (all.empty()) {
      held_.clear();
    } else {
      held_.writable() = std::move(all);
    }
  }
  /// The shared entries of the first `base_count_` elements (those past its
  /// end none), and the list's own after them.
  SharedRows<value_type> base_;
  std::size_t base_count_ = 0;
  SharedRows<value_type> held_;
  std::size_t size_ = 0;
};

/// Where the rows of one representative of a table came from: a number
/// that no other rows ever had (`fresh_row_origins`). Tables that hand
/// rows on unchanged (an update's standing classes, the rows a walk of the
/// same inputs made, a table copied) hand their origin on with them, so
/// two tables whose rows of a representative have one origin hold the
/// same entries for it, whatever builds made them.
struct RowOrigin {
  ElementIdx representative = 0;
  std::uint64_t origin = 0;
};

/// `count` origins no rows had before, the first of them returned (never
/// zero).
[[nodiscard]] std::uint64_t fresh_row_origins(std::size_t count) noexcept;

struct InheritanceTable {
  /// Per element its representative; none for an element without
  /// supertypes or outside the element set the table was built for.
  RepresentativeList representatives;
  /// Keyed by (representative, name).
  ScopeMemberTable members;
  /// Sorted (set by `assign_renamed`). The rows above hold what the
  /// supertypes hand down by name; a reader that asks what a scope inherits
  /// leaves out the members these redefine there (`redefined_in`), while
  /// the target of a redefinition is looked up among the rows as they are.
  std::vector<RenamedRedefinition> renamed;
  /// One bit per member that `renamed` holds.
  std::vector<std::uint64_t> renamed_members;
  /// The origins of the later representatives' rows, ascending by
  /// representative, as the tables over a frozen layer that walk or keep
  /// them note them; a representative left out has rows of no known origin.
  /// Not part of the table's value: equal tables may have come about apart.
  std::vector<RowOrigin> origins;

  /// Sets `renamed` (sorted, once) and its bits.
  void assign_renamed(std::vector<RenamedRedefinition> list);

  [[nodiscard]] std::optional<ElementIdx> representative(ElementIdx e) const noexcept {
    return e < representatives.size() ? representatives[e] : std::nullopt;
  }
  /// The members `scope` inherits under `name`.
  [[nodiscard]] std::span<const ElementIdx> lookup(ElementIdx scope, NameId name) const noexcept {
    const auto r = representative(scope);
    return r ? members.lookup(*r, name) : std::span<const ElementIdx>();
  }
  /// Whether a feature of another name that `scope` owns or inherits
  /// redefines `member`.
  [[nodiscard]] bool redefined_in(std::optional<ElementIdx> scope, ElementIdx member) const noexcept;
  /// `members` less those `redefined_in` the scope: the span itself when
  /// none is, else the rest copied into `kept`.
  [[nodiscard]] std::span<const ElementIdx> unredefined(std::optional<ElementIdx> scope,
                                                        std::span<const ElementIdx> members,
                                                        std::vector<ElementIdx>& kept) const;
  /// The origin of `representative`'s rows; zero when unknown.
  [[nodiscard]] std::uint64_t origin_of(ElementIdx representative) const noexcept;
  friend bool operator==(const InheritanceTable& a, const InheritanceTable& b) {
    return a.representatives == b.representatives && a.members == b.members && a.renamed == b.renamed &&
           a.renamed_members == b.renamed_members;
  }
};

/// The renamed redefinitions among (feature, redefined member) pairs, sorted
/// and once: those whose feature has an owner and a name, other than the
/// member's (effective names per element; a pair outside them is left out).
[[nodiscard]] std::vector<RenamedRedefinition> renamed_redefinitions(
    lower::LayeredView<lower::ElementRow> elements, EffectiveNameView names,
    std::span<const std::pair<ElementIdx, ElementIdx>> pairs);

/// The inherited members of every element (with `element_set`, only of the
/// elements it marks) from the own members of their supertypes.
/// `InvalidStorage` for an inherited member outside the element table,
/// `Capacity` when a count passes 32 bits.
[[nodiscard]] Indexed<InheritanceTable> build_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                                     const ScopeMemberTable& own_members,
                                                                     const SupertypeClosure& closure,
                                                                     const std::vector<std::uint8_t>* element_set);

/// The table `build_inherited_member_table` gives for `after` (every
/// element), from `previous`, the full table of `before` over the same own
/// members: only the elements that reach, in `after`, an element whose
/// direct supertypes differ (and those that shared their entries) are
/// computed again; the others keep what they inherited. The result is equal
/// to a full build, representatives included. `InvalidStorage` when the
/// tables do not fit the element count.
[[nodiscard]] Indexed<InheritanceTable> update_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                                      const ScopeMemberTable& own_members,
                                                                      const InheritanceTable& previous,
                                                                      const SupertypeClosure& before,
                                                                      const SupertypeClosure& after);

/// The table `build_inherited_member_table` gives for `closure` (every
/// element), from `base`, the full table of the leading elements it covers
/// (`base.representatives.size()` of them) over the same own members: none
/// of those reaches a later element, so only the later elements are
/// computed. `InvalidStorage` when a leading element reaches a later one.
[[nodiscard]] Indexed<InheritanceTable> extend_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                                      const ScopeMemberTable& own_members,
                                                                      const InheritanceTable& base,
                                                                      const SupertypeClosure& closure);

/// The table of every element over a frozen library: the library's rows
/// are `base` (the full table of its leading elements, shared), the later
/// elements' rows (with `element_set`, only of the later elements it marks)
/// are computed over `closure` and layered over the base's. Lookups give
/// what a full build gives; a later element never shares a library
/// element's representative. `InvalidStorage` when the tables do not fit.
/// With `frontiers` (those of the library's elements along the base's
/// closure), the library's share of the walk is read, not made again.
[[nodiscard]] Indexed<InheritanceTable> layer_inherited_member_table(lower::LayeredView<lower::ElementRow> elements,
                                                                     const ScopeMemberTable& own_members,
                                                                     const std::shared_ptr<const InheritanceTable>& base,
                                                                     const SupertypeClosure& closure,
                                                                     const std::vector<std::uint8_t>* element_set,
                                                                     const InheritanceFrontiers* frontiers = nullptr);

/// The table `layer_inherited_member_table` gives for `after` and
/// `element_set`, representatives included, from `previous`: a table made
/// by one of these over the same base and frontiers, for the closure
/// `before` and the later elements `previous_set` marks (null: every one).
/// `changed` marks the elements whose supertypes differ between the two
/// closures, or reach one that does (`closure_changes`), and, when the own
/// members differ from those of `previous`, every element reaching a scope
/// whose own members differ. An element that `previous_set` marks and
/// `changed` does not inherits what it inherited; it lends those rows to
/// every element inheriting the same way, and only the other ways are
/// walked.
[[nodiscard]] Indexed<InheritanceTable> update_layered_inherited_member_table(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const std::shared_ptr<const InheritanceTable>& base, const SupertypeClosure& after,
    const std::vector<std::uint8_t>* element_set, const InheritanceFrontiers* frontiers,
    const InheritanceTable& previous, const std::vector<std::uint8_t>* previous_set,
    const std::vector<std::uint8_t>& changed);

/// The same, its representatives written into the room of `spent`: a
/// table no longer read (`previous` itself, or an older one) that was made
/// over the same base by one of these, so the library's share of them is
/// not copied again. `spent` is left without representatives; one over
/// another base or element count lends nothing.
[[nodiscard]] Indexed<InheritanceTable> update_layered_inherited_member_table(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const std::shared_ptr<const InheritanceTable>& base, const SupertypeClosure& after,
    const std::vector<std::uint8_t>* element_set, const InheritanceFrontiers* frontiers,
    const InheritanceTable& previous, const std::vector<std::uint8_t>* previous_set,
    const std::vector<std::uint8_t>& changed, InheritanceTable&& spent);

/// The flat table `build_inherited_member_table` gives for `closure` (every
/// element), representatives included, from `previous`: a table that
/// `layer_inherited_member_table` or `update_layered_inherited_member_table`
/// made over `empty_base` (a table without rows) for the same closure and
/// own members and the elements `previous_set` marks (null: every one).
/// Every class of elements that inherit the same way and hold an element
/// `previous_set` marks keeps those rows; only the other classes are
/// walked. `InvalidStorage` when `empty_base` has rows; a `previous` over
/// another base gives a full build.
[[nodiscard]] Indexed<InheritanceTable> complete_inherited_member_table(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const std::shared_ptr<const InheritanceTable>& empty_base, const SupertypeClosure& closure,
    const InheritanceTable& previous, const std::vector<std::uint8_t>* previous_set);

/// The flat table `build_inherited_member_table` gives for `closure` (every
/// element), representatives included, from `previous`: a flat table of
/// every element over another closure or other own members (a previous
/// run's). `changed` marks every element whose rows may differ: those
/// `closure_changes` gives, and what reaches a scope whose own members
/// differ. Every class of elements that inherit the same way and hold an
/// element `changed` does not mark keeps those rows; only the other classes
/// are walked. `InvalidStorage` when `previous` is not flat.
[[nodiscard]] Indexed<InheritanceTable> update_flat_inherited_member_table(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const SupertypeClosure& closure, const InheritanceTable& previous, const std::vector<std::uint8_t>& changed);

/// What every element of a closure inherits, kept as the walk makes it:
/// per component the names it declares and the most specific declaring
/// components below it. Of a frozen library, for the builds on it.
[[nodiscard]] Indexed<std::shared_ptr<const InheritanceFrontiers>> build_inheritance_frontiers(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const SupertypeClosure& closure);
/// The same for a closure that extends another (a frozen library's) whose
/// frontiers `frozen` are: its components keep those rows as they are, and
/// only the later components are walked. `InvalidStorage` when `frozen`
/// holds more components than the closure.
[[nodiscard]] Indexed<std::shared_ptr<const InheritanceFrontiers>> extend_inheritance_frontiers(
    lower::LayeredView<lower::ElementRow> elements, const ScopeMemberTable& own_members,
    const SupertypeClosure& closure, const InheritanceFrontiers& frozen);

}  // namespace velmar::sysml_resolution::resolve
