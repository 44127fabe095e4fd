#pragma once

// Inside the check stage: the tables prepared once per stage, the context
// of one document, and the check steps in the order the driver runs them.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "check/records.hpp"
#include "check/stage.hpp"
#include "check/support.hpp"
#include "publication_index/member_walks.hpp"
#include "publication_index/view_definitions.hpp"

namespace velmar::sysml_resolution::check {

using Status = index::Indexed<bool>;
inline Status ok_status() { return true; }

/// A control-node attachment of a succession: its position in the
/// attachment table and its run counter there (how many entries of the same
/// node and direction stand right before it, in any document).
struct AttachmentEntry {
  std::uint32_t position = 0;
  std::uint32_t run = 0;
};

/// The library types trigger arguments are checked against, each when the
/// build holds exactly one such element.
struct TriggerAnchors {
  std::optional<ElementIdx> boolean;       ///< ScalarValues::Boolean
  std::optional<ElementIdx> time_instant;  ///< Time::TimeInstantValue
  std::optional<ElementIdx> duration;      ///< ISQBase::DurationValue
};

/// Per row, a run of values: where each row's run starts (one start a row,
/// and the end after the last), then the values in row order.
template <class V>
struct RowRuns {
  std::vector<std::uint32_t> starts;
  std::vector<V> values;
  /// The values of row `r`; empty for a row out of range.
  [[nodiscard]] std::span<const V> row(std::size_t r) const noexcept {
    if (r + 1 >= starts.size()) return {};
    return std::span<const V>(values).subspan(starts[r], starts[r + 1] - starts[r]);
  }
};

/// Per row, a value that most rows leave unset: the rows that set one,
/// ascending, with their values.
template <class V>
struct SparseRows {
  std::vector<std::pair<std::uint32_t, V>> set;
  /// The value of row `r`, else `unset`.
  [[nodiscard]] V at(std::size_t r, V unset) const noexcept {
    const auto found = std::lower_bound(set.begin(), set.end(), r,
                                        [](const std::pair<std::uint32_t, V>& s, std::size_t row) {
                                          return s.first < row;
                                        });
    return found != set.end() && found->first == r ? found->second : unset;
  }
};

/// The per-element tables of the stage over one run of elements, from
/// `first` on (row `e - first` is element `e`). A build without a library
/// stratum has one run over every element; a build on a stratum reads the
/// library's run (made once per stratum, shared by every build on it) and
/// makes only the workspace's.
struct ElementRows {
  static constexpr ElementIdx kNoElement = ~ElementIdx{0};
  ElementIdx first = 0;
  /// Per element, the references it owns / the elements it owns, ascending.
  RowRuns<ReferenceIdx> owned_references;
  RowRuns<ElementIdx> children;
  /// Per element its visibility: 0 public (or none written), 1 private,
  /// 2 protected.
  std::vector<std::uint8_t> visibility;
  /// Per element the visibility its membership writes, plus one; 0 when
  /// none is written.
  std::vector<std::uint8_t> written_visibility;
  /// Per element, 1 when it is the target of a cross subsetting of this
  /// run's references and implied relationships.
  std::vector<std::uint8_t> crossed;
  /// The elements before `first` that this run's references or implied
  /// relationships cross-subset, ascending.
  std::vector<ElementIdx> crossed_before;
  /// Per element, 1 for applied metadata: a metadata usage that annotates
  /// an element through an annotation link.
  std::vector<std::uint8_t> applied_metadata;
  /// The elements with an annotation link: the element the first one
  /// annotates.
  SparseRows<ElementIdx> first_annotated;
  /// Per element, how many `featureChaining` references it holds, counted
  /// up to 255.
  std::vector<std::uint8_t> chaining_references;
  /// The elements with a feature value that is not a default: the first
  /// one, plus one.
  SparseRows<std::uint32_t> first_bound_value;
  /// Per element, 1 when a feature value (a default too) is written for it.
  std::vector<std::uint8_t> has_value;
  /// Conjugated types of the run: holders of resolved conjugations and
  /// sources of implied ones, ascending.
  std::vector<ElementIdx> conjugated;
};

/// Where the stage's walks begin in each table: 0 everywhere, or past the
/// library's rows (a build on a stratum lists the library's rows first in
/// every table).
struct TableStarts {
  ElementIdx elements = 0;
  ReferenceIdx references = 0;
  std::uint32_t memberships = 0;
  std::uint32_t annotation_links = 0;
  std::uint32_t feature_values = 0;
  std::uint32_t filter_conditions = 0;
  std::uint32_t invocations = 0;
  std::uint32_t triggers = 0;
  std::uint32_t textual_annotations = 0;
  std::uint32_t skipped_members = 0;
};

/// Whether `row` is a root element with an interned name (what the first
/// segment of a qualified name may name at the root).
[[nodiscard]] inline bool named_root(const lower::ElementRow& row) noexcept {
  return !row.owner && row.name_state == lower::NameState::Interned;
}

/// The library's share of the stage's tables, made once from the library's
/// own publication when its stratum is built: its element rows, how many
/// rows of each table the library holds (a build on the stratum walks only
/// the rows after them), whether its rows break the tables, and the library
/// anchors the checks look up by name (a build whose seed matches its model
/// holds no other root of those names, so the library's answers are final).
struct LibraryCheckRows {
  ElementRows rows;
  /// The library's rows of each table: where a build on the stratum starts.
  TableStarts counts;
  std::uint32_t documents = 0;
  bool broken_reference = false;
  bool broken_implied = false;
  bool broken_annotation = false;
  /// `ScalarValues::Integer`, `MeasurementReferences::MeasurementUnit` and
  /// the trigger anchors, as the library's names give them.
  std::optional<ElementIdx> integer_anchor;
  bool measurement_unit_found = false;
  TriggerAnchors trigger_anchors;
  /// The root elements of these rows with an interned name, by name and
  /// then element: what the first segment of an unresolved qualified name
  /// names at the root is looked up here, and only the later elements are
  /// walked (a walk of every element cost what the library and a layer
  /// hold at every keystroke).
  std::vector<std::pair<lower::TextId, ElementIdx>> named_roots;
  /// Per type of these rows the namespace checks of a continued document
  /// asked about, the names it passes on to its specialisers
  /// (`names_passed_on`), kept for the next builds that continue a document
  /// on these rows (a member layer's, its moved copies sharing them): their
  /// own rows change nothing a type of these passes on or inherits. Filled
  /// as the checks ask, under the lock.
  struct PassedOnNames {
    std::mutex lock;
    std::unordered_map<ElementIdx, std::optional<std::vector<lower::TextId>>> names;
  };
  std::shared_ptr<PassedOnNames> passed_on = std::make_shared<PassedOnNames>();
};

struct StageTables {
  /// Per document, its elements / references / implied relationships (by
  /// source) / unsupported members, each in table order.
  std::vector<std::vector<ElementIdx>> elements;
  std::vector<std::vector<ReferenceIdx>> references;
  std::vector<std::vector<std::uint32_t>> implied;
  std::vector<std::vector<std::uint32_t>> skipped;
  /// Per document, the import references its elements hold, in table order.
  std::vector<std::vector<ReferenceIdx>> imports;
  /// A reference or implied relationship whose element lies outside the
  /// element table: the first checked document fails on it.
  bool broken_reference = false;
  bool broken_implied = false;
  /// The element rows of the stage: the library's (shared, null without a
  /// stratum) and the build's own, after them.
  std::shared_ptr<const ElementRows> library_rows;
  /// The names the library's types pass on, kept across the builds that
  /// continue a document on its rows (null for any other build), and how
  /// many elements those rows hold.
  std::shared_ptr<LibraryCheckRows::PassedOnNames> library_passed_on;
  ElementIdx library_elements = 0;
  /// The share's named root elements (`LibraryCheckRows::named_roots`; null
  /// without a share), which stand for the roots of its elements.
  std::shared_ptr<const std::vector<std::pair<lower::TextId, ElementIdx>>> share_named_roots;
  ElementIdx share_elements = 0;
  ElementRows rows;
  /// How many elements the model holds.
  std::uint32_t element_count = 0;
  /// Root packages merged into an earlier one of the same name.
  std::map<ElementIdx, ElementIdx> root_packages;
  bool library_present = false;
  /// Per document, its recovered regions in stored order.
  std::vector<std::vector<std::uint32_t>> recovered;
  /// Whether "MeasurementReferences::MeasurementUnit" is one library
  /// element; looked up the first time an unresolved unit reference asks.
  mutable std::optional<bool> measurement_unit_found;
  /// Per document, the control-node attachments of its successions, in
  /// table order. An attachment whose succession lies outside the element
  /// table fails the first checked document.
  std::vector<std::vector<AttachmentEntry>> attachments;
  bool broken_attachment = false;
  static constexpr ElementIdx kNoElement = ElementRows::kNoElement;
  /// The suppressed references, ascending without repeats.
  std::vector<ReferenceIdx> suppressed;
  /// Per element, the element that holds its value (its evaluation
  /// source), when the index's table does not cover every element; read
  /// only when the build has evaluated values.
  std::vector<std::optional<ElementIdx>> value_links;
  /// The index's table of value links when it covers every element.
  const lower::LayeredRows<std::optional<ElementIdx>>* held_value_links = nullptr;
  /// Per document, the implied redefinitions whose redefining feature lies
  /// in it: positions in the implied-relationship list, in list order.
  std::vector<std::vector<std::uint32_t>> implied_redefinitions;
  /// Per document, the textual representations that declare no language
  /// and annotate one of its elements: positions in the textual-annotation
  /// table, in table order. One that annotates an element outside the
  /// element table fails the first checked document.
  std::vector<std::vector<std::uint32_t>> textual_representations;
  bool broken_annotation = false;
  /// Per document, the trigger arguments whose trigger lies in it:
  /// positions in the trigger table, in table order.
  std::vector<std::vector<std::uint32_t>> triggers;
  /// Per document, the invocations written in it: positions in the
  /// invocation table, in table order.
  std::vector<std::vector<std::uint32_t>> invocations;
  /// Per document, its unit sites: positions in the type tables'
  /// `unit_sites`, in table order.
  std::vector<std::vector<std::uint32_t>> unit_sites;
  /// Per document, its filter conditions: positions in the filter-condition
  /// table, in table order.
  std::vector<std::vector<std::uint32_t>> filter_conditions;
  /// The parsed sources of the documents, by document (for folding filter
  /// conditions).
  std::vector<lower::SharedParsedSource> parsed_documents;
  /// Per document, the feature values whose receiving feature lies in it:
  /// positions in the feature-value table, in table order.
  std::vector<std::vector<std::uint32_t>> feature_values;
  /// Per document, the `assignTarget` references whose assignment lies in
  /// it, in table order.
  std::vector<std::vector<ReferenceIdx>> assign_targets;
  /// Looked up only when some trigger has an argument.
  TriggerAnchors trigger_anchors;
  /// `ScalarValues::Integer` when the build holds one such library element.
  std::optional<ElementIdx> integer_anchor;
  /// The evaluated values and the first record of each element (the
  /// index's, read in place; made here when the index does not hold it).
  const lower::LayeredRows<index::EvaluatedValueRecord>* evaluated = nullptr;
  const lower::LayeredRows<std::optional<std::uint32_t>>* evaluated_value_of = nullptr;
  std::vector<std::optional<std::uint32_t>> own_value_of;
  /// The owners of the members named like an owned member of a deeply
  /// specialized namespace (`index_deep_name_owners`): (name, owner) pairs,
  /// ascending, each once. Read only when `deep_names_indexed` is set.
  std::vector<std::pair<lower::TextId, ElementIdx>> deep_name_owners;
  bool deep_names_indexed = false;

