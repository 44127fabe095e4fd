#pragma once

// Supertype closures: for every element every element it specializes,
// directly or along a chain, over a chosen set of relationship kinds, and
// the elements that reach themselves (specialization cycles).
//
// A closure is kept as its graph: the direct supertypes of every element,
// the strongly connected components in the order the search completes them
// (every component after the components it reaches) and the component
// graph. An element's full supertype list is everything its component
// reaches; it is read through `reaches` and `supertype_list` and never
// stored for every element, so a chain of n specializations costs O(n),
// not O(n^2).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/graph.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/model.hpp"
#include "resolve/outcomes.hpp"

namespace velmar::sysml_resolution::index {
struct EndFeatureBase;
struct LaterEndWalk;
}  // namespace velmar::sysml_resolution::index

namespace velmar::sysml_resolution::resolve {

class LibraryMemo;
struct ClosureInputs;

using index::Indexed;
using index::StorageError;

/// Which relationships a closure follows.
enum class ClosureKind : std::uint8_t {
  /// `specialization` only.
  Specialization = 0,
  /// `specialization` and `conjugation`.
  Conjugation = 1,
  /// typings, specializations, conjugations, all subsettings, redefinitions
  /// and metadata annotations.
  TypeRelationship = 2,
};

/// Whether a closure of the kind follows relationships of `kind`.
[[nodiscard]] bool closure_takes(ClosureKind closure, lower::ReferenceKind kind) noexcept;

/// (element, general) pairs handed to a closure besides the relationships.
using GeneralPairs = std::vector<std::pair<ElementIdx, ElementIdx>>;

/// A supertype closure as its graph. A closure that extends another (a
/// frozen library's) shares it: it holds the rows of the later elements and
/// their components only, numbered after the base's, and reads the rest
/// from the base in place. Its tables are frozen once it is made: a copy
/// shares them, and a closure updated from another shares its components.
class SupertypeClosure {
 public:
  SupertypeClosure();

  [[nodiscard]] std::uint32_t element_count() const noexcept { return count_; }
  /// The direct supertypes of `e`, ascending; empty out of range.
  [[nodiscard]] std::span<const ElementIdx> direct_supertypes(ElementIdx e) const noexcept;
  /// Whether `b` is among the supertypes of `a` (one relationship or more;
  /// `a` itself only when it lies on a cycle).
  [[nodiscard]] bool reaches(ElementIdx a, ElementIdx b) const;
  /// The supertype list of `e`, ascending, `e` itself left out.
  [[nodiscard]] std::vector<ElementIdx> supertype_list(ElementIdx e) const;
  /// Whether `e` has any supertype other than itself.
  [[nodiscard]] bool has_supertypes(ElementIdx e) const noexcept {
    if (e >= element_count()) return false;
    const std::uint32_t c = component_of(e);
    return component_members(c).size() > 1 || !component_successors(c).empty();
  }
  /// The elements that reach themselves, ascending.
  [[nodiscard]] const std::vector<ElementIdx>& cyclic() const noexcept { return search_->cyclic; }
  [[nodiscard]] bool on_cycle(ElementIdx e) const noexcept;

