#include "velmar/sysml_resolution/resolve/pass_range.hpp"

#include <string>
#include <vector>

#include "velmar/sysml_resolution/index/storage.hpp"

namespace velmar::sysml_resolution::resolve {
namespace {

template <class Row>
RowRange all_rows_of(const std::vector<Row>& rows) noexcept {
  return RowRange{0, static_cast<std::uint32_t>(rows.size())};
}

// Where the library's rows of a table end: every row before the split
// belongs to an element below `library`, every row after it to a later one.
template <class Row, class ElementOf>
std::uint32_t library_rows_of(const std::vector<Row>& rows, std::uint32_t library, ElementOf element_of,
                              const char* table) {
  std::size_t split = 0;
  while (split < rows.size() && element_of(rows[split]) < library) ++split;
  for (std::size_t r = split; r < rows.size(); ++r) {
    if (element_of(rows[r]) < library) {
      throw index::InternalError(std::string("split_library_range: a library row of ") + table +
                                 " follows a workspace row");
    }
  }
  return static_cast<std::uint32_t>(split);
}

}  // namespace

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
  if (library_elements > t.elements.size() || library_references > t.references.size()) {
    throw index::InternalError("split_library_range: the library holds more rows than the model");
  }
  const PassRange whole = whole_model_range(t);
  PassRange library = whole;
  PassRange workspace = whole;
  const auto split = [&](RowRange PassRange::*table, std::uint32_t at) {
    (library.*table).end = at;
    (workspace.*table).begin = at;
  };
  const std::uint32_t l = library_elements;
  split(&PassRange::elements, l);
  split(&PassRange::references, library_references);
  // The references of library elements are the library's references.
  for (std::size_t r = 0; r < t.references.size(); ++r) {
    if ((t.references[r].element < l) != (r < library_references)) {
      throw index::InternalError("split_library_range: a reference lies outside its element's part of the model");
    }
  }
  split(&PassRange::memberships,
        library_rows_of(t.memberships, l, [](const lower::MembershipEntry& r) { return r.member; }, "memberships"));
  split(&PassRange::feature_values,
        library_rows_of(t.feature_values, l, [](const lower::FeatureValueRow& r) { return r.feature; },
                        "feature values"));
  split(&PassRange::operand_lists,
        library_rows_of(t.operand_lists, l, [](const lower::OperandList& r) { return r.expression; },
                        "operand lists"));
  split(&PassRange::operand_entries,
        library_rows_of(t.operand_entries, l, [](const lower::OperandEntry& r) { return r.expression; },
                        "operand entries"));
  split(&PassRange::body_expressions,
        library_rows_of(t.body_expressions, l, [](const lower::ExpressionPair& r) { return r.expression; },
                        "body expressions"));
  split(&PassRange::chain_features,
        library_rows_of(t.chain_features, l, [](const lower::ChainFeatures& r) { return r.expression; },
                        "chain features"));
  split(&PassRange::name_expressions,
        library_rows_of(t.name_expressions, l, [](const lower::ExpressionPair& r) { return r.expression; },
                        "name expressions"));
  split(&PassRange::annotation_links,
        library_rows_of(t.annotation_links, l, [](const lower::AnnotationLink& r) { return r.annotating; },
                        "annotation links"));
  split(&PassRange::retained_expressions,
        library_rows_of(t.retained_expressions, l, [](const lower::LoweredExpression& r) { return r.element; },
                        "retained expressions"));
  split(&PassRange::invocations,
        library_rows_of(t.invocations, l, [](const lower::InvocationRow& r) { return r.expression; }, "invocations"));
  split(&PassRange::ownership_links,
        library_rows_of(t.ownership_links, l, [](const lower::OwnershipLink& r) { return r.owner; },
                        "ownership links"));
  return {library, workspace};
}

}  // namespace velmar::sysml_resolution::resolve