  /// The element rows that hold `e`, and its row there; null for an element
  /// outside the model.
  [[nodiscard]] std::pair<const ElementRows*, std::size_t> rows_of(ElementIdx e) const noexcept {
    if (e >= element_count) return {nullptr, 0};
    if (e < rows.first) return {library_rows.get(), e};
    return {&rows, e - rows.first};
  }
  [[nodiscard]] std::span<const ReferenceIdx> owned_references_of(ElementIdx e) const noexcept {
    const auto [run, row] = rows_of(e);
    return run == nullptr ? std::span<const ReferenceIdx>{} : run->owned_references.row(row);
  }
  [[nodiscard]] std::span<const ElementIdx> children_of(ElementIdx e) const noexcept {
    const auto [run, row] = rows_of(e);
    return run == nullptr ? std::span<const ElementIdx>{} : run->children.row(row);
  }
  /// 0 public (or none written, or outside the model), 1 private, 2
  /// protected.
  [[nodiscard]] std::uint8_t visibility_of(ElementIdx e) const noexcept {
    return byte_of(&ElementRows::visibility, e);
  }
  [[nodiscard]] std::uint8_t written_visibility_of(ElementIdx e) const noexcept {
    return byte_of(&ElementRows::written_visibility, e);
  }
  [[nodiscard]] bool is_crossed(ElementIdx e) const noexcept {
    if (byte_of(&ElementRows::crossed, e) != 0) return true;
    return e < rows.first && std::binary_search(rows.crossed_before.begin(), rows.crossed_before.end(), e);
  }
  [[nodiscard]] bool is_applied_metadata(ElementIdx e) const noexcept {
    return byte_of(&ElementRows::applied_metadata, e) != 0;
  }
  /// The element the first annotation link of `e` annotates; `kNoElement`
  /// without one.
  [[nodiscard]] ElementIdx first_annotated_of(ElementIdx e) const noexcept {
    const auto [run, row] = rows_of(e);
    return run == nullptr ? kNoElement : run->first_annotated.at(row, kNoElement);
  }
  [[nodiscard]] std::uint32_t chaining_references_of(ElementIdx e) const noexcept {
    const auto [run, row] = rows_of(e);
    return run == nullptr || row >= run->chaining_references.size() ? 0 : run->chaining_references[row];
  }
  /// The first feature value of `e` that is not a default, plus one; 0
  /// without one.
  [[nodiscard]] std::uint32_t first_bound_value_of(ElementIdx e) const noexcept {
    const auto [run, row] = rows_of(e);
    return run == nullptr ? 0 : run->first_bound_value.at(row, 0);
  }
  [[nodiscard]] bool has_value(ElementIdx e) const noexcept { return byte_of(&ElementRows::has_value, e) != 0; }
  /// Whether `e` is a conjugated type; whether the model has any.
  [[nodiscard]] bool is_conjugated(ElementIdx e) const noexcept {
    const auto& own = rows.conjugated;
    if (std::binary_search(own.begin(), own.end(), e)) return true;
    return library_rows != nullptr &&
           std::binary_search(library_rows->conjugated.begin(), library_rows->conjugated.end(), e);
  }
  [[nodiscard]] bool any_conjugated() const noexcept {
    return !rows.conjugated.empty() || (library_rows != nullptr && !library_rows->conjugated.empty());
  }
  /// Whether `e` is not checked as the current feature of a feature-chain
  /// pair: nothing exempts one yet, only an element outside the model is
  /// passed over.
  [[nodiscard]] bool chain_check_exempt(ElementIdx e) const noexcept { return e >= element_count; }
  /// The element that holds the value of `e`, when the build has evaluated
  /// expressions (to a value or to a failure).
  [[nodiscard]] std::optional<ElementIdx> value_link_of(ElementIdx e) const noexcept {
    if (held_value_links != nullptr) return e < held_value_links->size() ? (*held_value_links)[e] : std::nullopt;
    return e < value_links.size() ? value_links[e] : std::nullopt;
  }
  /// The first evaluated value record of `e`, plus one (0 without one); an
  /// element without one of its own takes that of the element its value
  /// links to.
  [[nodiscard]] std::uint32_t value_record_of(ElementIdx e) const noexcept {
    const auto own = [&](ElementIdx x) -> std::uint32_t {
      if (x >= element_count) return 0;
      const std::size_t records = evaluated_value_of != nullptr ? evaluated_value_of->size() : own_value_of.size();
      if (x >= records) return 0;
      const auto& record = evaluated_value_of != nullptr ? (*evaluated_value_of)[x] : own_value_of[x];
      return record ? *record + 1 : 0;
    };
    const std::uint32_t record = own(e);
    if (record != 0 || e >= element_count) return record;
    const auto link = value_link_of(e);
    return link ? own(*link) : 0;
  }

