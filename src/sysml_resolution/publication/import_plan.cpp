/*
 * Finds elements that an import could bring into view for a name, and proves each proposed import
 * by resolving the whole model again with it in force. The searches collect elements by name, run
 * each through one candidate test, and hand the accepted ones to the plan builder, which accepts
 * them only if the expected targets appear and no settled reference changes. Single fixes,
 * completion, and fixing a whole document are built on these two steps. A last query finds
 * features that redefine another without saying so. The publication is only read; the one shared
 * mutable state is a counter of plans.
 */
#include "velmar/sysml_resolution/publication/import_plan.hpp"
#include "publication/import_planner.hpp"

#include <algorithm>
#include <atomic>
#include <tuple>

#include "velmar/common/unicode_case.hpp"
#include "check/support.hpp"
#include "publication_index/documents.hpp"
#include "stratum/stratum.hpp"
#include "resolve/paths.hpp"
#include "lower/unrepresented_text.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "velmar/sysml_resolution/publication/navigation.hpp"
#include "resolve/lookup.hpp"
#include "resolve/resolution_build.hpp"
#include "velmar/sysml_source/metaclass.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::model {
namespace {

using lower::ElementKind;
using publication::SemanticPublication;
using resolve::ReferenceOutcome;
using resolve::ReferenceOutcomeTag;
using sysml_source::MetaclassKind;

// Counts the resolutions started by the plan builder across all threads. Relaxed order is enough,
// since no other data is published through the counter.
std::atomic<std::uint64_t> plans_made{0};

// Error code for an ordinal, range or index that leads to no usable element or name. It travels in
// the same field as storage error kinds cast to integers, so a reader of the code cannot tell the
// two sources apart by type.
constexpr std::uint32_t kNamesNothing = 1;

bool before(const syntax::EditorPosition& a, const syntax::EditorPosition& b) noexcept {
  return std::tie(a.line, a.character) < std::tie(b.line, b.character);
}

// Both ends are inclusive, so a cursor just behind the last character still counts. A range from
// character 10 to 13 on a line holds 13 but not 14.
bool holds(const TextRange& range, std::uint32_t line, std::uint32_t character) noexcept {
  const syntax::EditorPosition at{line, character};
  return !before(at, range.start()) && !before(range.end(), at);
}

// The two roles for which imports are looked up and reported; references of other roles are passed
// over by the position search and get no candidates.
bool import_role(ReferenceKind role) noexcept {
  return role == ReferenceKind::FeatureTyping || role == ReferenceKind::Specialization;
}

// `found` is written even when the result is null, so a caller can know the document although it
// has no position table. A null result means an unknown URI or a document beyond the tables.
const index::DocumentPositions* positions_of(const SemanticPublication& publication, std::string_view uri,
                                             std::optional<lower::DocumentIdx>* found = nullptr) {
  const auto& documents = publication.index().documents;
  const auto document = index::find_document_by_uri(documents, publication.model(), uri);
  if (found != nullptr) *found = document;
  const auto& positions = index::position_tables(documents, publication.model()).positions;
  if (!document || *document >= positions.size()) return nullptr;
  return &positions[*document];
}

// The reference entries of a document whose range holds the position, in
// position order (an enclosing reference before those it holds).
template <class Visit>
void visit_references_at(const index::DocumentPositions& positions, std::uint32_t line, std::uint32_t character,
                         Visit&& visit) {
  for (const index::PositionEntry& entry : positions.references) {
    // The entries are ordered by start, so the first one starting after the position ends the
    // walk. An entry that merely ends too early does not, since a later one may still hold the
    // position.
    if (before(syntax::EditorPosition{line, character}, entry.range.start())) break;
    if (holds(entry.range, line, character) && !visit(entry)) return;
  }
}

bool is_package(ElementKind kind) noexcept { return kind == ElementKind::Package || kind == ElementKind::LibraryPackage; }

// The nearest package strictly above the holder: none when the owner chain
// ends first; a failure for an owner outside the table or a cycle.
struct Receiving {
  bool failed = false;
  std::optional<ElementIdx> package;
};
Receiving receiving_package_of(const SemanticPublication& publication, ElementIdx holder) {
  const auto& elements = publication.model().tables.elements;
  if (holder >= elements.size()) return {true, {}};
  // The walk begins at the owner, so a holder that is itself a package is not its own receiving
  // package. `typed_site_at` treats that case on its own.
  std::optional<ElementIdx> at = elements[holder].owner;
  std::size_t steps = 0;
  while (at) {
    // A chain without a cycle cannot take more steps than there are elements. With three elements,
    // a fourth step proves a cycle and ends the walk as a failure instead of looping forever.
    if (*at >= elements.size() || ++steps > elements.size()) return {true, {}};
    if (is_package(elements[*at].kind)) return {false, *at};
    at = elements[*at].owner;
  }
  return {};
}

std::optional<TextRange> name_range_of(const SemanticPublication& publication, ElementIdx element) {
  const auto& ranges = publication.index().documents.name_ranges;
  if (element >= ranges.size()) return std::nullopt;
  return ranges[element];
}

std::optional<TextRange> reference_range(const SemanticPublication& publication, ReferenceIdx r) {
  const auto& model = publication.model();
  if (r >= model.tables.references.size()) return std::nullopt;
  const auto& row = model.tables.references[r];
  if (row.document >= model.positions.size()) return std::nullopt;
  return syntax::range_of_bytes(model.positions[row.document].line_index, row.span.offset, row.span.len);
}

MetaclassKind metaclass_named(std::string_view name) { return sysml_source::kind_from_name(name); }

// The metaclasses the structural rules compare against, looked up by name once and then compared
// as plain kinds.
struct Metaclasses {
  MetaclassKind feature = metaclass_named("Feature");
  MetaclassKind classifier = metaclass_named("Classifier");
  MetaclassKind usage = metaclass_named("Usage");
  MetaclassKind data_type = metaclass_named("DataType");
  MetaclassKind class_ = metaclass_named("Class");
  MetaclassKind association = metaclass_named("Association");
  MetaclassKind structure = metaclass_named("Structure");
  MetaclassKind behavior = metaclass_named("Behavior");
  MetaclassKind type = metaclass_named("Type");
};
const Metaclasses& metaclasses() {
  // Built on the first call; the language guarantees that concurrent first calls initialize it
  // once.
  static const Metaclasses table;
  return table;
}

bool conforms(ElementKind kind, MetaclassKind target) {
  return sysml_source::metaclass_conforms(lower::metaclass_kind_of(kind), target);
}

// A lookup of `name` from `start` outwards over the tables; the elements
// found, or the failure.
struct Found {
  std::optional<index::StorageError> error;
  std::vector<ElementIdx> elements;
};
// The resolution is a parameter so that the same lookup can run over the published results or over
// those of a simulated plan. The element rows come from the publication in both cases. The step
// count is required by the call and dropped here.
Found look_up(const SemanticPublication& publication, const resolve::ResolutionResults& resolution,
              std::optional<ElementIdx> start, lower::TextId name) {
  Found found;
  std::uint64_t steps = 0;
  found.error = resolve::resolve_name_in_scope_chain(publication.model().tables.elements, resolve::scope_tables_of(resolution),
                                                     start, name, {}, found.elements, steps);
  return found;
}

std::span<const ElementIdx> candidates_of(const resolve::ResolutionResults& resolution, const ReferenceOutcome& outcome) {
  // Summed in 64 bits: a first index of 4294967295 with a count of 2 would wrap to 1 in 32 bits
  // and pass the check. A range beyond the pool gives an empty span.
  const std::uint64_t end = std::uint64_t{outcome.first_candidate} + outcome.candidate_count;
  if (end > resolution.candidates.size()) return {};
  return std::span<const ElementIdx>(resolution.candidates).subspan(outcome.first_candidate, outcome.candidate_count);
}

// The definition kind of each family, for the expected metaclass.
constexpr std::array<ElementKind, 24> kFamilyDefinitions = {
    ElementKind::PartDef,        ElementKind::AttributeDef,    ElementKind::EnumDef,         ElementKind::ItemDef,
    ElementKind::OccurrenceDef,  ElementKind::ActionDef,       ElementKind::StateDef,        ElementKind::PortDef,
    ElementKind::RequirementDef, ElementKind::ConcernDef,      ElementKind::UseCaseDef,      ElementKind::CaseDef,
    ElementKind::AnalysisDef,    ElementKind::VerificationDef, ElementKind::ViewDef,         ElementKind::ViewpointDef,
    ElementKind::RenderingDef,   ElementKind::MetadataDef,     ElementKind::ConnectionDef,   ElementKind::InterfaceDef,
    ElementKind::FlowDef,        ElementKind::AllocationDef,   ElementKind::ConstraintDef,   ElementKind::CalcDef,
};


// Whether the publication may be searched for one occurrence of the
// document: never while resolution is incomplete; parse errors and
// unsupported members count only where the occurrence's bytes
// [offset, offset + length) meet text the model does not represent.
bool searchable_at(const SemanticPublication& publication, std::optional<lower::DocumentIdx> document,
                   std::size_t offset, std::size_t length) {
  if (publication.incomplete()) return false;
  // With no completeness flag set there is nothing unrepresented to look for, and without a
  // document there is nothing to look in, so both cases pass.
  if (!document || publication.completeness_flags == 0) return true;
  const auto& parses = publication.parsed_documents;
  if (*document >= parses.size() || !parses[*document]) return publication::document_clean(publication, *document);
  for (const auto& [begin, end] :
       lower::unrepresented_text_ranges(publication.model().tables, *document, *parses[*document])) {
    // Both ranges are half open, and an empty occurrence counts as one byte. An occurrence at 10
    // of length 0 meets [10, 12), because 10 < 12 and 10 < 11, but not [11, 12).
    if (offset < end && begin < offset + std::max<std::size_t>(length, 1)) return false;
  }
  return true;
}

// The path of a simple name, when the pool holds one.
std::optional<lower::PathId> simple_path(const lower::PathPool& paths, lower::TextId name) {
  const lower::TextId segment[] = {name};
  return paths.find(segment, 0);
}

// Compares interned ids, not text. The reference index must lie within the table, as nothing is
// checked here; the caller's indexes come from `find_import_reference_at`, which has checked them.
bool spelled_as(const lower::FrozenLoweredModel& model, ReferenceIdx r, lower::TextId name) {
  const auto path = model.paths.path(model.tables.references[r].path);
  return path && path->flag == 0 && path->segments.size() == 1 && path->segments.front() == name;
}

// A copy of the model whose respelled references name their candidate;
// no copy when every reference is spelled so already; failed when a path
// cannot be added (the pool at its 32-bit bounds).
struct Respelled {
  bool failed = false;
  std::optional<lower::FrozenLoweredModel> model;
};
Respelled respelled_model(const lower::FrozenLoweredModel& model,
                          std::span<const std::pair<ReferenceIdx, lower::TextId>> respelled) {
  // An empty list passes this test too, so a plan without renaming does not pay for copying the
  // model.
  if (std::all_of(respelled.begin(), respelled.end(),
                  [&](const auto& pair) { return spelled_as(model, pair.first, pair.second); })) {
    return {};
  }
  Respelled out;
  out.model.emplace(model);
  std::optional<lower::PathInterner> added;
  for (const auto& [r, name] : respelled) {
    if (spelled_as(model, r, name)) continue;
    // Once an interner exists the search goes through it, so a path added for one reference is
    // found again for the next reference to the same name. Until then the model's own pool
    // answers.
    std::optional<lower::PathId> id = simple_path(added ? static_cast<const lower::PathPool&>(*added) : model.paths, name);
    if (!id) {
      // The interner starts from the model's pool because rows that are not respelled keep their
      // old path ids, which must still lead to the same paths after the new pool replaces the old
      // one.
      if (!added) added.emplace(model.paths);
      const lower::TextId segment[] = {name};
      auto interned = added->intern(segment, 0);
      if (!interned.ok()) return {true, std::nullopt};
      id = interned.value();
    }
    out.model->tables.references.edit(r).path = *id;
  }
  // The pool is exchanged only after all rows are edited. If every new name already had a path, no
  // interner was made and the copied pool stays as it is.
  if (added) out.model->paths = std::move(*added).freeze();
  return out;
}

}  // namespace

