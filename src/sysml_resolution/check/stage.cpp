#include "check/stage.hpp"

#include <algorithm>
#include <cassert>
#include <exception>
#include <limits>
#include <string>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/task_arena.h>

#include "check/context.hpp"
#include "check/member_findings.hpp"
#include "publication_index/orders.hpp"
#include "core/pass_collection.hpp"
#include "resolve/anchor_lookup.hpp"
#include "resolve/library_memo.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using index::StorageError;
using diagnose::DiagnosticTag;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();
// Spare room a per-document list keeps rather than being copied to fit.
constexpr std::size_t kSpareRowsKept = 4096;

// The category byte of a parse finding's code: from the parser's category
// (0 ordinary, 1 unsupported grammar, 2 unresolved symbol; 9 when unset).
std::uint8_t parse_finding_category(const sysml_parser::ParseDiagnostic& diagnostic) noexcept {
  if (!diagnostic.category) return 9;
  switch (*diagnostic.category) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 3;
    default: return 9;
  }
}

// A parse finding as a publication finding, in editor positions. A finding
// without an offset (or whose start cannot be placed) stands at the end of
// the text; an end that cannot be placed equals the start.
SemanticDiagnostic parse_finding(const sysml_parser::ParseDiagnostic& diagnostic,
                                 const lower::DocumentPositionIndex& document, SharedText uri) {
  const syntax::LineIndex& lines = document.line_index;
  const std::uint64_t text_end = lines.text_len;
  const std::uint64_t offset = diagnostic.offset.value_or(text_end);
  const std::uint64_t length = diagnostic.length.value_or(1);
  auto start = syntax::position_of_offset(lines, offset);
  if (!start) start = syntax::position_of_offset(lines, text_end);
  std::optional<syntax::EditorPosition> end;
  if (start && offset <= std::numeric_limits<std::uint64_t>::max() - length) {
    end = syntax::position_of_offset(lines, offset + length);
  }
  const syntax::EditorPosition from = start.value_or(syntax::EditorPosition{});
  const syntax::EditorPosition to = end.value_or(from);
  SemanticDiagnostic finding;
  finding.document_uri = std::move(uri);
  finding.range = syntax::TextRange{from.line, from.character, to.line, to.character};
  finding.message = diagnostic.message;
  finding.code = DiagnosticCode(diagnostic.code.value_or("parse_error"), parse_finding_category(diagnostic));
  finding.severity = diagnostic.advisory == true ? diagnose::severity::kWarning : diagnose::severity::kError;
  finding.semantic = false;
  return finding;
}

// The code of an unsupported member's body context: contexts 0 to 10 give
// tags 1 to 11, 11 to 17 give 17, 18, 14, 15, 12, 13, 16, and 18 to 23 give
// 19 to 24.
DiagnosticTag unsupported_member_tag(lower::UnsupportedMemberContext context) noexcept {
  constexpr std::array<std::uint8_t, lower::kUnsupportedMemberContextCount> kTags{
      1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 17, 18, 14, 15, 12, 13, 16, 19, 20, 21, 22, 23, 24};
  const auto code = static_cast<std::uint8_t>(context);
  return static_cast<DiagnosticTag>(code < kTags.size() ? kTags[code] : 24);
}

Status report_parse_findings(DocumentContext& context) {
  if (context.document < context.input.documents.size()) {
    const auto& position = context.model().positions[context.document];
    for (const auto& diagnostic : context.input.documents[context.document].parse_diagnostics) {
      context.findings.push_back(
          parse_finding(diagnostic, position, document_uri_text(context.model(), context.document)));
    }
  }
  return ok_status();
}

Status report_unsupported_members(DocumentContext& context) {
  if (context.document == kMaxIndex) return StorageError::capacity();
  const auto& skipped = context.model().tables.skipped_members;
  for (const std::uint32_t i : context.tables.skipped[context.document]) {
    const lower::SkippedMember& member = skipped[i];
    auto range = document_span_to_range(context.model(), member.document, member.span.offset, member.span.len);
    if (!range.ok()) return range.error();
    const DiagnosticCode code(unsupported_member_tag(member.reason));
    SemanticDiagnostic finding;
    finding.document_uri = document_uri_text(context.model(), member.document);
    finding.range = range.value();
    finding.message = SharedText::of_static(diagnose::diagnostic_code_default_message(code));
    finding.code = code;
    finding.severity = diagnose::severity::kWarning;
    finding.semantic = true;
    context.findings.push_back(std::move(finding));
  }
  return ok_status();
}

// Step 9 holds the per-document check driver; step 10 the expression checks:
// values against their receivers, assignments, units, dimensions, Boolean
// constraints, then what expressions name.
Status run_expression_checks(DocumentContext& context) {
  if (!context.input.resolution_available) return ok_status();
  if (auto status = check_feature_values(context); !status.ok()) return status;
  if (auto status = check_assignment_values(context); !status.ok()) return status;
  if (auto status = check_assignment_targets(context); !status.ok()) return status;
  if (auto status = check_unit_symbols(context); !status.ok()) return status;
  if (auto status = check_dimension_conflicts(context); !status.ok()) return status;
  if (auto status = check_boolean_constraints(context); !status.ok()) return status;
  if (auto status = check_filter_conditions(context); !status.ok()) return status;
  if (auto status = check_calculation_bindings(context); !status.ok()) return status;
  return run_invocation_checks(context);
}

// The findings of one document, in the fixed order of its steps, sorted.
Indexed<bool> report_missing_library_context_among(const index::PublicationIndex& publication, DocumentIdx document,
                                                   std::size_t first, LibraryBaseline library_baseline,
                                                   std::vector<SemanticDiagnostic>& findings,
                                                   const std::vector<ReferenceIdx>* imports);

}  // namespace

Status collect_check_diagnostics(DocumentContext& context, ElapsedTime& namespace_time,
                                 std::vector<index::RangeRow>& ranges) {
  const std::size_t first = context.findings.size();
  const bool resolved = context.input.resolution_available;
  using Step = Status (*)(DocumentContext&);
  const auto run = [&](Step step) { return step(context); };
  for (Step step : {report_parse_findings, report_unsupported_members}) {
    if (auto status = run(step); !status.ok()) return status;
  }
  if (resolved) {
    for (Step step : {report_reference_outcomes, check_resolved_references}) {
      if (auto status = run(step); !status.ok()) return status;
    }
    if (context.tables.library_present) {
      if (auto status = report_library_anchors(context); !status.ok()) return status;
    }
    for (Step step : {check_derived_redefinitions, check_operand_counts, report_specialization_cycles}) {
      if (auto status = run(step); !status.ok()) return status;
    }
  }
  for (Step step : {run_document_checks, run_expression_checks}) {
    if (auto status = run(step); !status.ok()) return status;
  }
  const auto started = Clock::now();
  if (auto status = run_namespace_checks(context); !status.ok()) return status;
  namespace_time.add(Clock::now() - started);
  for (Step step : {report_duplicate_root_packages, run_host_checks}) {
    if (auto status = run(step); !status.ok()) return status;
  }
  // Without a broken reference every import lies in its element's bucket.
  const std::vector<ReferenceIdx>* imports =
      context.tables.broken_reference ? nullptr : &context.tables.imports[context.document];
  if (auto status = report_missing_library_context_among(context.publication, context.document, first,
                                                         context.input.library_baseline, context.findings, imports);
      !status.ok()) {
    return status;
  }
  sort_findings(std::span<SemanticDiagnostic>(context.findings).subspan(first));
  if (context.findings.size() > kMaxIndex) return StorageError::capacity();
  ranges[context.document] =
      index::RangeRow{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(context.findings.size())};
  return ok_status();
}

