/*
 * Walks two indexes in step and raises labelled gtest expectations, so one run names the tables
 * that differ instead of stopping at the first. expect_same_publication_index is the entry point
 * and hands each part to its own helper; an ASSERT inside a helper returns from that helper only,
 * and the caller goes on to the next part. A FrozenRows pointer, passed down from the entry point,
 * splits some tables into library rows, checked against the library itself, and workspace rows,
 * checked against the full build; null means both sides are compared whole. With a FrozenRows the
 * argument order matters: the first index must be the one built on the library.
 * expect_same_type_index_answers stands apart and compares what two type indexes answer instead of
 * their stored tables.
 */
#pragma once

// Table-by-table equality of two publication indexes of the same sources:
// every table of the index, each reported under its own name when it
// differs. Hash tables keyed by per-table random keys are compared by what
// they answer (every element's identity text, every document's URI), never
// by their layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::testing {

// Nodes are compared by content, so two builds that each hold their own node list still match.
// Absent nodes match only absent nodes: a list that is present but empty is not the same as none.
inline bool same_expression(const index::ResolvedExpression& a, const index::ResolvedExpression& b) {
  if (a.type != b.type || a.has_root != b.has_root || a.root != b.root || a.node_count != b.node_count ||
      a.document != b.document || a.status != b.status || static_cast<bool>(a.nodes) != static_cast<bool>(b.nodes)) {
    return false;
  }
  // The test above has shown that both sides have nodes or neither has, so asking a alone is
  // enough before both are dereferenced.
  return !a.nodes || *a.nodes == *b.nodes;
}

// Matches the key as well as the value. The expression goes through same_expression so that its
// nodes are judged by content.
inline bool same_contextual(const index::ContextualMap::Entry& a, const index::ContextualMap::Entry& b) {
  return a.first == b.first && a.second.outcome == b.second.outcome && a.second.candidates == b.second.candidates &&
         a.second.applied == b.second.applied && a.second.overrider == b.second.overrider &&
         same_expression(a.second.expression, b.second.expression);
}

/// The first position at which two lists differ, for a message; the size
/// when one is a prefix of the other.
template <class T, class Same>
std::size_t first_difference(const std::vector<T>& a, const std::vector<T>& b, Same same) {
  // Only the common length is walked, so neither list is read past its end. Lists {1, 2, 3} and
  // {1, 2, 3, 4, 5} give 3, and so do two equal lists of three: the result places a difference but
  // does not prove that there is one.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!same(a[i], b[i])) return i;
  }
  return n;
}

/// The first row at which two range tables differ (the row count when
/// none does).
template <class V>
std::size_t first_differing_row(const index::LayeredRangeTable<V>& a, const index::LayeredRangeTable<V>& b) {
  // Tables of different lengths whose shared rows agree give the shorter count, so the row
  // reported can be one that only the longer table has.
  const std::size_t n = std::min(a.row_count(), b.row_count());
  for (std::size_t r = 0; r < n; ++r) {
    const auto x = a.row(r);
    const auto y = b.row(r);
    // The four-iterator std::equal also compares lengths, so a row that is a prefix of the other
    // counts as different.
    if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return r;
  }
  return n;
}
// The rows of this index are compared with their own operator==, not as ranges. Being no template,
// this overload is also open to arguments that convert to the index type.
inline std::size_t first_differing_row(const resolve::VisibleMemberIndex& a, const resolve::VisibleMemberIndex& b) {
  const std::size_t n = std::min(a.row_count(), b.row_count());
  for (std::size_t r = 0; r < n; ++r) {
    if (!(a.row(r) == b.row(r))) return r;
  }
  return n;
}
// The same search for a table whose row count is the size of its rows member.
template <class V>
std::size_t first_differing_row(const index::RangeTable<V>& a, const index::RangeTable<V>& b) {
  const std::size_t n = std::min(a.rows.size(), b.rows.size());
  for (std::size_t r = 0; r < n; ++r) {
    const auto x = a.row(r);
    const auto y = b.row(r);
    if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return r;
  }
  return n;
}