std::uint64_t import_plans_made() noexcept { return plans_made.load(std::memory_order_relaxed); }

std::optional<ReferenceIdx> find_import_reference_at(const SemanticPublication& publication, std::string_view uri,
                                                     std::uint32_t line, std::uint32_t character) {
  const auto* positions = positions_of(publication, uri);
  if (positions == nullptr) return std::nullopt;
  const auto& references = publication.model().tables.references;
  std::optional<ReferenceIdx> found;
  // Stops at the first typing or specialization in position order, so an enclosing reference wins
  // over one inside it. References of other roles at the position are skipped, not treated as a
  // failure.
  visit_references_at(*positions, line, character, [&](const index::PositionEntry& entry) {
    if (entry.payload < references.size() && import_role(references[entry.payload].kind)) {
      found = entry.payload;
      return false;
    }
    return true;
  });
  return found;
}

// Gives `kKindCompatible` or the number of the first rule broken. Structural rules run first, so
// their numbers win where a family rule would also object. An index outside the element table is
// compatible, as nothing can be said against it; callers must check their indexes themselves.
std::uint8_t reference_target_kind_check(const SemanticPublication& publication, ReferenceKind role, ElementIdx holder,
                                         ElementIdx target) {
  const auto& elements = publication.model().tables.elements;
  const auto& details = publication.model().tables.details;
  const auto& m = metaclasses();
  const bool both = holder < elements.size() && target < elements.size();
  // 1. Structural rules.
  if (both) {
    const ElementKind h = elements[holder].kind;
    const ElementKind t = elements[target].kind;
    switch (role) {
      case ReferenceKind::Subsetting:
      case ReferenceKind::Redefinition:
      case ReferenceKind::ReferenceSubsetting:
      case ReferenceKind::CrossSubsetting:
        if (conforms(h, m.feature) && conforms(t, m.classifier)) return 181;
        break;
      case ReferenceKind::FeatureTyping:
        if (conforms(h, m.usage) && conforms(t, m.feature)) return 182;
        break;
      case ReferenceKind::Specialization: {
        if (conforms(h, m.classifier) && conforms(t, m.classifier)) {
          const bool hd = conforms(h, m.data_type), hc = conforms(h, m.class_), ha = conforms(h, m.association);
          const bool hs = conforms(h, m.structure), hb = conforms(h, m.behavior);
          const bool td = conforms(t, m.data_type), tc = conforms(t, m.class_), ta = conforms(t, m.association);
          const bool ts = conforms(t, m.structure), tb = conforms(t, m.behavior);
          // A data type may not specialize a class or an association; a class may not specialize a
          // data type, nor an association unless it is one itself; structures and behaviors
          // exclude each other. A holder that is both class and association may thus specialize an
          // association, since `ta && !ha` is false.
          if ((hd && (tc || ta)) || (hc && (td || (ta && !ha))) || (hs && tb) || (hb && ts)) return 179;
        } else if (conforms(h, m.classifier) && conforms(t, m.feature)) {
          return 180;
        }
        break;
      }
      default:
        break;
    }
  }
  // 2. Family rules.
  if (target >= elements.size() || (target < details.size() && details[target].is_end)) return kKindCompatible;
  // End features on either side are exempt from the family rules, but only from these: the
  // structural rules above have already been applied to them.
  if (holder >= elements.size() || (holder < details.size() && details[holder].is_end)) return kKindCompatible;
  const auto hk = lower::classify_element_kind(elements[holder].kind);
  const auto tk = lower::classify_element_kind(elements[target].kind);
  if (hk.role == lower::DefinitionUsageRole::Unclassified || tk.role == lower::DefinitionUsageRole::Unclassified) {
    return kKindCompatible;
  }
  // Families are compared only once both kinds are known to be a definition or a usage; an
  // unclassified kind has returned as compatible before this.
  const bool compatible = check::families_compatible(hk.family, tk.family);
  switch (role) {
    case ReferenceKind::Subsetting:
    case ReferenceKind::Redefinition:
    case ReferenceKind::ReferenceSubsetting:
    case ReferenceKind::CrossSubsetting:
      // Only the holder has to be a usage here. The target may be a definition or a usage, as long
      // as the families agree.
      return hk.role == lower::DefinitionUsageRole::Usage && !compatible ? 36 : kKindCompatible;
    case ReferenceKind::Specialization:
      return hk.role == lower::DefinitionUsageRole::Definition && tk.role == lower::DefinitionUsageRole::Definition &&
                     !compatible
                 ? 35
                 : kKindCompatible;
    case ReferenceKind::FeatureTyping: {
      if (hk.role != lower::DefinitionUsageRole::Usage || tk.role != lower::DefinitionUsageRole::Definition) {
        return kKindCompatible;
      }
      const auto metadata = lower::DefinitionUsageFamily::Metadata;
      // A metadata definition may type a usage of another family. The reverse is not exempt: a
      // metadata usage typed by a definition of another family goes on to the compatibility
      // result.
      if (hk.family != metadata && tk.family == metadata) return kKindCompatible;
      return compatible ? kKindCompatible : 34;
    }
    default:
      return kKindCompatible;
  }
}