 private:
  [[nodiscard]] std::uint8_t byte_of(std::vector<std::uint8_t> ElementRows::*table, ElementIdx e) const noexcept {
    const auto [run, row] = rows_of(e);
    if (run == nullptr) return 0;
    const auto& bytes = run->*table;
    return row < bytes.size() ? bytes[row] : 0;
  }
};

/// Whether "MeasurementReferences::MeasurementUnit" is one library element
/// (looked up once per stage, the first time an unresolved unit reference
/// asks).
[[nodiscard]] bool measurement_unit_found(const index::PublicationIndex& publication, const StageTables& tables);

/// The stage's tables, built once before the first document is checked.
/// With `input.library_rows` and no library document to check, the
/// library's element rows are shared and only the rows after the library's
/// are walked.
[[nodiscard]] Indexed<StageTables> prepare_stage_tables(const index::PublicationIndex& publication,
                                                        const CheckStageInput& input);

/// A namespace reaching at least this many types through its supertypes
/// is deep: its namespace check asks the name index which of its owned
/// names it may inherit before it walks its inherited members (on a long
/// chain of definitions, every type would list the whole chain above it).
inline constexpr std::size_t kDeepSupertypeCount = 128;

/// Fills `tables.deep_name_owners` when a checked document holds a deep
/// namespace: for every owned name of such a namespace, each type owning a
/// member known by that name (its name or short name). Any member an
/// inherited-member walk can list is a child of such an owner.
void index_deep_name_owners(const index::PublicationIndex& publication, StageTables& tables,
                            std::span<const DocumentIdx> checked);

struct DocumentContext {
  const index::PublicationIndex& publication;
  const StageTables& tables;
  DocumentIdx document;
  std::vector<SemanticDiagnostic>& findings;
  const CheckStageInput& input;
  /// The member-walk memo of the thread that checks the document: every
  /// check of the documents one thread checks shares it.
  index::MemberWalkMemo& member_walks;
  /// The (feature, inherited member) pairs checked for an implicit
  /// redefinition in this document, by the namespace checks and by the
  /// redefinition scan alike: each pair is reported once.
  std::set<std::pair<ElementIdx, ElementIdx>> implicit_redefinition_pairs{};
  /// Per supertype the namespace checks asked about, the names (ascending)
  /// of the members it passes on and inherits; absent for one whose
  /// inherited members depend on where a walk starts.
  std::map<ElementIdx, std::optional<std::vector<lower::TextId>>> names_passed_on{};