// Compares the stored tables with ==, so it suits two indexes that should be stored alike. Tables
// checked through EXPECT_TRUE report just their label when they differ, whereas EXPECT_EQ also
// prints both values.
inline void expect_same_type_index(const index::TypeIndex& a, const index::TypeIndex& b) {
  EXPECT_EQ(a.anything, b.anything) << "type index: anything";
  EXPECT_EQ(a.binary_link, b.binary_link) << "type index: binary link";
  EXPECT_EQ(a.occurrence, b.occurrence) << "type index: occurrence";
  EXPECT_EQ(a.self_link, b.self_link) << "type index: self link";
  EXPECT_EQ(a.happens_link, b.happens_link) << "type index: happens link";
  EXPECT_EQ(a.action, b.action) << "type index: action";
  EXPECT_TRUE(a.supertype_closure == b.supertype_closure) << "type index: supertype closure";
  EXPECT_EQ(a.on_cycle, b.on_cycle) << "type index: on cycle";
  EXPECT_EQ(a.closed_cycle, b.closed_cycle) << "type index: closed cycle";
  EXPECT_TRUE(a.typings == b.typings) << "type index: typings";
  EXPECT_TRUE(a.direct_supertype_edges == b.direct_supertype_edges) << "type index: direct supertype edges";
  EXPECT_TRUE(a.direct_supertypes == b.direct_supertypes) << "type index: direct supertypes";
  EXPECT_TRUE(a.subtype_edges == b.subtype_edges) << "type index: subtype edges";
  EXPECT_TRUE(a.effective_typings == b.effective_typings) << "type index: effective typings";
  EXPECT_TRUE(a.featuring_types == b.featuring_types) << "type index: featuring types";
  EXPECT_EQ(a.var_feature_members, b.var_feature_members) << "type index: variable feature members";
  EXPECT_TRUE(a.type_operands == b.type_operands) << "type index: type operands";
  EXPECT_EQ(a.owned_end_counts, b.owned_end_counts) << "type index: owned end counts";
  EXPECT_EQ(a.end_counts, b.end_counts) << "type index: end counts";
  EXPECT_TRUE(a.end_features == b.end_features) << "type index: end features";
  EXPECT_EQ(a.variant_members, b.variant_members) << "type index: variant members";
}