  /// The strongly connected components, in the order the search completes
  /// them (every component after the components it reaches).
  [[nodiscard]] std::uint32_t component_count() const noexcept { return known_components_ + own_component_count(); }
  /// The component of `e` (below `element_count()`).
  [[nodiscard]] std::uint32_t component_of(ElementIdx e) const noexcept {
    if (e < known_) return base_->component_of(e);
    return known_components_ + own_component(e - known_);
  }
  /// The members of component `c` (below `component_count()`), ascending.
  [[nodiscard]] std::span<const ElementIdx> component_members(std::uint32_t c) const noexcept {
    return c < known_components_ ? base_->component_members(c) : own_members(c - known_components_);
  }
  /// Whether component `c` has more than one member or an edge to itself.
  [[nodiscard]] bool component_cyclic(std::uint32_t c) const noexcept {
    return c < known_components_ ? base_->component_cyclic(c) : own_cyclic(c - known_components_);
  }
  /// The components a component reaches by one edge, ascending, itself left
  /// out.
  [[nodiscard]] std::span<const std::uint32_t> component_successors(std::uint32_t c) const noexcept {
    if (c < known_components_) return base_->component_successors(c);
    c -= known_components_;
    const Rows& rows = *rows_;
    if (c + 1 >= rows.successor_offsets.size()) return {};
    return std::span<const std::uint32_t>(rows.successors.data() + rows.successor_offsets[c],
                                          rows.successor_offsets[c + 1] - rows.successor_offsets[c]);
  }
  /// Whether component `from` reaches component `to` by one edge or more
  /// (itself only when cyclic). Components complete after the ones they
  /// reach, so only components numbered between the two are searched.
  [[nodiscard]] bool component_reaches(std::uint32_t from, std::uint32_t to) const;
  /// Whether this closure is the one `extend_closure(base, n, later_edges)`
  /// makes: it extends `base` over n elements with exactly these later
  /// edges (sorted and distinct). Without a base: whether it is the one
  /// `closure_from_edges(n, later_edges)` makes.
  [[nodiscard]] bool extends_with(const SupertypeClosure* base, std::uint32_t n,
                                  std::span<const std::pair<ElementIdx, ElementIdx>> later_edges) const noexcept;
  /// The same with the later edges as rows over the elements from the
  /// base's count on (numbered from 0), each row ascending and distinct.
  [[nodiscard]] bool extends_with(const SupertypeClosure* base, std::uint32_t n,
                                  const index::CompressedGraph& later) const noexcept;
  /// The closure this one extends (null when it holds every element).
  [[nodiscard]] const SupertypeClosure* base() const noexcept { return base_.get(); }
  /// The direct supertype rows of the elements this closure holds itself
  /// (from the base's count on, numbered from 0).
  [[nodiscard]] const index::CompressedGraph& own_rows() const noexcept { return rows_->direct; }
  /// The bytes this closure holds itself (a shared base left out; tables
  /// shared with its copies and updates counted in full).
  [[nodiscard]] std::size_t own_bytes() const noexcept;
  /// Whether both have the same base, direct supertypes, components in the
  /// same numbering and the same component rows.
  [[nodiscard]] bool same_search(const SupertypeClosure& other) const noexcept;

  /// Same direct supertypes for every element.
  friend bool operator==(const SupertypeClosure& a, const SupertypeClosure& b) noexcept;

 private:
  friend Indexed<SupertypeClosure> closure_from_edges(std::uint32_t n,
                                                      std::vector<std::pair<ElementIdx, ElementIdx>> edges);
  friend Indexed<SupertypeClosure> extend_closure(std::shared_ptr<const SupertypeClosure> base, std::uint32_t n,
                                                  std::vector<std::pair<ElementIdx, ElementIdx>> later_edges);
  friend Indexed<SupertypeClosure> extend_closure(std::shared_ptr<const SupertypeClosure> base, std::uint32_t n,
                                                  index::CompressedGraph later);
  friend Indexed<SupertypeClosure> closure_from_graph(index::CompressedGraph direct);
  friend std::optional<SupertypeClosure> update_closure(
      const SupertypeClosure& previous, const SupertypeClosure* base, std::uint32_t n,
      std::span<const std::pair<ElementIdx, ElementIdx>> later_edges);
  friend std::optional<SupertypeClosure> update_closure(const SupertypeClosure& previous,
                                                        const SupertypeClosure* base, std::uint32_t n,
                                                        const index::CompressedGraph& later);
  friend std::optional<SupertypeClosure> update_closure(const SupertypeClosure& previous,
                                                        const SupertypeClosure* base, std::uint32_t n,
                                                        index::CompressedGraph&& later);
  // Both updates from rows: with `taken` (which is `&later`), its rows move
  // into the result when there is one.
  static std::optional<SupertypeClosure> updated(const SupertypeClosure& previous, const SupertypeClosure* base,
                                                 std::uint32_t n, const index::CompressedGraph& later,
                                                 index::CompressedGraph* taken);
  friend std::vector<std::uint8_t> closure_changes(const SupertypeClosure* before, const SupertypeClosure& after,
                                                   ElementIdx first, std::vector<std::uint8_t>&& room);
  friend bool mark_reaching_by_subtypes(const SupertypeClosure& closure, ElementIdx first,
                                        std::span<const ElementIdx> seeds, std::vector<std::uint8_t>& marks);
  friend Indexed<SupertypeClosure> build_supertype_closure(ClosureKind kind, const ClosureInputs& inputs,
                                                           bool follow_aliases);
  // The own components, numbered from 0 (after the base's), and the own
  // elements, numbered from 0 (after the base's): read from the rows, or
  // from the order itself when the closure keeps it as that.
  [[nodiscard]] std::uint32_t own_component_count() const noexcept {
    return in_order_ ? count_ - known_ : search_->components.count();
  }
  [[nodiscard]] std::uint32_t own_component(std::uint32_t local) const noexcept {
    return in_order_ ? local : search_->components.component_of[local] - known_components_;
  }
  [[nodiscard]] std::span<const ElementIdx> own_members(std::uint32_t local) const noexcept {
    return in_order_ ? std::span<const ElementIdx>(search_->components.members.data() + local, 1)
                     : search_->components.members_of(local);
  }
  [[nodiscard]] bool own_cyclic(std::uint32_t local) const noexcept {
    return !in_order_ && search_->components.cyclic[local] != 0;
  }
  [[nodiscard]] std::uint32_t own_entered_after(std::uint32_t local) const noexcept {
    return in_order_ ? local : search_->entered_after[local];
  }