namespace {

[[noreturn]] void library_row_taken(const char* table) {
  throw index::InternalError(std::string("check stage: a workspace row of the ") + table +
                             " belongs to a library element");
}

// Calls `visit(i)` for every implied relationship whose source is at or
// above `first`, in list order. The list is sorted by kind, then source, so
// the sources of one kind at or above `first` form one run: each kind costs
// two binary searches, not a walk over the library's relationships.
template <typename Visit>
void for_each_implied_from(std::span<const resolve::ImpliedRelationship> implied, ElementIdx first, Visit visit) {
  if (first == 0) {
    for (std::uint32_t i = 0; i < implied.size(); ++i) visit(i);
    return;
  }
  assert(std::is_sorted(implied.begin(), implied.end()));
  auto at = implied.begin();
  while (at != implied.end()) {
    const ReferenceKind kind = at->kind;
    const auto kind_end =
        std::partition_point(at, implied.end(), [&](const resolve::ImpliedRelationship& r) { return r.kind == kind; });
    const auto from =
        std::partition_point(at, kind_end, [&](const resolve::ImpliedRelationship& r) { return r.source < first; });
    for (auto it = from; it != kind_end; ++it) visit(static_cast<std::uint32_t>(it - implied.begin()));
    at = kind_end;
  }
}

// Fills `runs` with `count` rows: `walk(place)` calls `place(row, value)`
// for every value, the same calls each time it is called; it is called
// twice, to count the rows and to fill them.
template <typename V, typename Walk>
void for_each_row_run(RowRuns<V>& runs, std::size_t count, Walk walk) {
  runs.starts.assign(count + 1, 0);
  walk([&](std::size_t row, V) { ++runs.starts[row + 1]; });
  for (std::size_t r = 0; r < count; ++r) runs.starts[r + 1] += runs.starts[r];
  runs.values.resize(runs.starts[count]);
  std::vector<std::uint32_t> next(runs.starts.begin(), runs.starts.end() - 1);
  walk([&](std::size_t row, V value) { runs.values[next[row]++] = value; });
}

// The first value given for each row, rows ascending; `given` is in the
// order the values were given.
template <typename V>
std::vector<std::pair<std::uint32_t, V>> first_per_row(std::vector<std::pair<std::uint32_t, V>> given) {
  std::stable_sort(given.begin(), given.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  given.erase(std::unique(given.begin(), given.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              given.end());
  given.shrink_to_fit();
  return given;
}

// The element rows of the elements from `from.elements` on, read from the
// rows of every table from its start in `from`. A row there that belongs
// to an element before `from.elements` would change a row the library's
// share holds: the build fails loudly rather than reading a stale row.
Indexed<ElementRows> make_element_rows(const index::PublicationIndex& publication, bool resolution_available,
                                       const TableStarts& from) {
  const auto& model = publication.model;
  const auto& elements = model.tables.elements;
  const auto n = static_cast<ElementIdx>(elements.size());
  const ElementIdx first = from.elements;
  const std::size_t count = n - first;
  ElementRows rows;
  rows.first = first;

  // Owned elements, then owned references, each by owner: the rows are
  // counted, then filled in table order, so every row's run ascends. An
  // element owned by one before `first` (a live member of a layer's frozen
  // package) is in no row: the owner's row and checks (its namespace's
  // names among them) are the layer's.
  for_each_row_run(rows.children, count, [&](const auto& place) {
    for (ElementIdx e = first; e < n; ++e) {
      const auto& owner = elements[e].owner;
      if (!owner || *owner >= n || *owner < first) continue;
      place(*owner - first, e);
    }
  });

  const auto& references = model.tables.references;
  rows.chaining_references.assign(count, 0);
  for (ReferenceIdx r = from.references; r < references.size(); ++r) {
    const ElementIdx owner = references[r].element;
    if (owner >= n || owner < first || references[r].kind != kinds::kFeatureChaining) continue;
    std::uint8_t& chains = rows.chaining_references[owner - first];
    if (chains < std::numeric_limits<std::uint8_t>::max()) ++chains;
  }
  for_each_row_run(rows.owned_references, count, [&](const auto& place) {
    for (ReferenceIdx r = from.references; r < references.size(); ++r) {
      const ElementIdx owner = references[r].element;
      if (owner >= n) continue;
      if (owner < first) library_row_taken("references");
      place(owner - first, r);
    }
  });

  rows.applied_metadata.assign(count, 0);
  const auto& links = model.tables.annotation_links;
  std::vector<std::pair<std::uint32_t, ElementIdx>> annotated;
  for (std::size_t i = from.annotation_links; i < links.size(); ++i) {
    const auto& link = links[i];
    if (link.annotating >= n) continue;
    if (link.annotating < first) library_row_taken("annotation links");
    const std::size_t row = link.annotating - first;
    annotated.emplace_back(static_cast<std::uint32_t>(row), link.annotated);
    if (elements[link.annotating].kind == ElementKind::Metadata) rows.applied_metadata[row] = 1;
  }
  rows.first_annotated.set = first_per_row(std::move(annotated));

  // A membership stores the visibility plus one (0: none written); the
  // first membership of an element gives its visibility.
  rows.visibility.assign(count, 0);
  rows.written_visibility.assign(count, 0);
  std::vector<std::uint8_t> seen(count, 0);
  const auto& memberships = model.tables.memberships;
  for (std::size_t i = from.memberships; i < memberships.size(); ++i) {
    const auto& membership = memberships[i];
    if (membership.member >= n) continue;
    if (membership.member < first) library_row_taken("memberships");
    const std::size_t row = membership.member - first;
    if (seen[row] != 0) continue;
    seen[row] = 1;
    rows.written_visibility[row] = membership.visibility;
    if (membership.visibility == 2 || membership.visibility == 3) {
      rows.visibility[row] = static_cast<std::uint8_t>(membership.visibility - 1);
    }
  }

  const auto& implied = publication.resolution->implied_relationships;
  rows.crossed.assign(count, 0);
  if (resolution_available) {
    const auto cross = [&](ElementIdx target) {
      if (target >= n) return;
      if (target >= first) {
        rows.crossed[target - first] = 1;
      } else {
        rows.crossed_before.push_back(target);
      }
    };
    for (ReferenceIdx r = from.references; r < references.size(); ++r) {
      if (references[r].kind != kinds::kCrossSubsetting) continue;
      if (const auto target = publication.resolution->target_of(r)) cross(*target);
    }
    for (ReferenceIdx r = from.references; r < references.size(); ++r) {
      if (references[r].kind == kinds::kConjugation && publication.resolution->target_of(r)) {
        rows.conjugated.push_back(references[r].element);
      }
    }
    for_each_implied_from(implied, first, [&](std::uint32_t i) {
      if (implied[i].kind == kinds::kCrossSubsetting) cross(implied[i].target);
      if (implied[i].kind == kinds::kConjugation) rows.conjugated.push_back(implied[i].source);
    });
    const auto sort_unique = [](std::vector<ElementIdx>& list) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    };
    sort_unique(rows.crossed_before);
    sort_unique(rows.conjugated);
  }

  const auto& values = model.tables.feature_values;
  if (values.size() >= kMaxIndex) return StorageError::capacity();
  rows.has_value.assign(count, 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bound;
  for (std::uint32_t i = from.feature_values; i < values.size(); ++i) {
    const ElementIdx feature = values[i].feature;
    if (feature >= n) continue;
    if (feature < first) library_row_taken("feature values");
    const std::size_t row = feature - first;
    rows.has_value[row] = 1;
    if (!values[i].is_default) bound.emplace_back(static_cast<std::uint32_t>(row), i + 1);
  }
  rows.first_bound_value.set = first_per_row(std::move(bound));
  return rows;
}

// The library's share applies to this model: the model holds at least the
// library's rows of every table, and its first documents are the
// library's.
bool share_fits(const LibraryCheckRows& share, const lower::FrozenLoweredModel& model) {
  const auto& t = model.tables;
  const TableStarts& c = share.counts;
  return c.elements <= t.elements.size() && c.references <= t.references.size() &&
         share.documents <= model.positions.size() && c.memberships <= t.memberships.size() &&
         c.annotation_links <= t.annotation_links.size() && c.feature_values <= t.feature_values.size() &&
         c.filter_conditions <= t.filter_conditions.size() && c.invocations <= t.invocations.size() &&
         c.triggers <= t.triggers.size() && c.textual_annotations <= t.textual_annotations.size() &&
         c.skipped_members <= t.skipped_members.size() &&
         share.rows.first == 0 && share.rows.crossed.size() == c.elements;
}

// Whether every table the check rows count is small enough for an index.
template <class Model>
bool check_counts_fit(const Model& model) {
  const auto& t = model.tables;
  return t.elements.size() < kMaxIndex && t.references.size() < kMaxIndex && model.positions.size() < kMaxIndex &&
         t.memberships.size() < kMaxIndex && t.annotation_links.size() < kMaxIndex &&
         t.feature_values.size() < kMaxIndex && t.filter_conditions.size() < kMaxIndex &&
         t.invocations.size() < kMaxIndex && t.triggers.size() < kMaxIndex && t.textual_annotations.size() < kMaxIndex;
}

// The table sizes the check rows of `model` were made for.
template <class Model>
void count_check_tables(LibraryCheckRows& share, const Model& model) {
  const auto& t = model.tables;
  share.counts.elements = static_cast<std::uint32_t>(t.elements.size());
  share.counts.references = static_cast<std::uint32_t>(t.references.size());
  share.documents = static_cast<std::uint32_t>(model.positions.size());
  share.counts.memberships = static_cast<std::uint32_t>(t.memberships.size());
  share.counts.annotation_links = static_cast<std::uint32_t>(t.annotation_links.size());
  share.counts.feature_values = static_cast<std::uint32_t>(t.feature_values.size());
  share.counts.filter_conditions = static_cast<std::uint32_t>(t.filter_conditions.size());
  share.counts.invocations = static_cast<std::uint32_t>(t.invocations.size());
  share.counts.triggers = static_cast<std::uint32_t>(t.triggers.size());
  share.counts.textual_annotations = static_cast<std::uint32_t>(t.textual_annotations.size());
  share.counts.skipped_members = static_cast<std::uint32_t>(t.skipped_members.size());
}

// Whether a textual representation from `from` on annotates (itself or
// through its owner) no element of the tables.
template <class Tables>
void mark_broken_annotations(LibraryCheckRows& share, const Tables& t, std::size_t from) {
  const auto& elements = t.elements;
  const auto& annotations = t.textual_annotations;
  for (std::size_t i = from; i < annotations.size(); ++i) {
    const auto& annotation = annotations[i];
    if (annotation.kind != lower::AnnotationKind::TextualRepresentation || annotation.language) continue;
    ElementIdx annotated = annotation.element;
    if (annotated < elements.size() && elements[annotated].owner) annotated = *elements[annotated].owner;
    share.broken_annotation |= annotated >= elements.size();
  }
}

// The library anchors the checks read, found by qualified name, and the
// named root elements in name order.
template <class Model, class Names>
void find_anchors_and_roots(LibraryCheckRows& share, const Model& model, const Names& given_names) {
  std::optional<resolve::QualifiedNameIndex> scratch;
  const auto& names = resolve::name_map_or_build(given_names, model, scratch);
  share.integer_anchor = names.find(model, "ScalarValues::Integer").unique();
  share.measurement_unit_found = names.find(model, "MeasurementReferences::MeasurementUnit").unique().has_value();
  share.trigger_anchors.boolean = names.find(model, "ScalarValues::Boolean").unique();
  share.trigger_anchors.time_instant = names.find(model, "Time::TimeInstantValue").unique();
  share.trigger_anchors.duration = names.find(model, "ISQBase::DurationValue").unique();
  const auto& elements = model.tables.elements;
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    if (named_root(elements[e])) share.named_roots.emplace_back(elements[e].name, e);
  }
  std::sort(share.named_roots.begin(), share.named_roots.end());
}

}  // namespace

Indexed<std::shared_ptr<const LibraryCheckRows>> make_library_check_rows(const index::PublicationIndex& library) {
  const auto& model = library.model;
  const auto& t = model.tables;
  if (!check_counts_fit(model)) return StorageError::capacity();
  auto share = std::make_shared<LibraryCheckRows>();
  auto rows = make_element_rows(library, true, TableStarts{});
  if (!rows.ok()) return rows.error();
  share->rows = std::move(rows).value();
  count_check_tables(*share, model);
  const auto& elements = t.elements;
  for (const auto& reference : t.references) share->broken_reference |= reference.element >= elements.size();
  for (const auto& relationship : library.resolution->implied_relationships) {
    share->broken_implied |= relationship.source >= elements.size();
  }
  mark_broken_annotations(*share, t, 0);
  find_anchors_and_roots(*share, model, library.resolution->implied_anchors.names);
  return std::shared_ptr<const LibraryCheckRows>(std::move(share));
}

namespace {

// `rows` (from the library's first element on) followed by `later` (the
// rows from `rows`' end on), as one run from the first element.
ElementRows joined_element_rows(const ElementRows& rows, ElementRows later) {
  const auto count = static_cast<std::uint32_t>(rows.visibility.size());
  ElementRows joined = rows;
  const auto join_runs = [](auto& into, const auto& from) {
    const auto shift = static_cast<std::uint32_t>(into.values.size());
    into.starts.reserve(into.starts.size() + from.starts.size());
    for (std::size_t r = 1; r < from.starts.size(); ++r) into.starts.push_back(from.starts[r] + shift);
    into.values.insert(into.values.end(), from.values.begin(), from.values.end());
  };
  join_runs(joined.owned_references, later.owned_references);
  join_runs(joined.children, later.children);
  const auto join = [](auto& into, const auto& from) { into.insert(into.end(), from.begin(), from.end()); };
  join(joined.visibility, later.visibility);
  join(joined.written_visibility, later.written_visibility);
  for (const ElementIdx target : later.crossed_before) {
    if (target < count) joined.crossed[target] = 1;
  }
  join(joined.crossed, later.crossed);
  join(joined.applied_metadata, later.applied_metadata);
  for (const auto& [row, value] : later.first_annotated.set) joined.first_annotated.set.emplace_back(row + count, value);
  join(joined.chaining_references, later.chaining_references);
  for (const auto& [row, value] : later.first_bound_value.set) {
    joined.first_bound_value.set.emplace_back(row + count, value);
  }
  join(joined.has_value, later.has_value);
  // (The later rows' conjugated types are later elements: they follow.)
  join(joined.conjugated, later.conjugated);
  return joined;
}

#ifndef NDEBUG
bool same_element_rows(const ElementRows& a, const ElementRows& b) {
  return a.first == b.first && a.owned_references.starts == b.owned_references.starts &&
         a.owned_references.values == b.owned_references.values && a.children.starts == b.children.starts &&
         a.children.values == b.children.values && a.visibility == b.visibility &&
         a.written_visibility == b.written_visibility && a.crossed == b.crossed &&
         a.crossed_before == b.crossed_before && a.applied_metadata == b.applied_metadata &&
         a.first_annotated.set == b.first_annotated.set && a.chaining_references == b.chaining_references &&
         a.first_bound_value.set == b.first_bound_value.set && a.has_value == b.has_value &&
         a.conjugated == b.conjugated;
}
#endif

}  // namespace

Indexed<std::shared_ptr<const LibraryCheckRows>> make_library_check_rows(
    const index::PublicationIndex& layer, const std::shared_ptr<const LibraryCheckRows>& under,
    std::span<const resolve::ImpliedRelationship> under_implied) {
  const auto& model = layer.model;
  const auto& t = model.tables;
  const auto whole = [&] { return make_library_check_rows(layer); };
  // (Tables past 32-bit positions fail there.)
  if (under == nullptr || !share_fits(*under, model) || !check_counts_fit(model)) return whole();
  const TableStarts& from = under->counts;
  const auto& elements = t.elements;
  const auto& implied = layer.resolution->implied_relationships;
  // The later rows are the layer's own: owned by later elements, and the
  // library elements' implied relationships the library's (the later rows'
  // walk reads the rest).
  for (ElementIdx e = from.elements; e < elements.size(); ++e) {
    const auto& owner = elements[e].owner;
    if (owner && *owner < from.elements) return whole();
  }
  for (ReferenceIdx r = from.references; r < t.references.size(); ++r) {
    if (t.references[r].element < from.elements) return whole();
  }
  if (!resolve::leads_relationships(under_implied, implied, from.elements)) return whole();
  const auto& links = t.annotation_links;
  for (std::size_t i = from.annotation_links; i < links.size(); ++i) {
    if (links[i].annotating < from.elements) return whole();
  }
  const auto& memberships = t.memberships;
  for (std::size_t i = from.memberships; i < memberships.size(); ++i) {
    if (memberships[i].member < from.elements) return whole();
  }
  const auto& values = t.feature_values;
  for (std::size_t i = from.feature_values; i < values.size(); ++i) {
    if (values[i].feature < from.elements) return whole();
  }
  auto later = make_element_rows(layer, true, from);
  if (!later.ok()) return later.error();
  auto share = std::make_shared<LibraryCheckRows>();
  share->rows = joined_element_rows(under->rows, std::move(later).value());
#ifndef NDEBUG
  // In builds with checks, the rows are those of every element.
  {
    auto every = make_element_rows(layer, true, TableStarts{});
    if (!every.ok() || !same_element_rows(every.value(), share->rows)) {
      throw index::InternalError("make_library_check_rows: the library's rows joined with the layer's differ from "
                                 "the rows of every element");
    }
  }
#endif
  count_check_tables(*share, model);
  // (Every later reference names a later element, checked above.)
  share->broken_reference = under->broken_reference;
  for (ReferenceIdx r = from.references; r < t.references.size(); ++r) {
    share->broken_reference |= t.references[r].element >= elements.size();
  }
  for (const auto& relationship : implied) share->broken_implied |= relationship.source >= elements.size();
  share->broken_annotation = under->broken_annotation;
  mark_broken_annotations(*share, t, from.textual_annotations);
  find_anchors_and_roots(*share, model, layer.resolution->implied_anchors.names);
  return std::shared_ptr<const LibraryCheckRows>(std::move(share));
}

bool measurement_unit_found(const index::PublicationIndex& publication, const StageTables& tables) {
  if (!tables.measurement_unit_found) {
    std::optional<resolve::QualifiedNameIndex> scratch;
    const auto& model = publication.model;
    const auto& names = resolve::name_map_or_build(publication.resolution->implied_anchors.names, model, scratch);
    tables.measurement_unit_found =
        names.find(model, "MeasurementReferences::MeasurementUnit").unique().has_value();
  }
  return *tables.measurement_unit_found;
}

namespace {

// The stage's tables, made step by step: the per-document lists of the
// elements, references, relationships and regions, then the anchors and
// values, then the sites, the suppressed references and the root
// packages. Each field is what a step hands to a later one.
struct StageTablesBuild {
  const index::PublicationIndex& publication;
  const CheckStageInput& input;
  const bool resolution_available = input.resolution_available;
  const lower::FrozenLoweredModel& model = publication.model;
  const lower::LayeredRows<lower::ElementRow>& elements = model.tables.elements;
  const std::size_t documents = model.positions.size();
  StageTables tables;
  std::vector<std::uint8_t> checked;
  const LibraryCheckRows* share = nullptr;
  TableStarts from;