/// Every query of two type indexes over the same elements answers alike
/// (whatever their layers): each row of each table, out-of-range rows
/// included, the marks and counts, and the closure's look-ups for every
/// element of either closure row and for one element in no row.
inline void expect_same_type_index_answers(const index::TypeIndex& a, const index::TypeIndex& b) {
  // This count is the yardstick for everything below: each size is asserted against it first,
  // because the loop then indexes the marks and counts of both sides without further checks.
  const std::size_t n = b.supertype_closure.row_count();
  ASSERT_EQ(a.supertype_closure.row_count(), n) << "type index: element count";
  // Both sides are listed, since a short vector on either one would be read past its end in the
  // loop. A failure here returns before any element is compared.
  for (const auto* marks : {&a.on_cycle, &a.closed_cycle, &a.var_feature_members, &a.variant_members, &b.on_cycle,
                            &b.closed_cycle, &b.var_feature_members, &b.variant_members}) {
    ASSERT_EQ(marks->size(), n) << "type index: marks";
  }
  for (const auto* counts : {&a.owned_end_counts, &a.end_counts, &b.owned_end_counts, &b.end_counts}) {
    ASSERT_EQ(counts->size(), n) << "type index: counts";
  }
  ASSERT_EQ(a.direct_supertypes.row_count(), n) << "type index: direct supertypes";
  ASSERT_EQ(b.direct_supertypes.row_count(), n) << "type index: direct supertypes";
  std::size_t differing = 0;
  std::size_t first = n;
  // Gathers the findings into one count and the lowest element, so a broad difference gives one
  // message instead of thousands. An element can be counted up to three times, for its rows, its
  // marks and its look-ups; only zero passes.
  const auto differ = [&](std::size_t e) {
    ++differing;
    first = std::min(first, e);
  };
  // Checks two things at once: that x and y hold the same row, and that index_range_row reads from
  // x the same row that x.row gives. The second way of reading is tried on x alone.
  const auto same_row = [](const auto& x, const auto& y, std::size_t e) {
    const auto p = x.row(e);
    const auto q = y.row(e);
    const auto r = index::index_range_row(x, e);
    return std::equal(p.begin(), p.end(), q.begin(), q.end()) && std::equal(p.begin(), p.end(), r.begin(), r.end());
  };
  // Runs one step past the last element on purpose, to ask every table for a row it does not have.
  // With n = 3 the rows 0 to 3 are compared, and row 3 must be answered alike too.
  for (std::size_t e = 0; e <= n; ++e) {
    const bool rows = same_row(a.supertype_closure, b.supertype_closure, e) && same_row(a.typings, b.typings, e) &&
                      same_row(a.direct_supertype_edges, b.direct_supertype_edges, e) &&
                      same_row(a.direct_supertypes, b.direct_supertypes, e) &&
                      same_row(a.subtype_edges, b.subtype_edges, e) &&
                      same_row(a.effective_typings, b.effective_typings, e) &&
                      same_row(a.featuring_types, b.featuring_types, e) &&
                      same_row(a.type_operands, b.type_operands, e) && same_row(a.end_features, b.end_features, e);
    if (!rows) differ(e);
    // The marks and counts have exactly n entries, so the extra step must leave before they are
    // indexed.
    if (e == n) break;
    const auto element = static_cast<index::ElementIdx>(e);
    if (a.on_cycle[e] != b.on_cycle[e] || a.closed_cycle[e] != b.closed_cycle[e] ||
        a.var_feature_members[e] != b.var_feature_members[e] || a.variant_members[e] != b.variant_members[e] ||
        a.owned_end_counts[e] != b.owned_end_counts[e] || a.end_counts[e] != b.end_counts[e]) {
      differ(e);
    }
    // Puts one pair of element and target to both indexes: the closure flags, conformance, and
    // whether the direct edge row holds the target under each of the bits 0 to 3. The first
    // disagreement settles the answer.
    const auto probe = [&](index::ElementIdx target) {
      if (a.closure_flags(element, target) != b.closure_flags(element, target) ||
          a.conforms(element, target) != b.conforms(element, target)) {
        return false;
      }
      for (std::uint8_t bit = 0; bit < 4; ++bit) {
        if (index::range_row_contains(a.direct_supertype_edges, e, target, bit) !=
            index::range_row_contains(b.direct_supertype_edges, e, target, bit)) {
          return false;
        }
      }
      return true;
    };
    // Index n is one past the last element, so it tests the answer for a target that is not there;
    // the element itself tests the reflexive case, whether or not it is in its own row.
    bool probes = probe(static_cast<index::ElementIdx>(n)) && probe(element);
    // Both closure rows are walked, so a target that only one side holds is still asked of both.
    // Once a probe has failed, the && skips the remaining ones.
    for (const auto& edge : a.supertype_closure.row(e)) probes = probes && probe(edge.target);
    for (const auto& edge : b.supertype_closure.row(e)) probes = probes && probe(edge.target);
    if (!probes) differ(e);
  }
  EXPECT_EQ(differing, 0u) << "type index: elements whose answers differ, first " << first;
}

/// A build on a frozen library against one that computed every row: the
/// library's rows of the first are the library's own (its own build
/// resolved its chained connector ends and recorded its segments with its
/// own references, which a build on a seed does not do again), so those
/// rows are compared with the library's and only the later rows with the
/// second build's.
struct FrozenRows {
  // Must be set whenever a FrozenRows is passed: the helpers dereference it, and its resolution
  // and member rows, without a check.
  const index::PublicationIndex* library = nullptr;
  // The library's elements come first: indexes below this count are the library's, and those from
  // it on are the workspace's. With 100, element 99 is compared with the library and element 100
  // with the full build.
  std::uint32_t elements = 0;
  // The same split for references, used to divide the per-segment outcomes. It is independent of
  // the element count.
  std::uint32_t references = 0;
};