namespace {
// Declared ahead because the plan builder uses it, while its definition stands with the other
// helpers for typed names.
std::optional<TextRange> written_name_range(const SemanticPublication& publication, std::optional<lower::DocumentIdx> d,
                                            std::uint32_t line, std::uint32_t character);
}  // namespace

// Tries the imports out without editing any text. An error means the request could not be
// evaluated, none means the imports would not give the wanted targets or would disturb other
// references, and a plan carries the simulated results for the caller to read outcomes from.
ImportPlanResult build_import_plan(const SemanticPublication& publication, std::string_view uri,
                                   std::span<const ImportPlanCandidate> candidates, const ImportPlanOptions& options) {
  const auto error = [](std::uint32_t code) { return ImportPlanResult{ImportPlanResult::Kind::Error, code, nullptr}; };
  const auto none = [] { return ImportPlanResult{}; };
  const auto& model = publication.model();
  const auto& elements = model.tables.elements;

  // 2. The imports and the resolutions they should give.
  std::vector<resolve::ScopeMemberPair> imports;
  std::vector<std::pair<ReferenceIdx, ElementIdx>> expected;
  std::vector<std::pair<std::optional<ElementIdx>, ElementIdx>> tops;  // receiving package, candidate
  std::vector<std::pair<ReferenceIdx, lower::TextId>> respelled;      // reference, its new name
  for (const ImportPlanCandidate& c : candidates) {
    // A name typed where the parse holds no reference yet: the plan checks
    // that the import changes no other outcome.
    const auto reference = find_import_reference_at(publication, uri, c.reference.start_line, c.reference.start_character);
    if (!reference) {
      std::optional<lower::DocumentIdx> document;
      (void)positions_of(publication, uri, &document);
      // The whole written name must match the candidate's range. A candidate made for `Eng` is
      // refused once the text there reads `Engine`, since the name is now six characters long and
      // not three.
      if (written_name_range(publication, document, c.reference.start_line, c.reference.start_character) !=
          std::optional<TextRange>(c.reference)) {
        return error(kNamesNothing);
      }
    }
    const auto candidate = publication::element_of_ordinal(publication, c.candidate);
    // The import is entered under the candidate's name, so a candidate without an interned name
    // cannot be planned.
    if (!candidate || *candidate >= elements.size() || elements[*candidate].name_state != lower::NameState::Interned) {
      return error(kNamesNothing);
    }
    std::optional<ElementIdx> package;
    // A receiving package of 0 stands for no package, and the import then goes in under an empty
    // scope. Any other ordinal must name an element.
    if (c.receiving_package != 0) {
      package = publication::element_of_ordinal(publication, c.receiving_package);
      if (!package) return error(kNamesNothing);
    }
    // The import is modeled as a scope member: the candidate becomes visible in the package under
    // its own name.
    imports.push_back({resolve::ScopeMemberKey::of(package, elements[*candidate].name), *candidate});
    const auto target = publication::element_of_ordinal(publication, c.target);
    if (!target) return error(kNamesNothing);
    // The outcome to expect is the target, which differs from the candidate when an alias is
    // imported. A typed name without a reference has no outcome to compare, so nothing is expected
    // for it.
    if (reference) expected.emplace_back(*reference, *target);
    tops.emplace_back(package, *candidate);
    if (options.rename && reference) respelled.emplace_back(*reference, elements[*candidate].name);
  }
  // 3. Sorted, each import once.
  std::sort(imports.begin(), imports.end(), [](const resolve::ScopeMemberPair& a, const resolve::ScopeMemberPair& b) {
    // Ordering by key and then member puts equal pairs side by side, which `std::unique` needs.
    // Two references that want the same element in the same package thus ask for one import.
    if (a.key != b.key) return a.key < b.key;
    return a.member < b.member;
  });
  imports.erase(std::unique(imports.begin(), imports.end()), imports.end());

  // 4. Resolution again with the imports in force.
  if (options.cancellation != nullptr && options.cancellation->is_cancelled()) return error(kPlanCancelled);
  // Counted after the cancellation check, so a request cancelled before resolution starts does not
  // count, while one that fails or is cancelled later does.
  plans_made.fetch_add(1, std::memory_order_relaxed);
  const library::LibraryStratumSummary* seed = options.seed;
  // Respelled references resolve in a copy of the model whose reference
  // rows name the candidate; the copy is made only when a spelling changes.
  const Respelled renamed = respelled_model(model, respelled);
  if (renamed.failed) return error(0);
  auto built = resolve::build_resolution_results(renamed.model ? *renamed.model : model, seed, imports,
                                                 {.cancellation = options.cancellation});
  if (!built.ok()) return error(static_cast<std::uint32_t>(built.error().kind));
  // A build that succeeds but holds no value was cancelled on the way. This has to be tested
  // before the value is dereferenced below.
  if (!built.value()) return error(kPlanCancelled);
  auto simulated = std::make_shared<const resolve::ResolutionResults>(std::move(*built.value()));
  const auto& original = *publication.index().resolution;

  // 5-6. A converged resolution that gives every expected target.
  if (simulated->non_converged) return none();
  // Every reference that asked for an import must now lead to its target. Resolving to some other
  // element counts as a failed plan, just like staying unresolved.
  for (const auto& [reference, target] : expected) {
    if (reference >= simulated->outcomes.size()) return none();
    const ReferenceOutcome& outcome = simulated->outcomes[reference];
    if (!outcome.is_resolved() || outcome.target != target) return none();
  }

  // 7. The first segment of each import statement names the candidate's
  // top-level ancestor from the receiving package.
  for (const auto& [package, candidate] : tops) {
    ElementIdx top = candidate;
    std::size_t steps = 0;
    // Climbs to the outermost owner. For a candidate `A::B::C` this is `A`, the first name an
    // import statement would write; if another `A` is visible from the package, the lookup below
    // finds that one and the plan is refused.
    while (elements[top].owner) {
      top = *elements[top].owner;
      if (top >= elements.size() || ++steps > elements.size()) return error(kNamesNothing);
    }
    if (elements[top].name_state != lower::NameState::Interned) return error(kNamesNothing);
    Found found = look_up(publication, *simulated, package, elements[top].name);
    if (found.error) return error(static_cast<std::uint32_t>(found.error->kind));
    // The lookup may report one element more than once. Duplicates are removed first, so that only
    // truly different elements make the name ambiguous.
    std::sort(found.elements.begin(), found.elements.end());
    found.elements.erase(std::unique(found.elements.begin(), found.elements.end()), found.elements.end());
    if (found.elements.size() != 1 || found.elements.front() != top) return none();
  }

  // 8. Nothing else resolves differently.
  const std::size_t count = model.tables.references.size();
  // Both outcome tables must cover each reference row, since the loop indexes them without further
  // checks.
  if (original.outcomes.size() < count || simulated->outcomes.size() < count) return none();
  for (ReferenceIdx r = 0; r < count; ++r) {
    // Respelled references are meant to change, and their new targets were already checked against
    // the expected ones.
    if (std::any_of(respelled.begin(), respelled.end(), [&](const auto& pair) { return pair.first == r; })) continue;
    const ReferenceOutcome& was = original.outcomes[r];
    const ReferenceOutcome& now = simulated->outcomes[r];
    switch (was.tag) {
      case ReferenceOutcomeTag::Resolved:
        if (!now.is_resolved() || now.target != was.target) return none();
        break;
      case ReferenceOutcomeTag::Unresolved:
        // An import may settle further unresolved references, as when a second use of the same
        // name resolves along with the first. That is accepted only if the new target is of a
        // compatible kind; turning ambiguous is not accepted.
        if (now.tag == ReferenceOutcomeTag::Unresolved) break;
        if (!now.is_resolved() ||
            reference_target_kind_check(publication, model.tables.references[r].kind, model.tables.references[r].element,
                                        now.target) != kKindCompatible) {
          return none();
        }
        break;
      case ReferenceOutcomeTag::Ambiguous: {
        if (now.tag != ReferenceOutcomeTag::Ambiguous) return none();
        const auto a = candidates_of(original, was);
        const auto b = candidates_of(*simulated, now);
        // The candidates are compared in order, so an ambiguity over the same elements in another
        // sequence also refuses the plan.
        if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) return none();
        break;
      }
      case ReferenceOutcomeTag::Pending:
        if (now.tag != ReferenceOutcomeTag::Pending) return none();
        break;
      case ReferenceOutcomeTag::NotConverged:
        // A reference that had not converged gives nothing firm to compare with, so its presence
        // refuses any plan.
        return none();
    }
  }
  return {ImportPlanResult::Kind::Plan, 0, std::move(simulated)};
}