  Indexed<StageTables> run() {
    if (elements.size() >= kMaxIndex || model.tables.references.size() >= kMaxIndex || documents >= kMaxIndex) {
      return StorageError::capacity();
    }
    tables.element_count = static_cast<std::uint32_t>(elements.size());
    tables.elements.resize(documents);
    tables.references.resize(documents);
    tables.assign_targets.resize(documents);
    tables.imports.resize(documents);
    tables.implied.resize(documents);
    tables.skipped.resize(documents);
    // The per-document lists are read only for the documents the stage
    // checks (every workspace document, a library one only in scope): the
    // others' stay empty.
    checked.assign(documents, 0);
    for (const DocumentIdx d :
         documents_to_check(model, input.first_checked_document, static_cast<DocumentIdx>(documents), input.check_scope)) {
      checked[d] = 1;
    }
    share = resolution_available ? input.library_rows.get() : nullptr;
    if (share != nullptr && !share_fits(*share, model)) share = nullptr;
    if (share != nullptr && std::any_of(checked.begin(), checked.begin() + share->documents,
                                        [](std::uint8_t c) { return c != 0; })) {
      share = nullptr;
    }
    if (input.continued_document) {
      // Its elements in the share were checked by the layer's build: the
      // walks from the share's counts on reach only the later ones.
      if (share == nullptr || *input.continued_document >= documents) {
        throw index::InternalError("check stage: a continued document without the layer's check rows");
      }
      checked[*input.continued_document] = 1;
    }
    if (share != nullptr) {
      from = share->counts;
      tables.library_rows = std::shared_ptr<const ElementRows>(input.library_rows, &share->rows);
      tables.share_named_roots = std::shared_ptr<const std::vector<std::pair<lower::TextId, ElementIdx>>>(
          input.library_rows, &share->named_roots);
      tables.share_elements = share->counts.elements;
      if (input.continued_document) {
        tables.library_passed_on = share->passed_on;
        tables.library_elements = share->counts.elements;
      }
      tables.broken_reference = share->broken_reference;
      tables.broken_implied = share->broken_implied;
      tables.broken_annotation = share->broken_annotation;
    }

    if (auto error = document_lists()) return *error;
    if (auto error = anchors_and_values()) return *error;
    if (auto error = site_lists()) return *error;
    root_packages();
    return std::move(tables);
  }