  // What the search of the own elements found. An update keeps it as it
  // stands: a closure, its copies and the closures updated from it share
  // one.
  struct Search {
    // The own components (members as element indices, components numbered
    // after the base's).
    index::Components components;
    // The elements that reach themselves, the base's among them.
    std::vector<ElementIdx> cyclic;
    // Per own element, how many own components the search had completed
    // when it entered the element: an edge from it to an element of one of
    // those components changed nothing in the search.
    index::UnfilledVector<std::uint32_t> entered_after;
  };
  // The rows of the own elements and components. An update makes them
  // again: a closure and its copies share one.
  struct Rows {
    // The direct supertypes of the own elements (targets as element
    // indices).
    index::CompressedGraph direct;
    // The successor lists of the own components.
    index::UnfilledVector<std::uint32_t> successor_offsets{0};
    index::UnfilledVector<std::uint32_t> successors;
  };
  // The edges the direct rows were counted from, in the order they were
  // gathered, and what they were gathered for: the next iteration's closure
  // counts only the rows whose edges differ from these (see
  // `index::recompress_unique_graph`). Kept by closures made from gathered
  // edges only.
  struct Gathered;
  // The subtypes of every element (the direct rows reversed), kept per
  // thread for the rows last asked about (see `subtypes`).
  struct Subtypes;
  // The subtypes of this closure's elements, made from the ones the
  // thread made last by patching the rows that differ, or null when the
  // closure extends a base: a walk over them from a few changed elements
  // costs what it marks, where a pass over the components costs every
  // component from the lowest changed one on. Valid until the thread asks
  // for another closure's. With `was`, `changed` are the elements whose
  // rows differ between `was` and this closure, ascending: where the table
  // stands for the rows of `was`, they are not compared again.
  [[nodiscard]] Subtypes* subtypes(const SupertypeClosure* was, std::span<const std::uint32_t> changed) const;
  // The tables of a closure that holds no element.
  static const std::shared_ptr<const Search>& no_search();
  static const std::shared_ptr<const Rows>& no_rows();

  // The tables are written only while the closure is being made, by the
  // function making it, which holds them before they are frozen; the
  // helpers below take them from it.
  // Keeps the own components as their order alone when that is what they
  // are (see `in_order_`).
  void keep_order_alone(Search& search);
  // The successor lists and cyclic elements of the components this closure
  // holds itself.
  void add_component_rows(Search& search, Rows& rows);
  // Appends the successor list of own component `local` (`gathered` is
  // scratch).
  void append_component_row(std::uint32_t local, std::vector<std::uint32_t>& gathered, Rows& rows);
  // The base and how many elements and components it holds; the tables
  // are those of the later elements.
  std::shared_ptr<const SupertypeClosure> base_;
  std::uint32_t known_ = 0;
  std::uint32_t known_components_ = 0;
  // Every element's, the base's among them.
  std::uint32_t count_ = 0;
  std::shared_ptr<const Search> search_;
  std::shared_ptr<const Rows> rows_;
  std::shared_ptr<const Gathered> gathered_;
  // The own components are the own elements one each, in element order,
  // none of them cyclic, and the search entered each when the ones before
  // it were complete (as over a frozen library a workspace of elements
  // that specialize only earlier ones is searched): only the members are
  // kept, and the components' `component_of`, `starts` and `cyclic` and
  // the entry counts are left empty. Only a closure over a base is kept so.
  bool in_order_ = false;
};

/// Many `reaches` questions of one closure toward a few targets, each
/// component's answer for a target found once: asked of every link of a
/// long chain whether it reaches the chain's top, a walk per question
/// would cost the square of the chain's length, these cost its length.
/// The closure must outlive it and stay as it is.
class SupertypeReachMemo {
 public:
  explicit SupertypeReachMemo(const SupertypeClosure& closure) : closure_(closure) {}