namespace {

// The candidate test where the reference is held by `holder` and looked up
// from `scope`; with no holder (a name typed where the parse holds no
// reference yet) the kind the role accepts is the only kind check.
CandidateTest test_candidate_at(const SemanticPublication& publication, std::optional<ElementIdx> holder,
                                std::optional<ElementIdx> scope, ReferenceKind role, lower::TextId name,
                                std::optional<ElementIdx> receiving, ElementIdx candidate) {
  // A rejection says that this element does not fit, and the search goes on. A failure says that
  // the tables could not answer, and both searches then give up their whole result instead of
  // showing a partial list.
  const auto reject = [] { return CandidateTest{}; };
  const auto failure = [](std::uint32_t code) { return CandidateTest{CandidateTest::Kind::Failure, {}, code}; };
  const auto& model = publication.model();
  const auto& elements = model.tables.elements;
  // 1-2.
  if (holder && candidate == *holder) return reject();
  if (candidate >= elements.size()) return failure(kNamesNothing);
  if (elements[candidate].name_state != lower::NameState::Interned || elements[candidate].name != name) return reject();
  // 3. An alias stands for its resolved target.
  ElementIdx target = candidate;
  if (elements[candidate].kind == ElementKind::Alias) {
    const auto& references = model.tables.references;
    const auto& outcomes = publication.index().resolution->outcomes;
    std::optional<ElementIdx> bound;
    bool seen = false;
    for (ReferenceIdx r = 0; r < references.size(); ++r) {
      // Only the first binding row of the alias is considered. An alias with no binding, or whose
      // binding is not resolved, is rejected because its target's kind cannot be judged.
      if (references[r].element != candidate || references[r].kind != ReferenceKind::AliasBinding) continue;
      seen = true;
      if (r < outcomes.size() && outcomes[r].is_resolved()) bound = outcomes[r].target;
      break;
    }
    if (!seen || !bound) return reject();
    target = *bound;
  }
  // 4.
  if (target >= elements.size() || (holder && *holder >= elements.size())) return failure(kNamesNothing);
  if (!elements[candidate].owner) return reject();
  // 5-6. A kind the role accepts.
  const auto filter =
      role == ReferenceKind::Conjugation ? lower::MemberKindFilter::Types : lower::MemberKindFilter::Definitions;
  // The kind is tested on the target, so an alias is accepted or rejected for what it stands for,
  // not for being an alias.
  if (!lower::element_kind_matches(filter, elements[target].kind)) return reject();
  if (holder && reference_target_kind_check(publication, role, *holder, target) != kKindCompatible) return reject();
  // 7. A name already visible where the reference stands needs no import.
  const Found visible = look_up(publication, publication.index().resolution, scope, name);
  if (visible.error) return failure(static_cast<std::uint32_t>(visible.error->kind));
  if (!visible.elements.empty()) return reject();
  // 8. The import statement must name the candidate unambiguously.
  const auto qualified = publication::unambiguous_qualified_name(publication, receiving, candidate);
  // The name is computed here only to learn whether one exists. `unresolved_reference_candidates`
  // asks for it again when it needs the text to sort by.
  if (qualified.kind == publication::UnambiguousName::Kind::Error) return failure(qualified.error_code);
  if (qualified.kind == publication::UnambiguousName::Kind::None) return reject();
  // 9-10.
  const std::uint32_t c = publication::ordinal_of_element(publication, candidate);
  const std::uint32_t t = publication::ordinal_of_element(publication, target);
  const lower::DocumentIdx document = elements[candidate].document;
  // An ordinal of 0 cannot be handed to a caller and turned back into an element later, so it is a
  // failure, not an acceptance.
  if (c == 0 || t == 0 || document >= model.positions.size()) return failure(kNamesNothing);
  CandidateTest accepted{CandidateTest::Kind::Accepted, {}, 0};
  // Candidate and target are kept apart: the import names the candidate, while the plan expects
  // the reference to reach the target. The metaclass is the target's, but the library flag tells
  // where the candidate is declared.
  accepted.accepted = {c, t, lower::metaclass_kind_of(elements[target].kind),
                       static_cast<std::uint8_t>(model.positions[document].source_domain != kWorkspaceSource ? 1 : 0)};
  return accepted;
}

// Where a name typed at a position would be looked up when the parse holds
// no reference there (a line being typed does not parse yet): the
// innermost element there holds it when it is a usage (`part car : Eng`
// recovered without its typing), else it is the scope itself.
struct TypedSite {
  // The holder is empty when the name stands directly in a definition or package; the candidate
  // test then leaves out the checks that need a holder.
  std::optional<ElementIdx> holder;
  std::optional<ElementIdx> scope;
  Receiving receiving;
};
std::optional<TypedSite> typed_site_at(const SemanticPublication& publication, const index::DocumentPositions& positions,
                                       std::uint32_t line, std::uint32_t character) {
  const auto& elements = publication.model().tables.elements;
  const auto at = index::find_element_at_position(positions.elements, positions.element_skips, line, character);
  if (!at || *at >= elements.size()) return std::nullopt;
  TypedSite site;
  if (lower::classify_element_kind(elements[*at].kind).role == lower::DefinitionUsageRole::Usage) {
    site.holder = *at;
    // The name is looked up from beside the usage and not from inside it, the same scope a parsed
    // reference of that usage gets.
    site.scope = elements[*at].owner;
    site.receiving = receiving_package_of(publication, *at);
  } else {
    site.scope = *at;
    // A package around the position receives the import itself. `receiving_package_of` starts one
    // level higher and would choose the next package outwards.
    site.receiving = is_package(elements[*at].kind) ? Receiving{false, *at} : receiving_package_of(publication, *at);
  }
  if (site.receiving.failed) return std::nullopt;
  return site;
}

// The range of the name written from a position on (ASCII name
// characters, as a basic name is written): none when none starts there.
std::optional<TextRange> written_name_range(const SemanticPublication& publication, std::optional<lower::DocumentIdx> d,
                                            std::uint32_t line, std::uint32_t character) {
  const auto& model = publication.model();
  if (!d || *d >= model.positions.size() || *d >= publication.parsed_documents.size() ||
      !publication.parsed_documents[*d]) {
    return std::nullopt;
  }
  const syntax::LineIndex& lines = model.positions[*d].line_index;
  const std::string_view text = publication.parsed_documents[*d]->text();
  // The name is read from the given position onward and not from the start of the word. In `Eng`,
  // a position before the `g` gives a range of one character.
  const auto start = syntax::offset_of_position(lines, line, character);
  if (!start) return std::nullopt;
  std::size_t end = *start;
  // Bytes outside ASCII end the name: `Größe` read from its start gives `Gr`. The cast to unsigned
  // char at the call keeps high bytes from turning negative.
  const auto name_char = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  while (end < text.size() && name_char(static_cast<unsigned char>(text[end]))) ++end;
  if (end == *start) return std::nullopt;
  return syntax::range_of_bytes(lines, *start, end - *start);
}

}  // namespace