  // The elements, references, implied relationships, control attachments,
  // recovered regions and unsupported members by document, and the element
  // rows.
  std::optional<StorageError> document_lists() {
    for (ElementIdx e = from.elements; e < elements.size(); ++e) {
      if (elements[e].document >= documents) return StorageError::invalid();
      if (checked[elements[e].document] != 0) tables.elements[elements[e].document].push_back(e);
    }
    const auto& references = model.tables.references;
    for (ReferenceIdx r = from.references; r < references.size(); ++r) {
      const ElementIdx owner = references[r].element;
      if (owner >= elements.size()) {
        tables.broken_reference = true;
        continue;
      }
      const DocumentIdx document = elements[owner].document;
      if (checked[document] != 0) {
        tables.references[document].push_back(r);
        if (references[r].import_descriptor) tables.imports[document].push_back(r);
        if (references[r].kind == lower::ReferenceKind::AssignTarget) tables.assign_targets[document].push_back(r);
      }
    }
    auto rows = make_element_rows(publication, resolution_available, from);
    if (!rows.ok()) return rows.error();
    tables.rows = std::move(rows).value();

    const auto& implied = publication.resolution->implied_relationships;
    tables.implied_redefinitions.resize(documents);
    for_each_implied_from(implied, from.elements, [&](std::uint32_t i) {
      if (implied[i].source >= elements.size()) {
        tables.broken_implied = true;
        return;
      }
      const DocumentIdx document = elements[implied[i].source].document;
      if (checked[document] != 0) tables.implied[document].push_back(i);
      if (implied[i].kind == kinds::kRedefinition) tables.implied_redefinitions[document].push_back(i);
    });
    // The run counter spans documents (a workspace succession may attach to
    // a library node), so it is counted here over the whole table.
    tables.attachments.resize(documents);
    const auto& attachments = publication.resolution->pass_records.control_attachments;
    if (attachments.size() >= kMaxIndex) return StorageError::capacity();
    std::uint32_t run = 0;
    for (std::uint32_t i = 0; i < attachments.size(); ++i) {
      const auto& entry = attachments[i];
      const bool continues = i > 0 && attachments[i - 1].node == entry.node &&
                             (attachments[i - 1].direction == 0) == (entry.direction == 0);
      run = continues ? run + 1 : 0;
      if (entry.succession >= elements.size()) {
        tables.broken_attachment = true;
        continue;
      }
      const DocumentIdx document = elements[entry.succession].document;
      if (checked[document] != 0 && entry.succession >= from.elements) {
        tables.attachments[document].push_back(AttachmentEntry{i, run});
      }
    }
    tables.recovered.resize(documents);
    const auto& recovered = model.tables.recovered_member_spans;
    for (std::uint32_t i = 0; i < recovered.size(); ++i) {
      // A region of no document lies in no element.
      if (recovered[i].document < documents) tables.recovered[recovered[i].document].push_back(i);
    }
    // The continued document's unsupported members in the layer's rows
    // were reported by the layer's build: its list holds its later rows'.
    const auto& skipped = model.tables.skipped_members;
    for (std::uint32_t i = 0; i < skipped.size(); ++i) {
      const DocumentIdx document = skipped[i].document;
      if (document >= documents) return StorageError::invalid();
      if (checked[document] == 0) continue;
      if (input.continued_document == document && i < from.skipped_members) continue;
      tables.skipped[document].push_back(i);
    }
    // The continued document's recovered regions are listed whole, the
    // layer's rows' among them (a layer of a package's members made of a
    // text with syntax errors holds its frozen members' regions).
    return std::nullopt;
  }

