/*
 * Works out which rows of each lowered table a pass walks, either all of them or separate library
 * and workspace parts. The split starts from two copies of the whole range and moves one shared
 * boundary per table, so the two parts adjoin and together cover each table. The boundaries of
 * elements and references come from the caller; in the other tables the boundary is found by
 * scanning for the first row of a later element. Rows out of that order raise InternalError,
 * because a plain begin and end cannot describe interleaved rows.
 */
#include "resolve/pass_range.hpp"

#include <string>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::resolve {
namespace {

template <class Table>
RowRange all_rows_of(const Table& rows) noexcept {
  // Row numbers are 32 bits wide here, so the size is narrowed to match. An empty table gives 0 ..
  // 0.
  return RowRange{0, static_cast<std::uint32_t>(rows.size())};
}

// Rows of a table known to be the library's without reading them: its shared
// base when the model's elements are layered on exactly the library's (a
// base is the lowering of the library alone, so all its rows are library
// rows). Debug builds read them all the same.
template <class Row>
std::size_t known_library_rows(const lower::LayeredRows<Row>& rows, bool layered_on_library) noexcept {
#ifdef NDEBUG
  // The shared base may be skipped only when it is exactly the library; otherwise 0 makes the
  // callers examine the table from its first row.
  return layered_on_library ? rows.base_size() : 0;
#else
  (void)rows;
  (void)layered_on_library;
  // Starting at 0 makes the order checks cover the base rows too. The casts to void keep the
  // unused parameters from raising warnings.
  return 0;
#endif
}

// Where the library's rows of a table end: every row before the split
// belongs to an element below `library`, every row after it to a later one.
// Only rows past the known library rows are read, so a build on a stratum
// reads its workspace's rows.
template <class Row, class ElementOf>
std::uint32_t library_rows_of(const lower::LayeredRows<Row>& rows, std::uint32_t library, bool layered_on_library,
                              ElementOf element_of, const char* table) {
  // Stops at the first row of a later element: with library 3 and rows of elements 0, 2, 5, 6 the
  // split is 2.
  std::size_t split = known_library_rows(rows, layered_on_library);
  while (split < rows.size() && element_of(rows[split]) < library) ++split;
  // The rest of the table must hold no library row. With library 3 and rows of elements 0, 5, 1
  // the split is 1 and row 2 throws.
  for (std::size_t r = split; r < rows.size(); ++r) {
    if (element_of(rows[r]) < library) {
      throw index::InternalError(std::string("split_library_range: a library row of ") + table +
                                 " follows a workspace row");
    }
  }
  // This is 0 for a table without library rows and the table's size when all its rows are the
  // library's.
  return static_cast<std::uint32_t>(split);
}

}  // namespace

// A new PassRange member needs a line here: left out, it stays 0 .. 0, and the split below would
// then move boundaries of a range whose end is wrong.
PassRange whole_model_range(const lower::LoweredTables& t) noexcept {
  PassRange range;
  range.elements = all_rows_of(t.elements);
  range.references = all_rows_of(t.references);
  range.memberships = all_rows_of(t.memberships);
  range.feature_values = all_rows_of(t.feature_values);
  range.operand_lists = all_rows_of(t.operand_lists);
  range.operand_entries = all_rows_of(t.operand_entries);
  range.body_expressions = all_rows_of(t.body_expressions);
  range.chain_features = all_rows_of(t.chain_features);
  range.name_expressions = all_rows_of(t.name_expressions);
  range.annotation_links = all_rows_of(t.annotation_links);
  range.retained_expressions = all_rows_of(t.retained_expressions);
  range.invocations = all_rows_of(t.invocations);
  range.ownership_links = all_rows_of(t.ownership_links);
  return range;
}

std::pair<PassRange, PassRange> split_library_range(const lower::LoweredTables& t, std::uint32_t library_elements,
                                                    std::uint32_t library_references) {
  // Equal counts pass and leave the workspace empty. A larger count would put begin past end, and
  // the unsigned size() would wrap.
  if (library_elements > t.elements.size() || library_references > t.references.size()) {
    throw index::InternalError("split_library_range: the library holds more rows than the model");
  }
  const PassRange whole = whole_model_range(t);
  PassRange library = whole;
  PassRange workspace = whole;
  // Takes the table as a pointer to member so that both ranges move together: 10 rows split at 4
  // become 0 .. 4 and 4 .. 10.
  const auto split = [&](RowRange PassRange::*table, std::uint32_t at) {
    (library.*table).end = at;
    (workspace.*table).begin = at;
  };
  const std::uint32_t l = library_elements;
  // Requires a nonempty library, so that a base size of 0 is not taken for a match with a library
  // of no elements.
  const bool layered = l > 0 && t.elements.base_size() == l;
  split(&PassRange::elements, l);
  split(&PassRange::references, library_references);
  // The references of library elements are the library's references.
  const std::size_t known_references =
      t.references.base_size() == library_references ? known_library_rows(t.references, layered) : 0;
  // The boundary is given here, not searched for, so each row is tested against it in both
  // directions. With 5 library elements and 3 library references, reference 2 of element 7 throws,
  // and so does reference 3 of element 4.
  for (std::size_t r = known_references; r < t.references.size(); ++r) {
    if ((t.references[r].element < l) != (r < library_references)) {
      throw index::InternalError("split_library_range: a reference lies outside its element's part of the model");
    }
  }
  // A record goes with its member's element, not with an owner.
  split(&PassRange::memberships,
        library_rows_of(t.memberships, l, layered, [](const lower::MembershipEntry& r) { return r.member; },
                        "memberships"));
  split(&PassRange::feature_values,
        library_rows_of(t.feature_values, l, layered, [](const lower::FeatureValueRow& r) { return r.feature; },
                        "feature values"));
  split(&PassRange::operand_lists,
        library_rows_of(t.operand_lists, l, layered, [](const lower::OperandList& r) { return r.expression; },
                        "operand lists"));
  split(&PassRange::operand_entries,
        library_rows_of(t.operand_entries, l, layered, [](const lower::OperandEntry& r) { return r.expression; },
                        "operand entries"));
  split(&PassRange::body_expressions,
        library_rows_of(t.body_expressions, l, layered, [](const lower::ExpressionPair& r) { return r.expression; },
                        "body expressions"));
  split(&PassRange::chain_features,
        library_rows_of(t.chain_features, l, layered, [](const lower::ChainFeatures& r) { return r.expression; },
                        "chain features"));
  split(&PassRange::name_expressions,
        library_rows_of(t.name_expressions, l, layered, [](const lower::ExpressionPair& r) { return r.expression; },
                        "name expressions"));
  split(&PassRange::annotation_links,
        library_rows_of(t.annotation_links, l, layered, [](const lower::AnnotationLink& r) { return r.annotating; },
                        "annotation links"));
  split(&PassRange::retained_expressions,
        library_rows_of(t.retained_expressions, l, layered, [](const lower::LoweredExpression& r) { return r.element; },
                        "retained expressions"));
  split(&PassRange::invocations,
        library_rows_of(t.invocations, l, layered, [](const lower::InvocationRow& r) { return r.expression; },
                        "invocations"));
  // Ownership links are assigned by their owner, unlike the membership records above.
  split(&PassRange::ownership_links,
        library_rows_of(t.ownership_links, l, layered, [](const lower::OwnershipLink& r) { return r.owner; },
                        "ownership links"));
  return {library, workspace};
}

}  // namespace velmar::sysml_resolution::resolve