  /// What `closure.reaches(a, b)` answers.
  [[nodiscard]] bool reaches(ElementIdx a, ElementIdx b);

 private:
  // Per target component the answers found so far, by the component asked
  // (counted from the target on) in pages made when first met: 0 not yet
  // known, 1 reaches, 2 does not.
  static constexpr unsigned kPageBits = 12;
  struct Answers {
    std::vector<std::unique_ptr<std::uint8_t[]>> pages;
  };
  [[nodiscard]] std::uint8_t& answer(Answers& answers, std::uint32_t offset);
  const SupertypeClosure& closure_;
  std::unordered_map<std::uint32_t, Answers> targets_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack_;
};

/// The closure of the given (element, supertype) edges (both below n).
[[nodiscard]] Indexed<SupertypeClosure> closure_from_edges(std::uint32_t n,
                                                           std::vector<std::pair<ElementIdx, ElementIdx>> edges);

/// The closure of a graph whose rows are ascending and distinct (as
/// `index::compress_unique_graph` makes them), over its node count.
[[nodiscard]] Indexed<SupertypeClosure> closure_from_graph(index::CompressedGraph direct);

/// The closure of `base` (over its elements) and the later edges, over n
/// elements: the later edges leave elements at or above the base's count,
/// whose edges stay as they are. Equal to the closure of all edges at once;
/// the base is shared, not copied. `InvalidStorage` for an edge that does
/// not fit.
[[nodiscard]] Indexed<SupertypeClosure> extend_closure(std::shared_ptr<const SupertypeClosure> base, std::uint32_t n,
                                                       std::vector<std::pair<ElementIdx, ElementIdx>> later_edges);
/// The same with the later edges as rows over the elements from the
/// base's count on (numbered from 0), each row ascending and distinct (as
/// `index::compress_unique_graph` makes them), every target below n.
[[nodiscard]] Indexed<SupertypeClosure> extend_closure(std::shared_ptr<const SupertypeClosure> base, std::uint32_t n,
                                                       index::CompressedGraph later);

/// The closure `closure_from_edges(n, later_edges)` (with `base`:
/// `extend_closure(base, n, later_edges)`) makes, from `previous`, made by
/// one of those over the same base and element count, without searching
/// the components again; none when that cannot be done. `later_edges` are
/// sorted and distinct. It can be done when every edge in one of the two
/// edge sets and not in the other leads from an element to one of the
/// components the search of `previous` had completed before it entered
/// that element (or to a base element): the search of the new edges then
/// meets them only as edges to completed components, which it passes over,
/// and runs as the previous search ran. The components and their numbering
/// stand; only the rows of the components whose members' edges differ are
/// made again. Of the name iterations that change the edges, about one in
/// six on the standard library changes only such edges, and two in five on
/// a workspace over a frozen library.
[[nodiscard]] std::optional<SupertypeClosure> update_closure(
    const SupertypeClosure& previous, const SupertypeClosure* base, std::uint32_t n,
    std::span<const std::pair<ElementIdx, ElementIdx>> later_edges);
/// The same with the later edges as rows over the elements from the
/// base's count on (numbered from 0), each row ascending and distinct, and
/// every target below n.
[[nodiscard]] std::optional<SupertypeClosure> update_closure(const SupertypeClosure& previous,
                                                             const SupertypeClosure* base, std::uint32_t n,
                                                             const index::CompressedGraph& later);
/// The same, the rows of `later` moved into the result when there is one
/// and left as they are when there is none.
[[nodiscard]] std::optional<SupertypeClosure> update_closure(const SupertypeClosure& previous,
                                                             const SupertypeClosure* base, std::uint32_t n,
                                                             index::CompressedGraph&& later);

/// What a closure reads of the model and of resolution.
struct ClosureInputs {
  lower::LayeredView<lower::ElementRow> elements;
  lower::LayeredView<lower::ReferenceRow> references;
  std::span<const ReferenceOutcome> outcomes;
  std::span<const ImpliedRelationship> derived;
  const GeneralPairs* pairs = nullptr;
  /// On a library's seed: its memo and the number of library elements,
  /// whose part of the closure is taken from the memo.
  LibraryMemo* memo = nullptr;
  std::uint32_t library = 0;
  /// Over a frozen library: its closure (over its `element_count()` leading
  /// elements), which the result extends; only the references from
  /// `first_reference` on, the derived relationships and pairs of later
  /// elements are read.
  std::shared_ptr<const SupertypeClosure> base;
  std::uint32_t first_reference = 0;
  /// Without a base: only the edges of elements from this one on (the
  /// leading elements keep none).
  std::uint32_t first_element = 0;
  /// A closure made before over the same base, or none (the previous
  /// iteration's): handed out again when it follows the same edges.
  const SupertypeClosure* previous = nullptr;
  /// Another closure over nearly the same edges (the same iteration of the
  /// build's previous run), or none: handed out again, or updated, when
  /// `previous` neither stands nor updates. Either way the result is the
  /// search of the edges.
  const SupertypeClosure* alternate = nullptr;
  /// The positions of every alias binding among the references, ascending:
  /// where alias chains are followed only those rows are read for them.
  const std::vector<std::uint32_t>* alias_rows = nullptr;
};

/// The closure of the resolved references and derived relationships of the
/// kinds `kind` takes, and the pairs. With `follow_aliases`, an alias
/// element gets its binding's target as supertype, and a relationship that
/// resolved to an alias points at the first element that is no alias at the
/// end of the alias chain (nothing when the chain does not end).
/// `InvalidStorage` for a source or target outside the element table.
[[nodiscard]] Indexed<SupertypeClosure> build_supertype_closure(ClosureKind kind, const ClosureInputs& inputs,
                                                                bool follow_aliases);

[[nodiscard]] inline Indexed<SupertypeClosure> specialization_closure(const ClosureInputs& inputs,
                                                                      bool follow_aliases) {
  return build_supertype_closure(ClosureKind::Specialization, inputs, follow_aliases);
}
[[nodiscard]] inline Indexed<SupertypeClosure> conjugation_closure(ClosureInputs inputs) {
  inputs.pairs = nullptr;
  return build_supertype_closure(ClosureKind::Conjugation, inputs, false);
}
[[nodiscard]] inline Indexed<SupertypeClosure> type_relationship_closure(const ClosureInputs& inputs) {
  return build_supertype_closure(ClosureKind::TypeRelationship, inputs, true);
}

/// The elements from `inputs.first_element` on that lie on a cycle of the
/// closure of the kind, ascending, without a closure over the leading
/// elements: no leading element reaches a later one, so every cycle through
/// a later element stays among the later ones.
[[nodiscard]] Indexed<std::vector<ElementIdx>> later_cycle_elements(ClosureKind kind, const ClosureInputs& inputs,
                                                                    bool follow_aliases);

/// Per element 1 when its supertype list may differ between `before` and
/// `after`: it reaches, in `after`, an element whose direct supertypes
/// differ. Without `before` every element is marked. Elements whose lists
/// are equal may be marked too; none whose lists differ is left out.
/// With `first`, both closures share their rows below it (they extend one
/// frozen closure, whose elements reach no later one): only the later
/// elements are compared and walked.
[[nodiscard]] std::vector<std::uint8_t> closure_changes(const SupertypeClosure* before, const SupertypeClosure& after,
                                                        ElementIdx first = 0);
/// The same, marked into `room` when it holds one zero byte per element of
/// `after` (a table with no element marked), instead of a table made and
/// cleared for it.
[[nodiscard]] std::vector<std::uint8_t> closure_changes(const SupertypeClosure* before, const SupertypeClosure& after,
                                                        ElementIdx first, std::vector<std::uint8_t>&& room);
/// Whether `closure_changes(before, after, first)` marks only elements at or
/// above `first` (it marks every element when it cannot compare the two).
[[nodiscard]] bool closure_changes_stay_above(const SupertypeClosure* before, const SupertypeClosure& after,
                                              ElementIdx first) noexcept;

/// Marks every element at or above `first` that reaches, through the direct
/// supertypes of such elements in `closure`, an element of `queue`; the
/// elements of `queue` are marked already, and `marks` holds one entry per
/// element walked (at most the closure's elements).
void mark_subtypes_reaching(const SupertypeClosure& closure, ElementIdx first, std::vector<std::uint8_t>& marks,
                            std::vector<ElementIdx> queue);

/// Marks in `marks` every element from `first` on that reaches one of
/// `seeds` (elements from `first` on, below the closure's count) in
/// `closure`, the seeds among them, each marked with all of its component
/// or not at all (a component with a member below `first` is left
/// unmarked): what a pass over the components from the lowest of a seed
/// on marks, found by a walk over the subtypes of the seeds. False, and
/// nothing marked, where that pass is short or the closure extends a
/// base: the caller then makes the pass.
[[nodiscard]] bool mark_reaching_by_subtypes(const SupertypeClosure& closure, ElementIdx first,
                                             std::span<const ElementIdx> seeds, std::vector<std::uint8_t>& marks);

/// The edges the end features of a type are inherited along: (specific,
/// general) of the resolved typings, specializations, subsettings and
/// redefinitions and of `derived`, and the (redefining, redefined) pairs of
/// the resolved redefinitions.
struct EndFeatureEdges {
  std::vector<std::pair<ElementIdx, ElementIdx>> generals;
  std::vector<std::pair<ElementIdx, ElementIdx>> redefinitions;
  friend bool operator==(const EndFeatureEdges&, const EndFeatureEdges&) = default;
};
/// Whether end features are inherited along relationships of the kind
/// (asked of every derived row in each iteration: inline).
[[nodiscard]] constexpr bool end_features_follow(lower::ReferenceKind kind) noexcept {
  return lower::is_specialization_kind(kind);
}
/// `InvalidStorage` when the outcomes do not match the references.
[[nodiscard]] Indexed<EndFeatureEdges> gather_end_feature_edges(const lower::LoweredTables& tables,
                                                                std::span<const ReferenceOutcome> outcomes,
                                                                std::span<const ImpliedRelationship> derived);
/// End redefinitions found by a walk as implied relationships, sorted
/// without repeats.
[[nodiscard]] std::vector<ImpliedRelationship> end_redefinitions_as_relationships(
    const std::vector<RelationEdge>& found);
/// The implied redefinitions of end features (kind `redefinition`) from the
/// model's end list along the edges; empty when the model has no end list.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> end_feature_relationships(const lower::LoweredTables& tables,
                                                                                  const EndFeatureEdges& edges);