  // The library's presence and anchors; the evaluated values, the value
  // links, the feature values and filter conditions by document.
  std::optional<StorageError> anchors_and_values() {
    for (const auto& position : model.positions) {
      if (position.source_domain != 0) tables.library_present = true;
    }
    if (resolution_available && tables.library_present) {
      if (share != nullptr) {
        tables.integer_anchor = share->integer_anchor;
      } else {
        std::optional<resolve::QualifiedNameIndex> scratch;
        const auto& names = resolve::name_map_or_build(publication.resolution->implied_anchors.names, model, scratch);
        tables.integer_anchor = names.find(model, "ScalarValues::Integer").unique();
      }
    }
    if (share != nullptr) tables.measurement_unit_found = share->measurement_unit_found;

    const auto& values = model.tables.feature_values;
    if (values.size() >= kMaxIndex || publication.evaluated_values.size() >= kMaxIndex) return StorageError::capacity();
    // The first evaluated record of each element and the value links are the
    // index's, read in place (on a library stratum only the workspace's are
    // computed).
    tables.evaluated = &publication.evaluated_values.get();
    if (publication.elements->evaluated_value_of.size() == elements.size()) {
      tables.evaluated_value_of = &publication.elements->evaluated_value_of;
    } else {
      // An index made by hand may leave the table out.
      tables.own_value_of.assign(elements.size(), std::nullopt);
      const auto& evaluated = *publication.evaluated_values;
      for (std::uint32_t i = 0; i < evaluated.size(); ++i) {
        const ElementIdx element = evaluated[i].element;
        if (element < elements.size() && !tables.own_value_of[element]) tables.own_value_of[element] = i;
      }
    }
    // The links are read for a value and for a failed evaluation alike.
    if (!publication.evaluated_values.empty() || !publication.value_evaluations->values.empty()) {
      const auto& held = publication.resolved_expressions.value_expressions;
      if (held.size() == elements.size()) {
        tables.held_value_links = &held;
      } else {
        tables.value_links = lower::element_value_links(model);
      }
    }
    tables.feature_values.resize(documents);
    for (std::uint32_t i = from.feature_values; i < values.size(); ++i) {
      const ElementIdx feature = values[i].feature;
      // A value whose feature lies outside the tables fails the document
      // that holds the first elements.
      const DocumentIdx document = feature < elements.size() ? elements[feature].document : 0;
      if (document < documents && checked[document] != 0) tables.feature_values[document].push_back(i);
    }
    tables.filter_conditions.resize(documents);
    const auto& conditions = model.tables.filter_conditions;
    if (conditions.size() >= kMaxIndex) return StorageError::capacity();
    for (std::uint32_t i = from.filter_conditions; i < conditions.size(); ++i) {
      if (conditions[i].document < documents) tables.filter_conditions[conditions[i].document].push_back(i);
    }
    if (conditions.size() > from.filter_conditions) {
      tables.parsed_documents.resize(documents);
      for (std::size_t d = 0; d < documents && d < input.documents.size(); ++d) {
        tables.parsed_documents[d] = input.documents[d].parsed_source;
      }
    }
    return std::nullopt;
  }