/// The elements in [first, end) that inherit other rows in `a` than in `b`
/// (names and members, whichever element represents them; an element
/// without a representative inherits none), compared in place: the
/// tables of a release build hold millions of members.
inline std::size_t differing_inherited_rows(const resolve::InheritanceTable& a, const resolve::InheritanceTable& b,
                                            std::uint32_t first, std::uint32_t end) {
  // An element past the end of the table is read like one without a representative, as an empty
  // row. That lets two tables of different lengths be walked together, with a missing element
  // equal to one that inherits nothing.
  const auto rows_of = [](const resolve::InheritanceTable& table, std::uint32_t e) {
    const auto representative = e < table.representatives.size() ? table.representatives[e] : std::nullopt;
    return representative ? table.members.entries(*representative) : resolve::ScopeEntries(nullptr, 0, 0);
  };
  // The longer table sets the limit, so elements that only one side has are compared too. A caller
  // can therefore pass UINT32_MAX as the end to mean all the rest.
  const auto size = static_cast<std::uint32_t>(std::max(a.representatives.size(), b.representatives.size()));
  std::size_t differing = 0;
  for (std::uint32_t e = first; e < size && e < end; ++e) {
    const resolve::ScopeEntries x = rows_of(a, e);
    const resolve::ScopeEntries y = rows_of(b, e);
    auto i = x.begin();
    auto j = y.begin();
    // Walks the two rows in step and needs the same names in the same order, each with the same
    // members. A mismatch breaks out with both iterators still short of their ends, which the test
    // after the loop relies on.
    for (; i != x.end() && j != y.end(); ++i, ++j) {
      const resolve::ScopeEntry p = *i;
      const resolve::ScopeEntry q = *j;
      if (p.name != q.name || !std::equal(p.members.begin(), p.members.end(), q.members.begin(), q.members.end())) {
        break;
      }
    }
    // Catches both kinds of difference: a mismatch left both iterators before their ends, and a
    // row with more entries leaves its own there. Rows of three and two entries that agree on the
    // first two stop with i on the third, and count as one.
    if (i != x.end() || j != y.end()) ++differing;
  }
  return differing;
}

/// The per-segment outcomes of the references in [first, end).
inline std::map<std::uint32_t, std::vector<resolve::ReferenceOutcome>> segments_in(
    const resolve::SegmentOutcomeTable& all, std::uint32_t first, std::uint32_t end) {
  // An ordered map gives the selection a form that can be compared with == against another
  // selection or a whole outcome table.
  std::map<std::uint32_t, std::vector<resolve::ReferenceOutcome>> out;
  for (const auto& [r, outcomes] : all) {
    // The range is half open, so with first 10 and end 20 reference 10 is kept and 20 is not. The
    // hint at the end only saves time when references arrive in ascending order; the map sorts
    // them in any case.
    if (r >= first && r < end) out.emplace_hint(out.end(), r, outcomes);
  }
  return out;
}

// Even with a frozen library most tables here are compared whole with the full build. Just the
// inheritance and the extra outcomes are split, because those are the ones where the library's
// rows may rightly differ from a full computation.
inline void expect_same_resolution(const resolve::ResolutionResults& a, const resolve::ResolutionResults& b,
                                   const FrozenRows* frozen = nullptr) {
  EXPECT_TRUE(a.implied_anchors == b.implied_anchors) << "resolution: implied anchors";
  EXPECT_EQ(a.array_anchor, b.array_anchor) << "resolution: array anchor";
  EXPECT_EQ(a.constructor_evaluations_anchor, b.constructor_evaluations_anchor) << "resolution: constructor anchor";
  EXPECT_TRUE(a.outcomes == b.outcomes) << "resolution: outcomes";
  EXPECT_EQ(a.candidates, b.candidates) << "resolution: candidates";
  if (frozen == nullptr) {
    EXPECT_TRUE(a.inheritance == b.inheritance) << "resolution: inheritance";
  } else {
    // Starts at the first workspace element and runs to the end of the longer table. Rows are
    // compared by what they hold, so the two builds may choose different representatives.
    EXPECT_EQ(differing_inherited_rows(a.inheritance, b.inheritance, frozen->elements, UINT32_MAX), 0u)
        << "resolution: inheritance of the workspace";
    // The complementary range: with 100 library elements these are rows 0 to 99, compared with the
    // library's own inheritance. Together the two checks cover every element once.
    EXPECT_EQ(differing_inherited_rows(a.inheritance, frozen->library->resolution->inheritance, 0, frozen->elements), 0u)
        << "resolution: inheritance of the library";
  }
  EXPECT_TRUE(a.effective_names == b.effective_names) << "resolution: effective names";
  EXPECT_TRUE(a.implied_relationships == b.implied_relationships) << "resolution: implied relationships";
  EXPECT_TRUE(a.endpoint_pairs == b.endpoint_pairs) << "resolution: endpoint pairs";
  EXPECT_TRUE(a.feature_chains == b.feature_chains) << "resolution: feature chains";
  EXPECT_TRUE(a.pass_records == b.pass_records) << "resolution: pass records";
  EXPECT_EQ(a.alias_rewritten_rows, b.alias_rewritten_rows) << "resolution: alias-rewritten rows";
  if (frozen == nullptr) {
    EXPECT_TRUE(a.extra_outcomes == b.extra_outcomes) << "resolution: extra outcomes";
  } else {
    // Both sides are cut to the workspace's references before the comparison, so the library
    // references of the full build, which may have other segments, play no part.
    EXPECT_TRUE(segments_in(a.extra_outcomes, frozen->references, UINT32_MAX) ==
                segments_in(b.extra_outcomes, frozen->references, UINT32_MAX))
        << "resolution: extra outcomes of the workspace";
    // The library's table is taken whole, not cut to a range. An entry the first build lost, added
    // or changed among the library's references therefore fails here.
    EXPECT_TRUE(segments_in(a.extra_outcomes, 0, frozen->references) == frozen->library->resolution->extra_outcomes)
        << "resolution: extra outcomes of the library";
  }
  EXPECT_EQ(a.non_converged, b.non_converged) << "resolution: non converged";
  EXPECT_EQ(a.driver_gave_up, b.driver_gave_up) << "resolution: driver gave up";
  EXPECT_TRUE(a.pass_flags == b.pass_flags) << "resolution: pass flags";
  // A table layered over the library's is compared by its pairs.
  EXPECT_TRUE(a.own_members.flattened() == b.own_members.flattened()) << "resolution: own members";
  // Flattening makes the comparison independent of how the pairs are spread over layers, so a
  // layered table can equal one built in a single piece.
  EXPECT_TRUE(a.own_public_members.flattened() == b.own_public_members.flattened())
      << "resolution: own public members";
  EXPECT_TRUE(a.imported_members.flattened() == b.imported_members.flattened()) << "resolution: imported members";
  EXPECT_TRUE(a.imported_public_members.flattened() == b.imported_public_members.flattened())
      << "resolution: imported public members";
  EXPECT_TRUE(a.membership == b.membership) << "resolution: membership";
}