// Tests a candidate for a reference that has a holder, with lookups starting at the holder's
// owner.
CandidateTest test_import_candidate(const SemanticPublication& publication, ElementIdx holder, ReferenceKind role,
                                    lower::TextId name, std::optional<ElementIdx> receiving, ElementIdx candidate) {
  const auto& elements = publication.model().tables.elements;
  if (holder >= elements.size()) {
    // Keeps the order of the shared test, where a candidate equal to the holder is rejected before
    // any bounds are checked, even for an index outside the table.
    if (candidate == holder) return CandidateTest{};
    return CandidateTest{CandidateTest::Kind::Failure, {}, kNamesNothing};
  }
  return test_candidate_at(publication, holder, elements[holder].owner, role, name, receiving, candidate);
}

// No result means the question could not be answered. A result without candidates is a proper
// answer, and still carries the receiving package and, for a simple name, the name.
std::optional<UnresolvedReferenceCandidates> unresolved_reference_candidates(const SemanticPublication& publication,
                                                                             ElementIdx holder, ReferenceKind role,
                                                                             lower::PathId path_id) {
  const auto& model = publication.model();
  const auto& elements = model.tables.elements;
  // 1.
  const auto path = model.paths.path(path_id);
  if (!path || path->segments.empty()) return std::nullopt;
  const bool simple = path->segments.size() == 1 && path->flag == 0;
  // 2.
  if (holder >= elements.size()) return std::nullopt;
  const Receiving receiving = receiving_package_of(publication, holder);
  if (receiving.failed) return std::nullopt;
  UnresolvedReferenceCandidates out;
  // 3. The kind the target should have.
  if (import_role(role)) {
    const auto k = lower::classify_element_kind(elements[holder].kind);
    // A kind is expected where the holder's role suits the reference: a usage being typed or a
    // definition being specialized. Other pairings leave the expected metaclass unset.
    const bool expects = (k.role == lower::DefinitionUsageRole::Usage && role == ReferenceKind::FeatureTyping) ||
                         (k.role == lower::DefinitionUsageRole::Definition && role == ReferenceKind::Specialization);
    // The family's number is the index into `kFamilyDefinitions`, so the order of that table must
    // follow the enumeration of families. A family beyond its 24 entries gives no expectation.
    const auto family = static_cast<std::size_t>(k.family);
    if (expects && family < kFamilyDefinitions.size()) {
      out.expected_metaclass = lower::metaclass_kind_of(kFamilyDefinitions[family]);
    }
  }
  // 9 (first, so every answer carries the package).
  if (receiving.package) {
    const std::uint32_t ordinal = publication::ordinal_of_element(publication, *receiving.package);
    const auto range = name_range_of(publication, *receiving.package);
    // An import could not be placed in a package without an ordinal or a name range, so the whole
    // answer is withheld.
    if (ordinal == 0 || !range) return std::nullopt;
    out.receiving_package = ordinal;
    out.receiving_package_range = *range;
  }
  // 4-5.
  if (!simple) return out;
  const lower::TextId name = path->segments.front();
  // The text id goes out raised by one, so id 0 becomes 1 and the value 0 is left free.
  out.name = name + 1;
  if (!import_role(role)) return out;
  // 6.
  const Found visible = look_up(publication, publication.index().resolution, elements[holder].owner, name);
  if (visible.error) return std::nullopt;
  if (!visible.elements.empty()) return out;
  // 7-8.
  struct Collected {
    std::string text;
    CandidateTarget target;
  };
  std::vector<Collected> collected;
  // Walks the whole element table comparing text ids, so the match is exact and respects case,
  // unlike the prefix search of `import_candidates_at`.
  for (ElementIdx c = 0; c < elements.size(); ++c) {
    if (elements[c].name_state != lower::NameState::Interned || elements[c].name != name) continue;
    const CandidateTest tested = test_import_candidate(publication, holder, role, name, receiving.package, c);
    if (tested.kind == CandidateTest::Kind::Failure) return std::nullopt;
    if (tested.kind == CandidateTest::Kind::Rejected) continue;
    auto text = publication::unambiguous_qualified_name(publication, receiving.package, c);
    // The test just accepted this candidate and so found a name for it; anything but a text here
    // means the tables do not agree, and the answer is refused.
    if (text.kind != publication::UnambiguousName::Kind::Text) return std::nullopt;
    collected.push_back({std::move(text.text), tested.accepted});
  }
  std::stable_sort(collected.begin(), collected.end(), [](const Collected& a, const Collected& b) {
    // Workspace candidates, with flag 0, come before library ones, then follow qualified name and
    // ordinal. The names serve only this order and are dropped when the targets are copied out.
    return std::tie(a.target.library_flag, a.text, a.target.candidate) <
           std::tie(b.target.library_flag, b.text, b.target.candidate);
  });
  for (const Collected& c : collected) out.candidates.push_back(c.target);
  return out;
}