  // The unit sites, invocations, triggers (and their anchors) and textual
  // representations by document.
  std::optional<StorageError> site_lists() {
    tables.unit_sites.resize(documents);
    const auto& unit_sites = publication.type_tables.unit_sites;
    if (unit_sites.size() >= kMaxIndex) return StorageError::capacity();
    // The sites are sorted by element: the library's come first.
    const auto first_site = static_cast<std::uint32_t>(
        std::partition_point(unit_sites.begin(), unit_sites.end(),
                             [&](const index::UnitSiteRecord& site) { return site.site.element < from.elements; }) -
        unit_sites.begin());
    for (std::uint32_t i = share != nullptr ? first_site : 0; i < unit_sites.size(); ++i) {
      if (unit_sites[i].site.document < documents) tables.unit_sites[unit_sites[i].site.document].push_back(i);
    }
    tables.invocations.resize(documents);
    const auto& invocations = model.tables.invocations;
    if (invocations.size() >= kMaxIndex) return StorageError::capacity();
    for (std::uint32_t i = from.invocations; i < invocations.size(); ++i) {
      if (invocations[i].document < documents) tables.invocations[invocations[i].document].push_back(i);
    }
    tables.triggers.resize(documents);
    const auto& triggers = model.tables.triggers;
    if (triggers.size() >= kMaxIndex) return StorageError::capacity();
    for (std::uint32_t i = from.triggers; i < triggers.size(); ++i) {
      const ElementIdx trigger = triggers[i].expression;
      // A trigger outside the tables fails the document that is checked first.
      const DocumentIdx document = trigger < elements.size() ? elements[trigger].document : 0;
      if (document < documents) tables.triggers[document].push_back(i);
    }
    if (share != nullptr) {
      tables.trigger_anchors = share->trigger_anchors;
    } else if (!triggers.empty()) {
      std::optional<resolve::QualifiedNameIndex> scratch;
      const auto& names = resolve::name_map_or_build(publication.resolution->implied_anchors.names, model, scratch);
      tables.trigger_anchors.boolean = names.find(model, "ScalarValues::Boolean").unique();
      tables.trigger_anchors.time_instant = names.find(model, "Time::TimeInstantValue").unique();
      tables.trigger_anchors.duration = names.find(model, "ISQBase::DurationValue").unique();
    }
    tables.textual_representations.resize(documents);
    const auto& annotations = model.tables.textual_annotations;
    if (annotations.size() >= kMaxIndex) return StorageError::capacity();
    for (std::uint32_t i = from.textual_annotations; i < annotations.size(); ++i) {
      if (annotations[i].kind != lower::AnnotationKind::TextualRepresentation || annotations[i].language) continue;
      // The representation element's owner is what it annotates.
      ElementIdx annotated = annotations[i].element;
      if (annotated < elements.size() && elements[annotated].owner) annotated = *elements[annotated].owner;
      if (annotated >= elements.size()) {
        tables.broken_annotation = true;
        continue;
      }
      if (elements[annotated].document < documents) {
        tables.textual_representations[elements[annotated].document].push_back(i);
      }
    }
    return std::nullopt;
  }