  [[nodiscard]] const lower::FrozenLoweredModel& model() const noexcept { return publication.model; }
  /// The members `element` inherits along its supertypes. A type that
  /// reaches no specialization cycle is expanded once for the whole stage.
  [[nodiscard]] std::vector<ElementIdx> inherited_members(ElementIdx element) {
    return index::inherited_members_walk(publication, element, member_walks);
  }
  [[nodiscard]] const resolve::ResolutionResults& resolution() const noexcept { return publication.resolution; }
  /// The resolved target of a reference, if it resolved.
  [[nodiscard]] std::optional<ElementIdx> target_of(ReferenceIdx reference) const noexcept {
    return publication.resolution->target_of(reference);
  }
  Status push(Indexed<SemanticDiagnostic> finding) {
    if (!finding.ok()) return finding.error();
    findings.push_back(std::move(finding).value());
    return ok_status();
  }
  /// `push` with one related location: `element`, with `message`.
  Status push_related(Indexed<SemanticDiagnostic> finding, ElementIdx element, std::string_view message) {
    if (!finding.ok()) return finding.error();
    auto related = related_location(publication, element, message);
    if (!related.ok()) return related.error();
    finding.value().related = {std::move(related).value()};
    return push(std::move(finding));
  }
};

/// A warning with the code's default message at an element's span / at a
/// reference.
inline Status push_at_element(DocumentContext& context, ElementIdx element, diagnose::DiagnosticTag code) {
  return context.push(make_element_span_diagnostic(context.publication, element, code, diagnose::severity::kWarning));
}
inline Status push_at_reference(DocumentContext& context, ReferenceIdx reference, diagnose::DiagnosticTag code) {
  const auto& references = context.model().tables.references;
  if (reference >= references.size()) return index::StorageError::invalid();
  return context.push(make_element_diagnostic(context.publication, references[reference], code,
                                              diagnose::severity::kWarning, std::nullopt));
}

// A warning at each resolved reference of one kind whose target fails the
// test: "<default message> It resolved to '<target>'.", related to the
// target.
template <typename Accept>
Status check_targets(DocumentContext& context, ElementIdx e, ReferenceKind kind, diagnose::DiagnosticTag code,
                     Accept accept) {
  const auto& model = context.model();
  const auto& references = model.tables.references;
  const auto& elements = model.tables.elements;
  for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
    if (r >= references.size() || references[r].kind != kind) continue;
    const auto target = context.target_of(r);
    if (!target || *target >= elements.size() || accept(*target)) continue;
    std::string message(diagnose::diagnostic_tag_default_message(code));
    message.append(" It resolved to '").append(element_display_name(model, *target)).append("'.");
    if (auto status = context.push(make_reference_diagnostic(context.publication, references[r], code,
                                                             diagnose::severity::kWarning, std::move(message),
                                                             RelatedElement{*target, "Target resolved here."}));
        !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

/// The role an element plays in its owner and the role's detail: the
/// stored one, else its kind's default; none for an element outside the
/// tables or a kind that plays no role.
[[nodiscard]] std::optional<std::pair<std::uint8_t, std::uint8_t>> membership_role_of(
    const index::PublicationIndex& publication, ElementIdx element);

/// The findings of one document, every step in the driver's order, sorted,
/// appended to `context.findings`; its run is set in `ranges`.
Status collect_check_diagnostics(DocumentContext& context, ElapsedTime& namespace_time,
                                 std::vector<index::RangeRow>& ranges);

// Steps of one document (the driver's order).
Status report_reference_outcomes(DocumentContext& context);
Status check_resolved_references(DocumentContext& context);
Status report_library_anchors(DocumentContext& context);
Status check_derived_redefinitions(DocumentContext& context);
Status check_operand_counts(DocumentContext& context);
Status report_specialization_cycles(DocumentContext& context);
Status run_document_checks(DocumentContext& context);
Status report_duplicate_root_packages(DocumentContext& context);
Status run_namespace_checks(DocumentContext& context);
Status run_host_checks(DocumentContext& context);
/// Feature references, argument bindings and trigger arguments.
Status run_invocation_checks(DocumentContext& context);
/// Constraints whose value, or whose typed expression, is known not to be a
/// Boolean (`non_boolean_expression` at the constraint).
Status check_boolean_constraints(DocumentContext& context);
/// Whether the value held by `holder` may be bound to `receiver`:
/// `type_mismatch::kDefinite` (an error), `kLesser` (a warning) or `kNone`
/// (it fits, or nothing can be said). Read in turn: the value expression's
/// result types (for a reference receiver also its tree), a quantity
/// literal given to a scalar receiver, and the evaluated value.
[[nodiscard]] std::uint8_t value_binding_severity(const DocumentContext& context, ElementIdx holder,
                                                  ElementIdx receiver);
/// Feature values that do not fit their feature
/// (`attribute_value_type_mismatch`, or `reference_value_type_mismatch`
/// for a reference feature not typed by a data type).
Status check_feature_values(DocumentContext& context);
/// Assignments whose value does not fit the target
/// (`assignment_value_incompatible` at the assignment).
Status check_assignment_values(DocumentContext& context);
/// Assignments whose target resolves to a feature that cannot vary
/// (`assignment_target_not_time_varying` at the assignment).
Status check_assignment_targets(DocumentContext& context);
/// Unit symbols that name no admitted unit (`unknown_unit_symbol`) or
/// several (`ambiguous_unit_symbol`, one related location per candidate).
Status check_unit_symbols(DocumentContext& context);
/// The document's dimension conflicts (`incompatible_quantity_dimensions`
/// at the operator, naming both dimensions).
Status check_dimension_conflicts(DocumentContext& context);

/// Filter conditions that name a feature of an instance
/// (`filter_condition_not_model_level_evaluable`), and view or import
/// filters whose value is known and no Boolean (`view_filter_non_boolean`,
/// `invalid_import_filter`; names read their features' evaluated values).
Status check_filter_conditions(DocumentContext& context);
/// Invocations of a calculation that bind fewer arguments than it has
/// input parameters without a default (`calculation_binding_mismatch`).
Status check_calculation_bindings(DocumentContext& context);

/// The evaluated value of an element, if the evaluation gave one: its own,
/// else that of the element its value links to.
[[nodiscard]] const evaluate::EvaluatedValue* element_value(const index::PublicationIndex& publication,
                                                            const StageTables& tables, ElementIdx element);

/// Whether feature `v` of the document binds a value under the name of the
/// inherited member `u` without writing a redefinition: an error at `v`,
/// and, for an attribute given a text where `u` is typed by an enumeration,
/// a second one at the value. A pair is looked at once per document.
Status check_implicit_redefinition(DocumentContext& context, ElementIdx v, ElementIdx u);

// Families of the host checks.
Status check_connection_ends(DocumentContext& context);
Status check_interface_ends(DocumentContext& context);
Status check_binding_connectors(DocumentContext& context);
Status check_behaviour_elements(DocumentContext& context);
Status check_role_and_target_elements(DocumentContext& context);
Status check_feature_declarations(DocumentContext& context);
Status scan_redefinition_relations(DocumentContext& context);
Status check_view_elements(DocumentContext& context);
Status check_textual_representations(DocumentContext& context);
Status check_analysis_constraints(DocumentContext& context);

/// Whether a view definition is one of the standard library's view
/// definitions (`publication_index/view_definitions.hpp`).
using index::is_standard_view_definition;
/// Whether a view definition is standard or specializes a standard one.
[[nodiscard]] Indexed<bool> is_or_specializes_standard_view(const index::PublicationIndex& publication,
                                                            ElementIdx element);
/// The subject phrase of a required constraint's message: "Required
/// constraint", its name and its requirement's name when known; none for an
/// element that is no required constraint.
[[nodiscard]] std::optional<std::string> required_constraint_label(const index::PublicationIndex& publication,
                                                                   ElementIdx element);

// Check families of the document driver.
Status check_specialization_references(DocumentContext& context);
Status check_control_node_successions(DocumentContext& context);
Status check_ends_and_connectors(DocumentContext& context);
Status check_variable_features(DocumentContext& context);
Status check_document_elements(DocumentContext& context);

// The metadata-feature rules of one element (a metadata usage or KerML
// metadata feature; any other element passes): its body features, its
// annotated elements, its metaclass typing.
Status check_metadata_body_features(DocumentContext& context, ElementIdx element);
Status check_metadata_annotated_elements(DocumentContext& context, ElementIdx element);
Status check_metadata_metaclass_typing(DocumentContext& context, ElementIdx element);

/// A warning at each reference of `element` of one of `reference_kinds`
/// that resolved to something other than a viewpoint definition or usage,
/// naming what it resolved to, with the target as related location.
Status check_satisfied_viewpoint_targets(const index::PublicationIndex& publication, ElementIdx element,
                                         std::span<const ReferenceKind> reference_kinds, const DiagnosticCode& code,
                                         std::vector<SemanticDiagnostic>& findings);
inline Status check_viewpoint_targets(const index::PublicationIndex& publication, ElementIdx element,
                                      std::span<const ReferenceKind> reference_kinds, const DiagnosticCode& code,
                                      std::vector<SemanticDiagnostic>& findings) {
  return check_satisfied_viewpoint_targets(publication, element, reference_kinds, code, findings);
}
/// One control-node finding: a warning at the succession, related to the
/// node.
[[nodiscard]] Indexed<SemanticDiagnostic> report_control_node_succession(const index::PublicationIndex& publication,
                                                                         ElementIdx node, ElementIdx succession,
                                                                         diagnose::DiagnosticTag code);

// The redefinition and region questions of the element checks.
[[nodiscard]] Indexed<bool> element_in_recovered_region(const index::PublicationIndex& publication,
                                                        const StageTables& tables, ElementIdx element);
[[nodiscard]] bool element_is_composite(const index::PublicationIndex& publication, ElementIdx element);
[[nodiscard]] bool featuring_types_known(const index::PublicationIndex& publication, const StageTables& tables,
                                         ElementIdx element);
[[nodiscard]] std::optional<diagnose::DiagnosticTag> redefinition_featuring_type_code(
    const index::PublicationIndex& publication, const StageTables& tables, ElementIdx redefining,
    ElementIdx redefined);
[[nodiscard]] std::vector<diagnose::DiagnosticTag> redefinition_end_and_direction_codes(
    const index::PublicationIndex& publication, ElementIdx redefining, ElementIdx redefined);

}  // namespace velmar::sysml_resolution::check