// Codes given out: 0 for a finished search, 1 where nothing can be completed at the position, 3
// for a qualified name, and 5 when the tables cannot answer. A limit of 0 examines every match.
ImportCandidateSearch import_candidates_at(const SemanticPublication& publication, std::string_view uri,
                                           std::uint32_t line, std::uint32_t character, std::string_view prefix,
                                           std::span<const std::uint8_t> kinds, std::size_t examined_limit) {
  ImportCandidateSearch out;
  const auto unavailable = [&] {
    // Candidates collected so far are thrown away, so code 5 never comes with a partial list.
    out.code = 5;
    out.candidates.clear();
    out.cut = false;
    return out;
  };
  // The typed name is searched for whatever the text around it: a line
  // being typed does not parse yet.
  if (publication.incomplete()) return unavailable();
  // 2-3. The simple-name reference at the position.
  const auto& model = publication.model();
  const auto& elements = model.tables.elements;
  const auto reference = find_import_reference_at(publication, uri, line, character);
  std::optional<ElementIdx> holder;
  std::optional<ElementIdx> scope;
  Receiving receiving;
  // A name with no parsed reference has no role of its own, so it is treated as the typing of a
  // feature. A parsed reference replaces this with its real role.
  ReferenceKind role = ReferenceKind::FeatureTyping;
  std::optional<TextRange> range;
  if (reference) {
    const lower::ReferenceRow& row = model.tables.references[*reference];
    const auto path = model.paths.path(row.path);
    if (!path || path->segments.empty()) return unavailable();
    // Imports make simple names visible, so a path of two or more segments, or one with its flag
    // set, ends the search with code 3.
    if (path->segments.size() != 1 || path->flag != 0) {
      out.code = 3;
      return out;
    }
    // 4-5. The holder, its receiving package and the reference's range.
    holder = row.element;
    if (*holder >= elements.size()) return unavailable();
    scope = elements[*holder].owner;
    receiving = receiving_package_of(publication, *holder);
    if (receiving.failed) return unavailable();
    role = row.kind;
    range = reference_range(publication, *reference);
  } else {
    // A name typed where the parse holds no reference yet: the name written
    // from the position on, looked up where it stands.
    std::optional<lower::DocumentIdx> document;
    const auto* positions = positions_of(publication, uri, &document);
    const auto site = positions != nullptr ? typed_site_at(publication, *positions, line, character) : std::nullopt;
    range = written_name_range(publication, document, line, character);
    // An empty prefix is refused only for typed names. For a parsed reference it is allowed and
    // matches each name that passes the filters.
    if (!site || !range || prefix.empty()) {
      out.code = 1;
      return out;
    }
    holder = site->holder;
    scope = site->scope;
    receiving = site->receiving;
  }
  std::uint32_t package_ordinal = 0;
  TextRange package_range;
  if (receiving.package) {
    package_ordinal = publication::ordinal_of_element(publication, *receiving.package);
    const auto range = name_range_of(publication, *receiving.package);
    if (package_ordinal == 0 || !range) return unavailable();
    package_range = *range;
  }
  if (!range) return unavailable();
  // 6-7. The elements whose lower-cased names start with the prefix, in
  // candidate order; the candidate test only for as many as are examined.
  // What the test would reject for the element's own kind (top-level
  // elements, kinds no import of this role accepts, a kind outside the
  // filter) is passed over before it.
  const std::string lowered = common::unicode_lower(prefix);
  // The same choice of filter as in the candidate test. If the two drift apart, elements the test
  // would accept could be dropped here unseen.
  const auto filter =
      role == ReferenceKind::Conjugation ? lower::MemberKindFilter::Types : lower::MemberKindFilter::Definitions;
  struct Match {
    std::uint8_t library_flag = 0;
    std::optional<std::string> name;
    std::uint32_t ordinal = 0;
    ElementIdx element = 0;
  };
  std::vector<Match> matches;
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    const lower::ElementRow& element = elements[e];
    // Comparing an index with an empty holder is false, so without a holder no element is left out
    // by that condition.
    if (element.name_state != lower::NameState::Interned || !element.owner || e == holder) continue;
    // An alias skips both kind filters because its own kind says nothing about its target. The
    // requested kinds are applied to the target's metaclass after the test.
    if (element.kind != ElementKind::Alias) {
      if (!lower::element_kind_matches(filter, element.kind)) continue;
      if (!kinds.empty() &&
          std::find(kinds.begin(), kinds.end(), lower::metaclass_kind_of(element.kind)) == kinds.end()) {
        continue;
      }
    }
    const auto text = model.texts.text(element.name);
    if (!text) continue;
    if (!common::unicode_lower(*text).starts_with(lowered)) continue;
    if (element.document >= model.positions.size()) return unavailable();
    Match match;
    match.library_flag = model.positions[element.document].source_domain != kWorkspaceSource ? 1 : 0;
    match.ordinal = publication::ordinal_of_element(publication, e);
    match.element = e;
    matches.push_back(std::move(match));
  }
  // Workspace candidates first, then by qualified name (unnamed first, a
  // proper prefix first), then by ordinal.
  for (Match& match : matches) match.name = publication::element_qualified_name(publication, match.element);
  // Sorting comes before the limit, so a limited search examines the best-ranked matches and gives
  // the same ones on each call. The names were computed once beforehand, as each comparison would
  // otherwise build them again.
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.library_flag != b.library_flag) return a.library_flag < b.library_flag;
    if (a.name.has_value() != b.name.has_value()) return !a.name.has_value();
    if (a.name && *a.name != *b.name) return *a.name < *b.name;
    return a.ordinal < b.ordinal;
  });
  std::size_t examined = 0;
  for (const Match& match : matches) {
    // The cut is noted only when one more match is waiting. With a limit of 2, two matches leave
    // `cut` false and a third sets it. Rejected matches use up the limit as well.
    if (examined_limit != 0 && examined == examined_limit) {
      out.cut = true;
      break;
    }
    ++examined;
    const CandidateTest tested = test_candidate_at(publication, holder, scope, role, elements[match.element].name,
                                                   receiving.package, match.element);
    if (tested.kind == CandidateTest::Kind::Failure) return unavailable();
    if (tested.kind == CandidateTest::Kind::Rejected) continue;
    if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), tested.accepted.target_metaclass) == kinds.end()) {
      continue;
    }
    // Each entry repeats the reference range and receiving package, so it can be passed to
    // `build_import_plan` on its own.
    out.candidates.push_back({*range, package_ordinal, package_range, tested.accepted.candidate, tested.accepted.target,
                              tested.accepted.target_metaclass, tested.accepted.library_flag});
  }
  return out;
}

// Translates search codes into a status: 0 complete, 1 shortened, 2 nothing to complete at the
// position, 4 a qualified name, 6 unavailable.
ImportCandidateList completion_import_candidates(const SemanticPublication& publication, std::string_view uri,
                                                 std::uint32_t line, std::uint32_t character, std::string_view prefix,
                                                 std::span<const std::uint8_t> kinds) {
  ImportCandidateList out;
  out.completeness_flags = publication.completeness_flags;
  ImportCandidateSearch search =
      import_candidates_at(publication, uri, line, character, prefix, kinds, kCompletionImportsExamined);
  switch (search.code) {
    case 0:
      break;
    case 1:
      out.status = 2;
      return out;
    case 3:
      out.status = 4;
      return out;
    default:
      out.status = 6;
      return out;
  }
  out.status = search.cut ? 1 : 0;
  // A second limit, on accepted candidates. The list keeps its order, so the lowest-ranked entries
  // are dropped, and the status says so even if the search itself was not cut.
  if (search.candidates.size() > kCompletionImportsAccepted) {
    search.candidates.resize(kCompletionImportsAccepted);
    out.status = 1;
  }
  out.candidates = std::move(search.candidates);
  return out;
}

ElementImport import_candidate_for_element(const SemanticPublication& publication, std::string_view uri,
                                           std::uint32_t line, std::uint32_t character, std::uint32_t candidate,
                                           const ImportPlanOptions& options) {
  ElementImport out;
  out.completeness_flags = publication.completeness_flags;
  // 1. A named element.
  const auto element = publication::element_of_ordinal(publication, candidate);
  const auto& model = publication.model();
  if (!element || *element >= model.tables.elements.size() ||
      model.tables.elements[*element].name_state != lower::NameState::Interned) {
    return out;
  }
  const auto name = model.texts.text(model.tables.elements[*element].name);
  if (!name) return out;
  // 2-3. The element among the candidates of its own name.
  const ImportCandidateSearch search = import_candidates_at(publication, uri, line, character, *name, {});
  // Any code but 0 counts as unavailable here, so a qualified name and a position without a name
  // are not told apart.
  if (search.code != 0) {
    out.status = 6;
    return out;
  }
  // The search matches prefixes without regard to case, so asking for `Eng` also brings `Engine`
  // and `eng`. The ordinal picks out the one element meant.
  const auto found = std::find_if(search.candidates.begin(), search.candidates.end(),
                                  [&](const ImportPlanCandidate& c) { return c.candidate == candidate; });
  if (found == search.candidates.end()) return out;
  // 4. One plan, the reference spelled as the element's name.
  ImportPlanOptions renamed = options;
  // The text at the position may be only the beginning of the name, so the plan resolves the
  // reference as if it were spelled in full. The caller's options stay untouched, as a copy is
  // changed.
  renamed.rename = true;
  const ImportPlanResult plan = build_import_plan(publication, uri, std::span<const ImportPlanCandidate>(&*found, 1), renamed);
  if (plan.kind == ImportPlanResult::Kind::Error) {
    out.status = 6;
    return out;
  }
  if (plan.kind == ImportPlanResult::Kind::None) return out;
  out.candidate = *found;
  // On success the status is the library flag: 0 for a workspace element, 1 for one from a
  // library.
  out.status = found->library_flag;
  return out;
}