// Both indexes are read through the one model given, so it must describe the elements of both. The
// derived views, such as paths, chains, order and ranks, are asked of each index and compared as
// results.
inline void expect_same_identities(const index::IdentityIndex& a, const index::IdentityIndex& b,
                                   const lower::FrozenLoweredModel& model) {
  EXPECT_EQ(a.sibling_ordinals, b.sibling_ordinals) << "identities: sibling ordinals";
  EXPECT_EQ(index::unique_name_paths(a, model), index::unique_name_paths(b, model)) << "identities: unique paths";
  EXPECT_EQ(index::same_identity_chains(a, model), index::same_identity_chains(b, model))
      << "identities: same-identity chains";
  EXPECT_EQ(index::identity_lengths(a, model), index::identity_lengths(b, model)) << "identities: lengths";
  EXPECT_EQ(index::identity_order(a), index::identity_order(b)) << "identities: order";
  EXPECT_EQ(index::identity_ranks(a), index::identity_ranks(b)) << "identities: rank";
  EXPECT_EQ(index::identity_lookup_size(a, model), index::identity_lookup_size(b, model))
      << "identities: lookup size";
  // Each identity text is made from a and then looked up in both indexes, which must return the
  // same elements, including when several share one identity. Elements without a text are skipped,
  // as there is nothing to look up.
  std::size_t differing = 0;
  for (index::ElementIdx e = 0; e < model.tables.elements.size(); ++e) {
    const auto text = index::element_identity_text(a, model, e);
    if (!text) continue;
    if (index::find_elements_by_identity(a, model, *text) != index::find_elements_by_identity(b, model, *text)) {
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0u) << "identities: lookup answers";
}

inline void expect_same_documents(const index::DocumentIndex& a, const index::DocumentIndex& b,
                                  const lower::FrozenLoweredModel& model) {
  // The identity stored with each document's positions serves as the URI to look up, so every
  // document of the model is asked for once.
  for (lower::DocumentIdx d = 0; d < model.positions.size(); ++d) {
    EXPECT_EQ(index::find_document_by_uri(a, model, model.positions[d].identity),
              index::find_document_by_uri(b, model, model.positions[d].identity))
        << "documents: URI lookup of " << model.positions[d].identity;
  }
  // The loop above asks only for URIs the model has, so this adds the miss: an unknown URI must
  // give nullopt and not some document.
  EXPECT_EQ(index::find_document_by_uri(a, model, "file:///not/a/document"), std::nullopt);
  // Both sets of position tables are produced once and used twice, for the rows per document below
  // and for the segment tables at the end.
  const index::PositionTables pa = index::position_tables(a, model);
  const index::PositionTables pb = index::position_tables(b, model);
  // Stops before the loop when the document counts differ, since the loop indexes both sides by
  // the size of the first.
  ASSERT_EQ(pa.positions.size(), pb.positions.size()) << "documents: positions";
  for (std::size_t d = 0; d < pa.positions.size(); ++d) {
    EXPECT_EQ(pa.positions[d].references, pb.positions[d].references) << "documents: reference positions of " << d;
    EXPECT_EQ(pa.positions[d].names, pb.positions[d].names) << "documents: name positions of " << d;
    EXPECT_EQ(pa.positions[d].elements, pb.positions[d].elements) << "documents: element positions of " << d;
    EXPECT_EQ(pa.positions[d].element_skips, pb.positions[d].element_skips) << "documents: element skips of " << d;
  }
  EXPECT_EQ(a.document_elements, b.document_elements) << "documents: document elements";
  EXPECT_EQ(a.elements_by_document, b.elements_by_document) << "documents: elements by document";
  EXPECT_EQ(a.name_ranges, b.name_ranges) << "documents: name ranges";
  EXPECT_EQ(pa.reference_segments, pb.reference_segments) << "documents: reference segments";
  EXPECT_EQ(pa.segment_ranges, pb.segment_ranges) << "documents: segment ranges";
}

// Declared ahead of its definition to carry the default for frozen. The definition further down
// must not repeat that default, because C++ allows a default argument to be given only once in a
// scope.
inline void expect_same_resolved_expressions(const index::ResolvedExpressionIndex& a,
                                             const index::ResolvedExpressionIndex& b,
                                             const index::ContextualMap& a_map, const index::ContextualMap& b_map,
                                             const FrozenRows* frozen = nullptr);

/// The contextual entries of the contexts in [first, end), of `a` against
/// `b`.
inline void expect_same_contextual_entries(const index::ContextualMap& a, const index::ContextualMap& b,
                                           std::uint32_t first, std::uint32_t end, const char* what) {
  // Collects pointers, not copies, so both maps must stay alive and unchanged until the comparison
  // is done. The first half of an entry's key is its context, and that alone decides whether the
  // entry falls in the range.
  const auto entries = [&](const index::ContextualMap& map) {
    std::vector<const index::ContextualMap::Entry*> out;
    map.for_each([&](const index::ContextualMap::Entry& entry) {
      if (entry.first.first >= first && entry.first.first < end) out.push_back(&entry);
    });
    return out;
  };
  const auto x = entries(a);
  const auto y = entries(b);
  // The entries are paired by position below, so equal counts are needed before y is indexed by
  // the size of x.
  ASSERT_EQ(x.size(), y.size()) << "resolved expressions: contextual entries of the " << what;
  std::size_t differing = 0;
  // Pairing by position works because both maps are walked in their own iteration order; a key
  // missing on one side and another added on the other shows up as a mismatch even though the
  // counts agree.
  for (std::size_t k = 0; k < x.size(); ++k) differing += same_contextual(*x[k], *y[k]) ? 0 : 1;
  EXPECT_EQ(differing, 0u) << "resolved expressions: contextual entries of the " << what;
}

/// The expressions and marks of `a` against `b`, and their contextual maps.
inline void expect_same_resolved_expressions(const index::ResolvedExpressionIndex& a,
                                             const index::ResolvedExpressionIndex& b,
                                             const index::ContextualMap& a_map, const index::ContextualMap& b_map,
                                             const FrozenRows* frozen) {
  if (frozen != nullptr) {
    // The library's contexts as the library gives them, the workspace's as
    // the full build does.
    expect_same_contextual_entries(a_map, frozen->library->contextual_map(), 0, frozen->elements, "library");
    // Contexts from the library's element count on are taken from the full build. A failed ASSERT
    // in either of these two calls leaves only that call, so the checks below still run.
    expect_same_contextual_entries(a_map, b_map, frozen->elements, UINT32_MAX, "workspace");
  }
  ASSERT_EQ(a.expressions.size(), b.expressions.size()) << "resolved expressions: slots";
  std::size_t differing = 0;
  // Optional, so that a difference in slot 0 can be told from no difference. The value_or in the
  // message is read only on failure, when a slot has been recorded.
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < a.expressions.size(); ++i) {
    const auto& x = a.expressions[i];
    const auto& y = b.expressions[i];
    // Two empty slots match. Once the presence flags agree, a filled x means a filled y, so both
    // can be dereferenced.
    const bool same = x.has_value() == y.has_value() && (!x || same_expression(*x, *y));
    if (!same) {
      ++differing;
      if (!first) first = i;
    }
  }
  EXPECT_EQ(differing, 0u) << "resolved expressions: slots differ, first at " << first.value_or(0);
  EXPECT_EQ(a.value_expressions, b.value_expressions) << "resolved expressions: value expressions";
  // On a frozen library the total need not agree with the full build, as the library's part was
  // held against the library above. Without one, this check is what makes it valid to index y by
  // the positions of x further down.
  if (frozen == nullptr) {
    ASSERT_EQ(a_map.size(), b_map.size()) << "resolved expressions: contextual entries";
  }
  const auto all_entries = [](const index::ContextualMap& map) {
    std::vector<const index::ContextualMap::Entry*> out;
    out.reserve(map.size());
    map.for_each([&](const index::ContextualMap::Entry& entry) { out.push_back(&entry); });
    return out;
  };
  const auto x = all_entries(a_map);
  const auto y = all_entries(b_map);
  // Iteration must visit exactly as many entries as size() reports, so an entry skipped or visited
  // twice is noticed even where the two maps agree with each other.
  ASSERT_EQ(x.size(), a_map.size()) << "resolved expressions: contextual iteration";
  ASSERT_EQ(y.size(), b_map.size()) << "resolved expressions: contextual iteration";
  differing = 0;
  first.reset();
  for (std::size_t k = 0; k < x.size(); ++k) {
    // The null test comes first for a reason: with a frozen library y may be shorter than x, and
    // the && keeps y[k] from being read.
    if (frozen == nullptr && !same_contextual(*x[k], *y[k])) {
      ++differing;
      if (!first) first = k;
    }
    // Keys must rise strictly, so two equal neighbours fail as well as two out of order. This and
    // the look-up below test the first map by itself and run with or without a frozen library.
    if (k > 0 && !(x[k - 1]->first < x[k]->first)) {
      ++differing;
      if (!first) first = k;
    }
    // Compares addresses, not values: a look-up must lead to the very entry that iteration visits.
    // An equal copy held elsewhere would fail.
    if (a_map.find(x[k]->first) != &x[k]->second) {
      ++differing;
      if (!first) first = k;
    }
  }
  EXPECT_EQ(differing, 0u) << "resolved expressions: contextual entries differ, first at " << first.value_or(0);
  EXPECT_EQ(a.has_expression, b.has_expression) << "resolved expressions: expression marks";
  EXPECT_EQ(a.referenced, b.referenced) << "resolved expressions: referenced marks";
}