  // The suppressed references, the same-named root packages of the
  // workspace, and the checked documents' lists trimmed.
  void root_packages() {
    tables.suppressed.assign(input.suppressed_references.begin(), input.suppressed_references.end());
    std::sort(tables.suppressed.begin(), tables.suppressed.end());
    tables.suppressed.erase(std::unique(tables.suppressed.begin(), tables.suppressed.end()), tables.suppressed.end());

    // Same-named root packages of the workspace: every one after the first
    // (by URI, then range) maps to the first. The library's elements lie in
    // library documents, so a walk after them misses none.
    std::map<lower::TextId, std::vector<ElementIdx>> roots_by_name;
    for (ElementIdx e = from.elements; e < elements.size(); ++e) {
      const auto& row = elements[e];
      if (row.owner || row.name_state != lower::NameState::Interned) continue;
      if (model.positions[row.document].source_domain != 0) continue;
      if (!sysml_source::metaclass_conforms(lower::metaclass_kind_of(row.kind), kinds::kMetaPackage)) continue;
      roots_by_name[row.name].push_back(e);
    }
    for (auto& [name, rows] : roots_by_name) {
      if (rows.size() < 2) continue;
      std::stable_sort(rows.begin(), rows.end(), [&](ElementIdx a, ElementIdx b) {
        const auto& uri_a = model.positions[elements[a].document].identity;
        const auto& uri_b = model.positions[elements[b].document].identity;
        if (uri_a != uri_b) return uri_a < uri_b;
        return elements[a].span.offset < elements[b].span.offset;
      });
      for (std::size_t i = 1; i < rows.size(); ++i) tables.root_packages[rows[i]] = rows.front();
    }
    // The lists grew by doubling; one of a large document may hold nearly as
    // much spare room as rows, through the whole stage. The checks read only
    // a checked document's lists: those are trimmed.
    const auto trim = [](auto& list) {
      if (list.capacity() - list.size() > kSpareRowsKept) list.shrink_to_fit();
    };
    for (std::size_t d = 0; d < documents; ++d) {
      if (checked[d] == 0) continue;
      for (auto* lists : {&tables.elements, &tables.references, &tables.implied, &tables.skipped, &tables.imports,
                          &tables.recovered, &tables.implied_redefinitions, &tables.textual_representations,
                          &tables.triggers, &tables.invocations, &tables.unit_sites, &tables.filter_conditions,
                          &tables.feature_values, &tables.assign_targets}) {
        trim((*lists)[d]);
      }
      trim(tables.attachments[d]);
    }
  }
};

}  // namespace

// Elements, references, implied relationships, unsupported members and
// recovered regions by document; the element rows; same-named root
// packages. On a library's share (and with no library document to check)
// every walk starts after the library's rows: the library's element rows
// are the share's, and no per-document list of a library document is read.
Indexed<StageTables> prepare_stage_tables(const index::PublicationIndex& publication, const CheckStageInput& input) {
  return StageTablesBuild{publication, input}.run();
}

void ElapsedTime::add(std::chrono::nanoseconds span) {
  const auto count = span.count() < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(span.count());
  const std::uint64_t nanos = nanoseconds + count % 1'000'000'000u;
  const std::uint64_t carried = count / 1'000'000'000u + nanos / 1'000'000'000u;
  if (seconds > std::numeric_limits<std::uint64_t>::max() - carried) {
    throw index::InternalError("overflow when adding durations");
  }
  seconds += carried;
  nanoseconds = static_cast<std::uint32_t>(nanos % 1'000'000'000u);
}

std::vector<DocumentIdx> documents_to_check(const lower::FrozenLoweredModel& model, DocumentIdx first,
                                            DocumentIdx end, std::span<const std::string> scope) {
  std::vector<DocumentIdx> out;
  const auto& positions = model.positions;
  for (DocumentIdx d = first; d < end && d < positions.size(); ++d) {
    const bool in_scope = std::find(scope.begin(), scope.end(), positions[d].identity) != scope.end();
    if (positions[d].source_domain == 0 || in_scope) out.push_back(d);
  }
  return out;
}

bool finding_less(const SemanticDiagnostic& a, const SemanticDiagnostic& b) {
  if (a.range != b.range) return a.range < b.range;
  return diagnose::diagnostic_code_str(a.code) < diagnose::diagnostic_code_str(b.code);
}

void sort_findings(std::span<SemanticDiagnostic> findings) {
  // The steps mostly report in text order. A stable sort of findings that
  // are already in order would still move each one through a buffer of half
  // their count, taken at the build's peak; one pass finds that case.
  if (std::is_sorted(findings.begin(), findings.end(), finding_less)) return;
  std::stable_sort(findings.begin(), findings.end(), finding_less);
}

namespace {

// A failure of one document's checks, naming the document.
StorageError document_error(StorageError error, DocumentIdx d) {
  if (error.kind == StorageError::Kind::Capacity) return {StorageError::Kind::DocumentCapacity, d};
  if (error.kind == StorageError::Kind::InvalidStorage) return {StorageError::Kind::InvalidDocumentStorage, d};
  return error;
}

// Whether the checks of `units` may ask for the measurement-unit anchor:
// some unit reference of theirs did not resolve.
bool may_ask_for_measurement_unit(const index::PublicationIndex& publication, const StageTables& tables,
                                  std::span<const DocumentIdx> units) {
  const auto& references = publication.model.tables.references;
  const auto& outcomes = publication.resolution->outcomes;
  for (const DocumentIdx d : units) {
    for (const ReferenceIdx r : tables.references[d]) {
      if (r >= references.size() || r >= outcomes.size() || references[r].kind != kinds::kQuantityUnit) continue;
      const auto tag = outcomes[r].tag;
      if (tag != resolve::ReferenceOutcomeTag::Resolved && tag != resolve::ReferenceOutcomeTag::Ambiguous) return true;
    }
  }
  return false;
}

// The documents' checks on the pool, each into findings of its own, joined
// in `units` order: the findings, their ranges and the failure reported
// (the first failing document's, or the first whose findings overflow the
// positions) are those of one pass in order. Each thread keeps a member-walk
// memo of its own; a memo holds only lists that do not depend on the walk
// that made them, so what a check reads is the same whichever thread ran it.
Status check_documents_on_pool(const index::PublicationIndex& publication, const StageTables& tables,
                               const CheckStageInput& input, std::span<const DocumentIdx> units,
                               CheckedFindings& out) {
  // The one answer the checks fill in on first use is filled in before they
  // run.
  if (!tables.measurement_unit_found && may_ask_for_measurement_unit(publication, tables, units)) {
    static_cast<void>(measurement_unit_found(publication, tables));
  }
  struct Checked {
    std::vector<SemanticDiagnostic> findings;
    ElapsedTime namespace_time;
    std::optional<StorageError> error;
    std::exception_ptr thrown;
  };
  std::vector<Checked> checked(units.size());
  tbb::enumerable_thread_specific<index::MemberWalkMemo> memos;
  const auto lowest = index::run_pass_jobs(units.size(), true, [&](std::size_t k) {
    Checked& job = checked[k];
    try {
      DocumentContext context{publication, tables, units[k], job.findings, input, memos.local()};
      const Status status = collect_check_diagnostics(context, job.namespace_time, out.ranges);
      if (status.ok()) return true;
      job.error = document_error(status.error(), units[k]);
    } catch (...) {
      job.thrown = std::current_exception();
    }
    return false;
  });
  std::size_t total = 0;
  const std::size_t end = lowest ? *lowest : units.size();
  for (std::size_t k = 0; k < end; ++k) {
    total += checked[k].findings.size();
    if (total > kMaxIndex) return StorageError{StorageError::Kind::DocumentCapacity, units[k]};
  }
  if (lowest) {
    if (checked[*lowest].thrown) std::rethrow_exception(checked[*lowest].thrown);
    return *checked[*lowest].error;
  }
  out.diagnostics.reserve(out.diagnostics.size() + total);
  for (std::size_t k = 0; k < units.size(); ++k) {
    const auto first = static_cast<std::uint32_t>(out.diagnostics.size());
    auto& findings = checked[k].findings;
    out.ranges[units[k]] = index::RangeRow{first, first + static_cast<std::uint32_t>(findings.size())};
    out.diagnostics.insert(out.diagnostics.end(), std::make_move_iterator(findings.begin()),
                           std::make_move_iterator(findings.end()));
    std::vector<SemanticDiagnostic>().swap(findings);
    const ElapsedTime& spent = checked[k].namespace_time;
    out.namespace_checks.add(std::chrono::seconds(spent.seconds) + std::chrono::nanoseconds(spent.nanoseconds));
  }
  for (const index::MemberWalkMemo& memo : memos) out.inherited_members_listed += memo.listed;
  return ok_status();
}

}  // namespace

Indexed<CheckedFindings> run_check_stage(const CheckStageInput& input) {
  if (input.publication == nullptr) throw index::InternalError("the check stage needs a publication");
  const index::PublicationIndex& publication = *input.publication;
  const auto& positions = publication.model.positions;

  // The checked documents by URI (ties by document).
  std::vector<DocumentIdx> units =
      documents_to_check(publication.model, input.first_checked_document, static_cast<DocumentIdx>(positions.size()),
                         input.check_scope);
  if (input.continued_document && *input.continued_document < input.first_checked_document) {
    units.push_back(*input.continued_document);
  }
  std::stable_sort(units.begin(), units.end(),
                   [&](DocumentIdx a, DocumentIdx b) { return positions[a].identity < positions[b].identity; });

  CheckedFindings out;
  out.ranges.assign(positions.size(), index::RangeRow{});
  // A build that checks no document (a library stratum's own) needs no
  // tables.
  if (units.empty()) return out;
  auto prepared = prepare_stage_tables(publication, input);
  if (!prepared.ok()) return prepared.error();
  index_deep_name_owners(publication, prepared.value(), units);
  // Broken tables fail the first checked document before any is checked.
  if ((input.resolution_available &&
       (prepared.value().broken_reference || prepared.value().broken_implied ||
        prepared.value().broken_attachment)) ||
      prepared.value().broken_annotation) {
    return document_error(StorageError::invalid(), units.front());
  }
  // The document checked by its members goes first, on this thread: it
  // narrows its lists while it is checked.
  std::optional<MemberCheckedDocument> by_members;
  std::vector<DocumentIdx> all_units;
  if (input.keep_member_findings) {
    if (!prepared.value().measurement_unit_found &&
        may_ask_for_measurement_unit(publication, prepared.value(), units)) {
      static_cast<void>(measurement_unit_found(publication, prepared.value()));
    }
    index::MemberWalkMemo member_walks;
    auto made = check_document_by_members(publication, prepared.value(), input, units, out.namespace_checks,
                                          member_walks);
    if (!made.ok()) {
      // The failing document is the one checked by members.
      DocumentIdx failed = units.front();
      for (const DocumentIdx d : units) {
        if (prepared.value().elements[d].size() > prepared.value().elements[failed].size()) failed = d;
      }
      return document_error(made.error(), failed);
    }
    by_members = std::move(made.value());
    out.inherited_members_listed += member_walks.listed;
    if (by_members) {
      all_units = units;
      units.erase(std::find(units.begin(), units.end(), by_members->document));
    }
  }
  const StageTables& tables = prepared.value();
  if (units.size() < 2 || tbb::this_task_arena::max_concurrency() < 2) {
    index::MemberWalkMemo member_walks;
    for (const DocumentIdx d : units) {
      DocumentContext context{publication, tables, d, out.diagnostics, input, member_walks};
      if (Status status = collect_check_diagnostics(context, out.namespace_checks, out.ranges); !status.ok()) {
        return document_error(status.error(), d);
      }
    }
    out.inherited_members_listed = member_walks.listed;
  } else if (auto checked = check_documents_on_pool(publication, tables, input, units, out); !checked.ok()) {
    return checked.error();
  }
  if (by_members) {
    // Its findings join the others' at its place in the order.
    const DocumentIdx d = by_members->document;
    const auto at = std::find(all_units.begin(), all_units.end(), d);
    std::uint32_t start = static_cast<std::uint32_t>(out.diagnostics.size());
    if (at + 1 != all_units.end()) start = out.ranges[*(at + 1)].start;
    const auto added = static_cast<std::uint32_t>(by_members->findings.size());
    if (out.diagnostics.size() + added > kMaxIndex) return document_error(StorageError::capacity(), d);
    out.diagnostics.insert(out.diagnostics.begin() + start, std::make_move_iterator(by_members->findings.begin()),
                           std::make_move_iterator(by_members->findings.end()));
    for (auto it = at + 1; it != all_units.end(); ++it) {
      out.ranges[*it].start += added;
      out.ranges[*it].end += added;
    }
    out.ranges[d] = index::RangeRow{start, start + added};
    out.member_findings = std::move(by_members->kept);
    out.members = by_members->counts.members;
    out.members_checked = by_members->counts.live;
  }
  // Releasing the spare room copies every finding into a block of its own
  // while the grown one is still held, at the build's peak; spare room under
  // half the findings is cheaper kept than copied.
  if (out.diagnostics.capacity() - out.diagnostics.size() > out.diagnostics.size() / 2) {
    out.diagnostics.shrink_to_fit();
  }
  return out;
}

namespace {

// The finding at the first import of the document, when the library
// context is missing and a name did not resolve. `imports`, when given,
// holds the document's import references in table order; without it every
// reference is looked at.
Indexed<bool> report_missing_library_context_among(const index::PublicationIndex& publication, DocumentIdx document,
                                                   std::size_t first, LibraryBaseline library_baseline,
                                                   std::vector<SemanticDiagnostic>& findings,
                                                   const std::vector<ReferenceIdx>* imports) {
  if (library_baseline == LibraryBaseline::Admitted) return true;
  const auto& model = publication.model;
  for (const auto& position : model.positions) {
    if (position.source_domain != 0) return true;
  }
  const bool unresolved = std::any_of(findings.begin() + static_cast<std::ptrdiff_t>(std::min(first, findings.size())),
                                      findings.end(), [](const SemanticDiagnostic& finding) {
                                        switch (finding.code.tag()) {
                                          case DiagnosticTag::UnresolvedTypeReference:
                                          case DiagnosticTag::UnresolvedSpecializesReference:
                                          case DiagnosticTag::UnresolvedImportTarget:
                                          case DiagnosticTag::UnresolvedReference: return true;
                                          default: return false;
                                        }
                                      });
  if (!unresolved) return true;
  const auto& elements = model.tables.elements;
  std::optional<std::pair<syntax::TextRange, ElementIdx>> anchor;
  const auto consider = [&](const lower::ReferenceRow& reference) -> Status {
    if (!reference.import_descriptor) return ok_status();
    if (reference.element >= elements.size()) return StorageError::invalid();
    if (elements[reference.element].document != document) return ok_status();
    auto range = document_span_to_range(model, document, reference.span.offset, reference.span.len);
    if (!range.ok()) return range.error();
    if (!anchor || range.value() < anchor->first) anchor.emplace(range.value(), reference.element);
    return ok_status();
  };
  if (imports != nullptr) {
    for (const ReferenceIdx r : *imports) {
      if (auto status = consider(model.tables.references[r]); !status.ok()) return status;
    }
  } else {
    for (const auto& reference : model.tables.references) {
      if (auto status = consider(reference); !status.ok()) return status;
    }
  }
  if (!anchor) return true;
  const bool no_baseline = library_baseline == LibraryBaseline::NoCompatibleBaseline;
  SemanticDiagnostic finding;
  finding.document_uri = document_uri_text(model, document);
  finding.range = anchor->first;
  finding.message = SharedText::of_static(
      no_baseline
          ? "No compatible KerML/SysML standard-library baseline is available, so imported language-library names "
            "cannot resolve. Install or configure a compatible standard-library baseline."
          : "Standard-library resolution is explicitly disabled, so imported language-library names cannot resolve. "
            "Remove --no-stdlib or no_stdlib, or configure a compatible KerML/SysML baseline.");
  finding.code = DiagnosticCode(DiagnosticTag::MissingLibraryContext);
  finding.element = element_ordinal(publication, anchor->second);
  finding.severity = no_baseline ? diagnose::severity::kWarning : diagnose::severity::kInformation;
  finding.semantic = true;
  findings.push_back(std::move(finding));
  return true;
}

}  // namespace

}  // namespace velmar::sysml_resolution::check