// Kinds set here: 0 unresolved, with import candidates; 1 ambiguous, with replacement texts; 2
// nothing to fix; 4 still pending; 6 unavailable.
ReferenceFixes reference_import_fixes(const SemanticPublication& publication, std::string_view uri, std::uint32_t line,
                                      std::uint32_t character) {
  ReferenceFixes fixes;
  fixes.completeness_flags = publication.completeness_flags;
  std::optional<lower::DocumentIdx> document;
  const auto* positions = positions_of(publication, uri, &document);
  if (publication.incomplete()) {
    fixes.kind = 6;
    return fixes;
  }
  if (positions == nullptr) return fixes;
  const auto& model = publication.model();
  const auto& references = model.tables.references;
  const auto& resolution = *publication.index().resolution;
  bool settled = false;
  visit_references_at(*positions, line, character, [&](const index::PositionEntry& entry) {
    const ReferenceIdx r = entry.payload;
    // Returning false ends the walk over the references, and `settled` keeps the code after the
    // walk from replacing this answer with kind 2.
    const auto unavailable = [&] {
      fixes.kind = 6;
      settled = true;
      return false;
    };
    if (r >= references.size() || references[r].element >= model.tables.elements.size()) return unavailable();
    const auto range = reference_range(publication, r);
    if (!range || r >= resolution.outcomes.size()) return unavailable();
    // A parse error elsewhere in the document leaves this fix as it is.
    if (!searchable_at(publication, document, references[r].span.offset, references[r].span.len)) return unavailable();
    const ReferenceOutcome& outcome = resolution.outcomes[r];
    // A resolved reference does not end the walk: one nested inside it at the same position may
    // still need a fix. The first unresolved or ambiguous reference decides the answer.
    if (outcome.is_resolved()) return true;
    settled = true;
    if (outcome.tag == ReferenceOutcomeTag::Pending) {
      fixes.kind = 4;
      return false;
    }
    if (outcome.tag == ReferenceOutcomeTag::NotConverged) return unavailable();
    const ReferenceKind role = references[r].kind;
    fixes.reference = *range;
    fixes.role_class = role == ReferenceKind::FeatureTyping ? 0 : role == ReferenceKind::Specialization ? 1 : 2;
    if (outcome.tag == ReferenceOutcomeTag::Unresolved) {
      auto candidates = unresolved_reference_candidates(publication, references[r].element, role, references[r].path);
      if (!candidates) return unavailable();
      fixes.kind = 0;
      fixes.unresolved = std::move(*candidates);
      return false;
    }
    // Ambiguous: each candidate that can be named from the reference's scope.
    const auto scope = model.tables.elements[references[r].element].owner;
    for (const ElementIdx e : candidates_of(resolution, outcome)) {
      auto text = publication::unambiguous_qualified_name(publication, scope, e);
      if (text.kind == publication::UnambiguousName::Kind::Error) return unavailable();
      // A candidate that has no unambiguous name from this scope is left out, since writing it
      // would not settle the ambiguity.
      if (text.kind == publication::UnambiguousName::Kind::None) continue;
      const std::uint32_t ordinal = publication::ordinal_of_element(publication, e);
      if (ordinal == 0) return unavailable();
      fixes.replacements.push_back({std::move(text.text), ordinal, lower::metaclass_kind_of(model.tables.elements[e].kind)});
    }
    // Sorting by text and then ordinal brings repeated entries of one element together, because
    // one element gets one text from one scope. The removal below compares ordinals of neighbors
    // only.
    std::stable_sort(fixes.replacements.begin(), fixes.replacements.end(),
                     [](const ReplacementText& a, const ReplacementText& b) {
                       return std::tie(a.text, a.ordinal) < std::tie(b.text, b.ordinal);
                     });
    fixes.replacements.erase(std::unique(fixes.replacements.begin(), fixes.replacements.end(),
                                         [](const ReplacementText& a, const ReplacementText& b) {
                                           return a.ordinal == b.ordinal;
                                         }),
                             fixes.replacements.end());
    fixes.kind = 1;
    return false;
  });
  if (!settled) fixes.kind = 2;
  // Kinds other than 0 and 1 carry no fix, so replacements gathered before a failure partway
  // through the candidates are cleared.
  if (fixes.kind != 0 && fixes.kind != 1) {
    fixes.unresolved = {};
    fixes.replacements.clear();
  }
  return fixes;
}

// Tag 1 is set for a document without positions and tag 5 when no answer can be given. Otherwise
// each report ends up as fixed or remaining, and the imports are those that the last successful
// plan proved together.
FixAllResult fix_all_missing_imports(const SemanticPublication& publication, std::string_view uri,
                                     const ImportPlanOptions& options) {
  FixAllResult result;
  result.completeness_flags = publication.completeness_flags;
  // A parse error elsewhere in the document leaves the fixes of the other
  // references as they are: each reference is asked about where it stands
  // (`reference_import_fixes` refuses one whose occurrence meets text the
  // model does not represent, which then remains).
  if (publication.incomplete()) {
    result.tag = 5;
    return result;
  }
  const auto* positions = positions_of(publication, uri);
  if (positions == nullptr) {
    result.tag = 1;
    return result;
  }
  const auto& references = publication.model().tables.references;
  const auto& outcomes = publication.index().resolution->outcomes;
  // Reasons a reference may remain: 0 several choices, 1 unresolved with no candidate, 2 any other
  // state, 3 a single candidate whose import did not resolve it. They are set before planning and
  // used only if the reference stays unresolved.
  struct Report {
    TextRange range;
    ReferenceIdx reference = 0;
    std::uint8_t reason = 0;
  };
  std::vector<ImportPlanCandidate> candidates;
  std::vector<Report> reports;
  // 2. Every unresolved reference of the document.
  for (const index::PositionEntry& entry : positions->references) {
    const ReferenceIdx r = entry.payload;
    if (r >= references.size()) {
      result.tag = 5;
      return result;
    }
    const bool has_outcome = r < outcomes.size();
    if (has_outcome && outcomes[r].is_resolved()) continue;
    std::uint8_t reason = 2;
    if (has_outcome && outcomes[r].tag == ReferenceOutcomeTag::Unresolved) {
      const ReferenceFixes fixes =
          reference_import_fixes(publication, uri, entry.range.start_line, entry.range.start_character);
      if (fixes.kind == 0 && !fixes.unresolved.candidates.empty()) {
        // Only a single candidate is imported without asking. With two or more, the choice is left
        // to the user and the reference is reported with reason 0.
        if (fixes.unresolved.candidates.size() == 1) {
          const CandidateTarget& only = fixes.unresolved.candidates.front();
          candidates.push_back({entry.range, fixes.unresolved.receiving_package, fixes.unresolved.receiving_package_range,
                                only.candidate, only.target, only.target_metaclass, only.library_flag});
          reports.push_back({entry.range, r, 3});
        } else {
          reports.push_back({entry.range, r, 0});
        }
        continue;
      }
      reason = 1;
    } else if (has_outcome && outcomes[r].tag == ReferenceOutcomeTag::Ambiguous) {
      reason = 0;
    }
    // References of other roles are left out of the report. The branch above needs no such test,
    // since only import roles can have candidates.
    if (import_role(references[r].kind)) reports.push_back({entry.range, r, reason});
  }
  // 3.
  std::stable_sort(candidates.begin(), candidates.end(), [](const ImportPlanCandidate& a, const ImportPlanCandidate& b) {
    // Position order also decides the fallback: where two imports clash, the one wanted earlier in
    // the document is tried first and kept.
    return std::tie(a.reference.start_line, a.reference.start_character, a.candidate) <
           std::tie(b.reference.start_line, b.reference.start_character, b.candidate);
  });
  // 4. One plan for all; else candidates added one after another.
  std::shared_ptr<const resolve::ResolutionResults> plan;
  std::vector<ImportPlanCandidate> accepted;
  if (!candidates.empty()) {
    // Planning all candidates at once costs a single resolution when they agree, which is why the
    // step-by-step way is only a fallback.
    ImportPlanResult all = build_import_plan(publication, uri, candidates, options);
    ++result.plans;
    if (all.kind == ImportPlanResult::Kind::Error) {
      result.tag = 5;
      result.completeness_flags = 0;
      return result;
    }
    if (all.kind == ImportPlanResult::Kind::Plan) {
      plan = std::move(all.results);
      accepted = candidates;
    } else {
      result.fell_back = true;
      for (const ImportPlanCandidate& candidate : candidates) {
        // The count already includes the first joint plan, so exactly the bound's number of
        // fallback plans can run. With a bound of 3, steps run at counts 1, 2 and 3, and a count
        // of 4 stops the loop.
        if (result.plans > kFixAllFallbackPlans) break;
        if (options.also_cancelled != nullptr && options.also_cancelled->is_cancelled()) {
          result.tag = 5;
          result.completeness_flags = 0;
          return result;
        }
        // Each step plans the whole accepted set again, so the latest plan always covers all
        // imports kept. If B clashes among A, B and C, the sets tried are {A}, {A, B} and {A, C},
        // and the plan for {A, C} is the one reported.
        accepted.push_back(candidate);
        ImportPlanResult step = build_import_plan(publication, uri, accepted, options);
        ++result.plans;
        if (step.kind == ImportPlanResult::Kind::Error) {
          result.tag = 5;
          result.completeness_flags = 0;
          return result;
        }
        if (step.kind == ImportPlanResult::Kind::None) {
          // Only the newest candidate is taken back; `plan` still holds the results of the last
          // set that worked.
          accepted.pop_back();
        } else {
          plan = std::move(step.results);
        }
      }
    }
  }
  // 5.
  for (const Report& report : reports) {
    // Fixed is read from the final plan and not from the candidate list, so a reference without a
    // candidate of its own counts as fixed if another's import resolved it.
    const bool resolved = plan && report.reference < plan->outcomes.size() && plan->outcomes[report.reference].is_resolved();
    if (resolved) {
      result.fixed.push_back(report.range);
    } else {
      result.remaining.push_back({report.range, report.reason});
    }
  }
  // 6.
  if (!plan) accepted.clear();
  std::stable_sort(accepted.begin(), accepted.end(), [](const ImportPlanCandidate& a, const ImportPlanCandidate& b) {
    // Two references in one package that need the same element gave two candidates. Ordering by
    // package and candidate makes them neighbors, so that one import is returned for both.
    return std::tie(a.receiving_package, a.candidate) < std::tie(b.receiving_package, b.candidate);
  });
  accepted.erase(std::unique(accepted.begin(), accepted.end(),
                             [](const ImportPlanCandidate& a, const ImportPlanCandidate& b) {
                               return a.receiving_package == b.receiving_package && a.candidate == b.candidate;
                             }),
                 accepted.end());
  result.imports = std::move(accepted);
  return result;
}