inline void expect_same_typing_tables(const index::ExpressionTypingTables& a, const index::ExpressionTypingTables& b) {
  // Operators are paired by position, so a different count ends this helper before the loop could
  // index past the shorter list.
  ASSERT_EQ(a.operators.size(), b.operators.size()) << "typing tables: operators";
  for (std::size_t k = 0; k < a.operators.size(); ++k) {
    EXPECT_EQ(a.operators[k].code, b.operators[k].code) << "typing tables: operator " << k;
    EXPECT_EQ(a.operators[k].function, b.operators[k].function) << "typing tables: operator function " << k;
    EXPECT_EQ(a.operators[k].candidates, b.operators[k].candidates) << "typing tables: operator candidates " << k;
  }
  EXPECT_EQ(a.membership_of, b.membership_of) << "typing tables: first memberships";
  EXPECT_TRUE(a.feature_members == b.feature_members) << "typing tables: feature members";
}

/// Every table of two indexes built from the same sources (with `frozen`,
/// the first on a frozen library, the second computed in full).
inline void expect_same_publication_index(const index::PublicationIndex& a, const index::PublicationIndex& b,
                                          const FrozenRows* frozen = nullptr) {
  // The type index, like most tables here, is compared whole even with a frozen library: for these
  // the build on the library must equal the full build row for row.
  expect_same_type_index(a.type_index, b.type_index);
  EXPECT_TRUE(a.type_tables == b.type_tables) << "type tables";
  expect_same_resolution(a.resolution, b.resolution, frozen);
  EXPECT_TRUE(a.model.tables == b.model.tables) << "model tables";
  EXPECT_TRUE(a.model.texts == b.model.texts) << "model texts";
  EXPECT_TRUE(a.model.paths == b.model.paths) << "model paths";
  EXPECT_TRUE(a.model.positions == b.model.positions) << "model positions";
  EXPECT_TRUE(a.relations_1 == b.relations_1) << "relations 1";
  EXPECT_TRUE(a.relations_2 == b.relations_2) << "relations 2";
  EXPECT_TRUE(a.relations_3 == b.relations_3) << "relations 3";
  // Both sides are read over the first index's model. The model comparisons just above do not stop
  // the run, so when they fail too, look there first: failures here may only follow from them.
  expect_same_identities(a.identities, b.identities, a.model);
  EXPECT_TRUE(a.qualified_names == b.qualified_names) << "qualified names";
  expect_same_documents(a.documents, b.documents, a.model);
  EXPECT_EQ(a.element_flags, b.element_flags) << "element flags";
  EXPECT_TRUE(a.reference_rows() == b.reference_rows()) << "reference rows";
  if (frozen == nullptr) {
    EXPECT_TRUE(a.member_rows == b.member_rows)
        << "member rows, first differing slot " << first_differing_row(a.member_rows, b.member_rows);
  } else {
    // Slot e + 1 is element e's, slot 0 the root's.
    const auto& mine = *a.member_rows;
    // Assumes that the library's element e keeps the same slot in the combined index, which holds
    // as long as library elements come first.
    const auto& library = *frozen->library->member_rows;
    std::size_t differing = 0;
    // With 100 library elements this covers slots 1 to 100. It starts at 1 because slot 0, the
    // root's, is left to the comparison with the full build.
    for (std::size_t slot = 1; slot <= frozen->elements && slot < mine.row_count(); ++slot) {
      const auto x = mine.row(slot);
      const auto y = library.row(slot);
      differing += std::equal(x.begin(), x.end(), y.begin(), y.end()) ? 0 : 1;
    }
    EXPECT_EQ(differing, 0u) << "member rows of the library";
    // Checked before the second walk, which indexes the full build by this row count. A failure
    // returns from the whole function, so the tables after the member rows are then not reported.
    ASSERT_EQ(mine.row_count(), b.member_rows->row_count()) << "member rows";
    differing = 0;
    for (std::size_t slot = 0; slot < mine.row_count(); ++slot) {
      // Skips exactly the slots compared with the library above. What remains is slot 0 and, with
      // 100 library elements, slots 101 and up.
      if (slot >= 1 && slot <= frozen->elements) continue;
      const auto x = mine.row(slot);
      const auto y = b.member_rows->row(slot);
      differing += std::equal(x.begin(), x.end(), y.begin(), y.end()) ? 0 : 1;
    }
    EXPECT_EQ(differing, 0u) << "member rows of the workspace";
  }
  EXPECT_TRUE(a.elements == b.elements) << "element index";
  EXPECT_TRUE(a.bindings() == b.bindings()) << "bindings";
  // A different count returns here as well, before values are paired by position and before the
  // remaining tables are compared.
  ASSERT_EQ(a.evaluated_values.size(), b.evaluated_values.size()) << "evaluated values";
  for (std::size_t i = 0; i < a.evaluated_values.size(); ++i) {
    EXPECT_EQ(a.evaluated_values[i].element, b.evaluated_values[i].element) << "evaluated value " << i;
    EXPECT_TRUE(a.evaluated_values[i].value == b.evaluated_values[i].value) << "evaluated value " << i;
  }
  // Both indexes must hold value evaluations at this point, as they are dereferenced without a
  // test.
  EXPECT_EQ(a.value_evaluations->mode, b.value_evaluations->mode) << "evaluation mode";
  EXPECT_TRUE(a.value_evaluations->values == b.value_evaluations->values) << "value evaluations";
  EXPECT_TRUE(a.value_evaluations->by_element == b.value_evaluations->by_element) << "value evaluations by element";
  // The contextual maps are fetched from the indexes and passed separately, next to the
  // expressions. The frozen rows go along because the contexts split at the same element count as
  // the member rows.
  expect_same_resolved_expressions(a.resolved_expressions, b.resolved_expressions, a.contextual_map(),
                                   b.contextual_map(), frozen);
  EXPECT_TRUE(a.unit_context == b.unit_context) << "unit context";
  expect_same_typing_tables(a.typing_tables, b.typing_tables);
  EXPECT_EQ(a.has_evaluated_values, b.has_evaluated_values) << "has evaluated values";
  EXPECT_EQ(a.completeness_flags, b.completeness_flags) << "completeness flags";
}

}  // namespace velmar::sysml_resolution::testing