/// The same on a library's seed: the walk over the first `library`
/// elements comes from the memo (made there when it has none for their
/// edges), only the later elements are walked.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> end_feature_relationships(const lower::LoweredTables& tables,
                                                                                  const EndFeatureEdges& edges,
                                                                                  LibraryMemo* memo,
                                                                                  std::uint32_t library);
/// Both in one (with the memo when given).
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> end_feature_relationships(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived, LibraryMemo* memo = nullptr, std::uint32_t library = 0);
/// The memo's walk over the first `library` elements that
/// `end_feature_relationships` with the memo starts from, for these
/// outcomes and derived relationships; null when the memo cannot make one
/// (a library edge leaves the library). `walked`, a walk of the later
/// elements a build made, stands for the memo's where it reads the same.
[[nodiscard]] Indexed<std::shared_ptr<const index::EndFeatureBase>> library_end_feature_base(
    const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::span<const ImpliedRelationship> derived, LibraryMemo& memo, std::uint32_t library,
    const index::LaterEndWalk* walked = nullptr);
/// What `end_feature_relationships` with the memo gives when its library
/// walk is `base`: only the references from `first_reference` on and
/// `derived` are read, and all of them must be of elements at or above the
/// base's first.
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> end_feature_relationships_from(
    const index::EndFeatureBase& base, const lower::LoweredTables& tables, std::span<const ReferenceOutcome> outcomes,
    std::uint32_t first_reference, std::span<const ImpliedRelationship> derived);
/// The same over a base a share holds, through `kept`: the later elements
/// are walked again only where the walk would read other pairs, stated
/// redefinitions or ends than the one `kept` holds, which then holds the
/// new walk (a layer's shares extend the base by it).
[[nodiscard]] Indexed<std::vector<ImpliedRelationship>> end_feature_relationships_kept(
    const std::shared_ptr<const index::EndFeatureBase>& base, const lower::LoweredTables& tables,
    std::span<const ReferenceOutcome> outcomes, std::uint32_t first_reference,
    std::span<const ImpliedRelationship> derived, std::shared_ptr<const index::LaterEndWalk>& kept);

}  // namespace velmar::sysml_resolution::resolve