// Looks for a feature with a bound value that takes the place of another feature of the same name
// without a written redefinition. Anything that fails a condition leaves the result as it began,
// while Incomplete is kept for tables that cannot answer.
ImplicitRedefinition implicit_redefinition_at(const SemanticPublication& publication, std::string_view uri,
                                              std::uint32_t line, std::uint32_t character) {
  ImplicitRedefinition out;
  out.completeness_flags = publication.completeness_flags;
  std::optional<lower::DocumentIdx> document;
  const auto* positions = positions_of(publication, uri, &document);
  if (publication.incomplete()) {
    out.kind = ImplicitRedefinition::Kind::Incomplete;
    return out;
  }
  if (positions == nullptr) return out;
  const auto at =
      index::find_element_at_position(positions->elements, positions->element_skips, line, character);
  if (!at) return out;
  const ElementIdx e = *at;
  const auto& tables = publication.model().tables;
  const auto& elements = tables.elements;
  if (e >= elements.size()) return out;
  // The element's whole span is tested, not just the cursor's place, because an unrepresented part
  // could contain the very redefinition whose absence is checked below.
  if (!searchable_at(publication, document, elements[e].span.offset, elements[e].span.len)) {
    out.kind = ImplicitRedefinition::Kind::Incomplete;
    return out;
  }
  const auto& implied = publication.index().resolution->implied_relationships;
  // What holds for E whatever the relation.
  if (e < tables.details.size() && tables.details[e].direction != lower::feature_direction::kNone) return out;
  if (elements[e].kind == ElementKind::Parameter || elements[e].kind == ElementKind::Subject) return out;
  // The feature needs a value of its own that is not a default; a feature with only a default
  // value, or with none, gives no result.
  if (std::none_of(tables.feature_values.begin(), tables.feature_values.end(),
                   [&](const lower::FeatureValueRow& v) { return v.feature == e && !v.is_default; })) {
    return out;
  }
  // A redefinition written in the source makes the relation explicit, so there is nothing implicit
  // left to find.
  if (std::any_of(tables.references.begin(), tables.references.end(), [&](const lower::ReferenceRow& r) {
        return r.element == e && r.kind == ReferenceKind::Redefinition;
      })) {
    return out;
  }
  if (elements[e].name_state != lower::NameState::Interned) return out;
  // What E redefines: an implied redefinition of a feature of its name,
  // else an inherited member of its owner of its name and of a conforming
  // metaclass, which E hides as the checks report.
  std::vector<ElementIdx> redefined;
  // Target 0 is the smallest possible, so the binary search lands on the first row of this kind
  // and source. This relies on the rows being sorted by kind, source and target: for source 5,
  // rows with targets 3 and 9 are read, and the row of source 6 ends the loop.
  const resolve::ImpliedRelationship first{ReferenceKind::Redefinition, e, 0};
  for (auto it = std::lower_bound(implied.begin(), implied.end(), first);
       it != implied.end() && it->kind == ReferenceKind::Redefinition && it->source == e; ++it) {
    redefined.push_back(it->target);
  }
  if (const auto owner = elements[e].owner) {
    const auto em = lower::metaclass_kind_of(elements[e].kind);
    for (const ElementIdx u : publication.index().resolution->inheritance.lookup(*owner, elements[e].name)) {
      // Members owned by the same owner are siblings and not inherited, so they cannot be what
      // this feature hides.
      if (u == e || u >= elements.size() || elements[u].owner == owner) continue;
      const auto um = lower::metaclass_kind_of(elements[u].kind);
      // Conformance in either direction is enough, so the hiding feature may be of a more general
      // or a more specific metaclass than the one it hides.
      if (sysml_source::metaclass_conforms(em, um) || sysml_source::metaclass_conforms(um, em)) redefined.push_back(u);
    }
  }
  // Implied redefinitions were added first, so they win over members that are merely hidden, and
  // the first usable entry is returned.
  for (const ElementIdx u : redefined) {
    // An implied redefinition may pair features of different names; those are skipped, as only a
    // target with the same name counts here.
    if (u >= elements.size() || elements[u].name_state != lower::NameState::Interned ||
        elements[u].name != elements[e].name) {
      continue;
    }
    const auto name = name_range_of(publication, e);
    const std::uint32_t feature = publication::ordinal_of_element(publication, e);
    const std::uint32_t redefined = publication::ordinal_of_element(publication, u);
    // The relation exists but cannot be described to the caller, so the result says Incomplete and
    // not that nothing was found.
    if (!name || feature == 0 || redefined == 0) {
      out.kind = ImplicitRedefinition::Kind::Incomplete;
      out.completeness_flags = 0;
      return out;
    }
    out.kind = ImplicitRedefinition::Kind::Found;
    out.feature = feature;
    out.redefined = redefined;
    out.name = *name;
    return out;
  }
  return out;
}

}  // namespace velmar::sysml_resolution::model
