#include "resolve/lookup.hpp"

#include <algorithm>
#include <array>

#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::resolve {

using lower::ElementKind;
using lower::ReferenceKind;
using lower::StepKind;

namespace {

bool lookup_step(std::uint64_t& counter) noexcept {
  if (counter == UINT64_MAX) return false;
  ++counter;
  return true;
}

bool unnamed_by_reference(lower::LayeredView<lower::ElementRow> elements, ElementIdx e) noexcept {
  return e < elements.size() && lower::named_by_reference_kind(elements[e].kind) &&
         elements[e].name_state == lower::NameState::Absent;
}

// Whether `e` has no name of its own: it goes by a name it borrows.
bool borrows_its_name(lower::LayeredView<lower::ElementRow> elements,
                      const lower::LayeredRows<lower::ElementDetail>* details, ElementIdx e) noexcept {
  if (details == nullptr || e >= elements.size() || elements[e].name_state != lower::NameState::Absent) return false;
  return e >= details->size() || (!(*details)[e].short_name && !(*details)[e].rare().implied_name);
}

// The candidates that the filter keeps, into `kept`; false when none is
// excluded (then `kept` is left alone and all of them count). `start_members`:
// the candidates are the start scope's own members.
bool lookup_exclude(lower::LayeredView<lower::ElementRow> elements, const LookupFilter& filter,
                    std::span<const ElementIdx> candidates, std::vector<ElementIdx>& kept,
                    bool start_members = false) {
  const bool skip_borrowed = start_members && filter.skip_borrowed_start_names;
  const auto excluded = [&](ElementIdx e) {
    return (filter.excluded && e == *filter.excluded) ||
           (filter.skip_unnamed_by_reference && unnamed_by_reference(elements, e)) ||
           (skip_borrowed && borrows_its_name(elements, filter.details, e));
  };
  if (std::none_of(candidates.begin(), candidates.end(), excluded)) return false;
  kept.clear();
  for (const ElementIdx e : candidates) {
    if (!excluded(e)) kept.push_back(e);
  }
  return true;
}

std::optional<ElementIdx> owner_of(lower::LayeredView<lower::ElementRow> elements, ElementIdx e) noexcept {
  return e < elements.size() ? elements[e].owner : std::nullopt;
}

bool kind_is(lower::LayeredView<lower::ElementRow> elements, std::optional<ElementIdx> e, ElementKind kind) noexcept {
  return e && *e < elements.size() && elements[*e].kind == kind;
}

// Records that a lookup read `scope` and every scope above it: a mark and
// the scope (the root alone when there is none).
void record_scopes_above(std::optional<ElementIdx> scope, ScopeReads& reads) {
  if (scope) {
    reads.push_back(kScopesAboveMark);
    reads.push_back(*scope);
  } else {
    reads.push_back(kRootScope);
  }
}

void sort_unique_candidates(std::vector<ElementIdx>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

struct PathSegments {
  std::span<const NameId> names;
  bool rooted = false;
};

std::optional<PathSegments> reference_path_segments(const ModelView& model, const lower::ReferenceRow& row) {
  if (model.paths == nullptr) return std::nullopt;
  const auto path = model.paths->path(row.path);
  if (!path || path->segments.empty()) return std::nullopt;
  return PathSegments{path->segments, path->flag == 1};
}

// The members of `scope` named `name` in the later segments of a pinned
// path: own members, else inherited ones, else re-exported ones.
std::optional<StorageError> path_segment_members(const ScopeTables& tables, ElementIdx scope, NameId name,
                                                 std::vector<ElementIdx>& out, std::uint64_t& lookups,
                                                 ScopeReads* reads) {
  if (!lookup_step(lookups)) return StorageError::capacity();
  if (reads != nullptr) reads->push_back(scope);
  auto members = tables.own_all->lookup(scope, name);
  std::vector<ElementIdx> kept;
  if (members.empty() && tables.inheritance != nullptr) {
    members = tables.inheritance->unredefined(scope, tables.inheritance->lookup(scope, name), kept);
  }
  if (members.empty() && tables.imported_public != nullptr) {
    if (!lookup_step(lookups)) return StorageError::capacity();
    members = tables.imported_public->lookup(scope, name);
  }
  out.assign(members.begin(), members.end());
  return std::nullopt;
}

}  // namespace

bool kind_is_type(ElementKind kind) noexcept {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> t{};
    const sysml_source::MetaclassKind type = sysml_source::kind_from_name("Type");
    for (std::size_t k = 0; k < lower::kElementKindCount; ++k) {
      const auto metaclass = lower::metaclass_kind_of(static_cast<ElementKind>(k));
      t[k] = metaclass != sysml_source::kUnknownMetaclass && sysml_source::metaclass_conforms(metaclass, type);
    }
    return t;
  }();
  return table[static_cast<std::uint8_t>(kind)];
}

bool connector_end_feature(const ModelView& model, ElementIdx e) noexcept {
  const auto& elements = model.tables->elements;
  const auto& details = model.tables->details;
  if (e >= elements.size() || e >= details.size() || !details[e].rare().end_ordinal) return false;
  const auto owner = elements[e].owner;
  return kind_is(elements, owner, ElementKind::Connection) || kind_is(elements, owner, ElementKind::Interface) ||
         kind_is(elements, owner, ElementKind::KermlConnector);
}

namespace {

const ImportContribution* contribution_of(const ImportOrigins& origins, ElementIdx import_element) {
  const auto it = std::lower_bound(origins.contributions.begin(), origins.contributions.end(), import_element,
                                   [](const auto& entry, ElementIdx e) { return entry.first < e; });
  return it != origins.contributions.end() && it->first == import_element ? it->second.get() : nullptr;
}

}  // namespace

bool ImportOrigins::brings(ElementIdx import_element, NameId name, ElementIdx member) const {
  const ImportContribution* list = contribution_of(*this, import_element);
  return list != nullptr && std::binary_search(list->begin(), list->end(), std::pair(name, member));
}

bool ImportOrigins::brings_name(ElementIdx import_element, NameId name) const {
  const ImportContribution* list = contribution_of(*this, import_element);
  if (list == nullptr) return false;
  const auto it = std::lower_bound(list->begin(), list->end(), std::pair<NameId, ElementIdx>(name, 0));
  return it != list->end() && it->first == name;
}

bool ImportOrigins::brought_by_other(std::optional<ElementIdx> scope, NameId name, ElementIdx member,
                                     ElementIdx import_element) const {
  const auto others_members = others.lookup(scope, name);
  if (std::binary_search(others_members.begin(), others_members.end(), member)) return true;
  const ScopeMemberKey key = ScopeMemberKey::of(scope, 0);
  auto it = std::lower_bound(importers.begin(), importers.end(), key,
                             [](const auto& entry, const ScopeMemberKey& k) { return entry.first < k; });
  for (; it != importers.end() && it->first == key; ++it) {
    if (it->second != import_element && brings(it->second, name, member)) return true;
  }
  return false;
}

bool names_import_target(ReferenceKind kind) noexcept {
  return kind == ReferenceKind::NamespaceImport || kind == ReferenceKind::MembershipImport ||
         kind == ReferenceKind::ViewExpose;
}

bool reference_has_pins(const lower::ReferenceRow& row) noexcept {
  return row.segment_marks.has_value() || !row.steps.empty();
}

void report_candidates(lower::LayeredView<lower::ElementRow> elements, MemberKindFilter preference,
                       std::span<const ElementIdx> candidates, std::vector<ElementIdx>& out) {
  const std::size_t before = out.size();
  for (const ElementIdx e : candidates) {
    if (e < elements.size() && lower::element_kind_matches(preference, elements[e].kind)) out.push_back(e);
  }
  if (out.size() == before) out.insert(out.end(), candidates.begin(), candidates.end());
}

namespace {

// Lookups remember what they found only past this many scopes: a shallow
// lookup costs no more than it did.
constexpr std::size_t kMemoHops = 8;
// A shared memo of at least this many answers comes from lookups that
// climbed far (an owner chain thousands deep): the lookups reading it
// remember from the first scope above their start, where the next lookup
// from a nested scope finds it after one step.
constexpr std::size_t kDeepSharedAnswers = 4096;

std::uint64_t chain_memo_key(std::optional<ElementIdx> scope, NameId name) noexcept {
  return (std::uint64_t{scope ? *scope + 1u : 0u} << 32) | name;
}

}  // namespace

std::optional<StorageError> resolve_name_in_scope_chain(lower::LayeredView<lower::ElementRow> elements,
                                                        const ScopeTables& tables, std::optional<ElementIdx> start,
                                                        NameId name, const LookupFilter& filter,
                                                        std::vector<ElementIdx>& out, std::uint64_t& steps,
                                                        ScopeChainMemo* memo, ScopeReads* reads) {
  if (tables.own_all == nullptr) return StorageError::invalid();
  std::vector<ElementIdx> kept;
  std::vector<ElementIdx> others;
  std::vector<ElementIdx> dropped;
  std::vector<ElementIdx> unredefined;
  std::optional<ElementIdx> scope = start;
  bool own_phase = !filter.skip_start_scope_members;
  std::size_t hops = 0;
  // The scopes of a deep chain often share their representative (nested
  // expressions with the same supertypes): its inherited members under the
  // name are searched for once per run of them.
  std::optional<ElementIdx> last_representative;
  std::span<const ElementIdx> last_inherited;
  // Past the first scopes an unfiltered lookup's answer depends only on the
  // scope and the name. A filtered lookup shares those answers: one that
  // holds no element the filter drops is what the filtered walk finds too,
  // and a filtered walk records only the scopes walked since its filter
  // last dropped a candidate.
  const bool remembers = memo != nullptr && tables.epoch != 0;
  const bool filtered = filter.excluded || filter.skip_unnamed_by_reference;
  const std::size_t memo_hops =
      remembers && memo->shared != nullptr && memo->shared->found.size() >= kDeepSharedAnswers ? 1 : kMemoHops;
  if (remembers) {
    if (memo->epoch != tables.epoch) {
      memo->found.clear();
      memo->candidates.clear();
      memo->epoch = tables.epoch;
    }
    memo->walked.clear();
  }
  // What the scopes walked past the first ones found: `candidates`.
  const auto remember = [&](std::span<const ElementIdx> candidates) {
    if (!remembers || memo->walked.empty()) return;
    const auto at = static_cast<std::uint32_t>(memo->candidates.size());
    memo->candidates.insert(memo->candidates.end(), candidates.begin(), candidates.end());
    for (const std::uint64_t key : memo->walked) {
      memo->found.emplace(key, std::pair(at, static_cast<std::uint32_t>(candidates.size())));
    }
    memo->walked.clear();
  };
  // A phase's candidates: true when they decide the lookup.
  const auto decide = [&](std::span<const ElementIdx> candidates, bool exclude, bool start_members = false) {
    if (candidates.empty()) return false;
    if (exclude && lookup_exclude(elements, filter, candidates, kept, start_members)) {
      // The scopes walked so far would find what the filter dropped.
      if (remembers) memo->walked.clear();
      if (kept.empty()) return false;
      candidates = kept;
    }
    report_candidates(elements, filter.preference, candidates, out);
    remember(candidates);
    return true;
  };
  while (true) {
    if (!lookup_step(steps)) return StorageError::capacity();
    if (remembers && hops >= memo_hops) {
      const std::uint64_t key = chain_memo_key(scope, name);
      const auto found = memo->remembered(key);
      if (found && !(filtered && lookup_exclude(elements, filter, *found, dropped))) {
        // The remembered answer was decided somewhere above this scope.
        if (reads != nullptr) record_scopes_above(scope, *reads);
        // Copied: remembering may grow the list the span would point into.
        kept.assign(found->begin(), found->end());
        if (!kept.empty()) report_candidates(elements, filter.preference, kept, out);
        remember(kept);
        return std::nullopt;
      }
      // A remembered answer that the filter would change is walked again.
      if (!found) memo->walked.push_back(key);
    }
    if (reads != nullptr) reads->push_back(scope.value_or(kRootScope));
    if (own_phase && decide(tables.own_all->lookup(scope, name), true, hops == 0)) return std::nullopt;
    if (tables.inheritance != nullptr) {
      if (!lookup_step(steps)) return StorageError::capacity();
      const auto representative = scope ? tables.inheritance->representative(*scope) : std::nullopt;
      if (!representative) {
        last_inherited = {};
      } else if (representative != last_representative) {
        last_inherited = tables.inheritance->members.lookup(*representative, name);
      }
      last_representative = representative;
      // What a feature of another name redefines in a scope is not
      // inherited there, save for the redefinition's own target, looked up
      // from its owner past the owner's own members.
      const bool as_written = hops == 0 && filter.skip_start_scope_members;
      const std::span<const ElementIdx> inherited =
          as_written ? last_inherited : tables.inheritance->unredefined(scope, last_inherited, unredefined);
      if (decide(inherited, filter.skip_unnamed_by_reference)) return std::nullopt;
    }
    if (tables.imported_all != nullptr) {
      if (!lookup_step(steps)) return StorageError::capacity();
      std::span<const ElementIdx> imported = tables.imported_all->lookup(scope, name);
      if (hops == 0 && filter.import_element && tables.import_origins != nullptr && !imported.empty()) {
        const ImportOrigins& origins = *tables.import_origins;
        if (origins.brings_name(*filter.import_element, name)) {
          others.clear();
          for (const ElementIdx m : imported) {
            if (!origins.brings(*filter.import_element, name, m) ||
                origins.brought_by_other(scope, name, m, *filter.import_element)) {
              others.push_back(m);
            }
          }
          imported = others;
        }
      }
      if (decide(imported, filter.skip_unnamed_by_reference)) return std::nullopt;
    }
    if (!scope) {
      remember({});
      return std::nullopt;
    }
    if (*scope >= elements.size() || ++hops > elements.size()) return StorageError::invalid();
    scope = elements[*scope].owner;
    own_phase = true;
  }
}

Indexed<ReferenceOutcome> resolution_from_candidates(std::span<const ElementIdx> candidates,
                                                     std::vector<ElementIdx>& pool) {
  if (candidates.empty()) return ReferenceOutcome::unresolved();
  if (candidates.size() == 1) return ReferenceOutcome::resolved(candidates.front());
  const std::size_t start = pool.size();
  pool.insert(pool.end(), candidates.begin(), candidates.end());
  if (start > UINT32_MAX || candidates.size() > UINT32_MAX || start + candidates.size() > UINT32_MAX) {
    return StorageError::capacity();
  }
  return ReferenceOutcome::ambiguous(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(candidates.size()));
}

std::optional<StorageError> lookup_namespace_member(const ScopeTables& tables, ElementIdx scope, NameId name, bool all,
                                                    std::vector<ElementIdx>& out, std::uint64_t& lookups,
                                                    ScopeReads* reads) {
  if (!lookup_step(lookups)) return StorageError::capacity();
  if (reads != nullptr) reads->push_back(scope);
  const std::size_t before = out.size();
  const auto append_visible = [&](std::span<const ElementIdx> members) {
    for (const ElementIdx m : members) {
      const bool visible = all || tables.membership == nullptr || m >= tables.membership->size() ||
                           (*tables.membership)[m].is_public();
      if (visible) out.push_back(m);
    }
  };
  append_visible(tables.own_all->lookup(scope, name));
  if (out.size() == before && tables.inheritance != nullptr) {
    std::vector<ElementIdx> kept;
    append_visible(tables.inheritance->unredefined(scope, tables.inheritance->lookup(scope, name), kept));
  }
  if (out.size() == before && tables.imported_public != nullptr) {
    if (!lookup_step(lookups)) return StorageError::capacity();
    const auto imported = tables.imported_public->lookup(scope, name);
    out.insert(out.end(), imported.begin(), imported.end());
  }
  return std::nullopt;
}

Indexed<ReferenceOutcome> resolve_reference(const ModelView& model, const lower::ReferenceRow& row,
                                            MemberKindFilter mode, const ScopeTables& tables, LookupScratch& scratch,
                                            std::vector<std::vector<ElementIdx>>* segment_candidates) {
  const lower::LayeredView<lower::ElementRow> elements = model.tables->elements;
  const auto path = reference_path_segments(model, row);
  if (!path || row.element >= elements.size() || tables.own_all == nullptr) return StorageError::invalid();
  scratch.first.clear();
  scratch.second.clear();
  const ElementIdx context = row.element;
  const std::optional<ElementIdx> owner = elements[context].owner;
  const bool redefinition = row.kind == ReferenceKind::Redefinition;
  bool skip_own = redefinition && owner && *owner < elements.size() && kind_is_type(elements[*owner].kind);
  // An element named after the usage it references (a perform action, a
  // framed concern, a variant, ...): that reference never finds the element
  // itself, nor another unnamed element of such a kind (whose name is only
  // borrowed from what it references).
  const std::uint8_t role = tables.membership != nullptr && context < tables.membership->size()
                                ? (*tables.membership)[context].role
                                : lower::membership_role::kNone;
  const bool named_by_it = lower::names_by_reference(row.kind, elements[context].kind, role);
  const bool skips_unnamed = named_by_it && lower::named_by_reference_kind(elements[context].kind);
  const bool excludes_self = redefinition || named_by_it;
  const NameId first_name = path->names.front();

  if (path->rooted) {
    if (!lookup_step(scratch.lookups)) return StorageError::capacity();
    const ScopeMemberTable* top = tables.own_public != nullptr ? tables.own_public : tables.own_all;
    const auto found = top->lookup(std::nullopt, first_name);
    if (scratch.reads != nullptr) scratch.reads->push_back(kRootScope);
    scratch.first.assign(found.begin(), found.end());
  } else {
    std::optional<ElementIdx> start = owner;
    const std::optional<ElementIdx> owners_owner = owner_of(elements, owner.value_or(UINT32_MAX));
    if (redefinition && path->names.size() >= 2 && owner && owners_owner) {
      if (scratch.reads != nullptr) scratch.reads->push_back(*owners_owner);
      const auto members = tables.own_all->lookup(*owners_owner, first_name);
      if (std::find(members.begin(), members.end(), *owner) != members.end()) {
        start = owners_owner;
        skip_own = true;
      }
    } else {
      switch (row.kind) {
        // A feature's featuring types may be its own members (`feature f
        // featured by s { member feature s ...; }`).
        case ReferenceKind::TypeFeaturing:
        case ReferenceKind::QuantityUnit:
        case ReferenceKind::SatisfySource:
        case ReferenceKind::SatisfyTarget:
        case ReferenceKind::ExpressionOperand:
          start = context;
          break;
        case ReferenceKind::ReferenceSubsetting:
        case ReferenceKind::ConnectorEnd:
          if (kind_is(elements, owner, ElementKind::Connection) || kind_is(elements, owner, ElementKind::KermlConnector) ||
              kind_is(elements, owner, ElementKind::Interface)) {
            start = owners_owner;
          } else if (row.kind == ReferenceKind::ConnectorEnd &&
                     (elements[context].kind == ElementKind::ConnectionDef ||
                      elements[context].kind == ElementKind::InterfaceDef)) {
            // A connect clause in a definition's body gives the definition's
            // own ends: its names are read in the definition's body.
            start = context;
          }
          break;
        case ReferenceKind::Succession:
          if (elements[context].kind == ElementKind::Succession && kind_is(elements, owner, ElementKind::Transition)) {
            start = owners_owner;
          }
          break;
        default:
          break;
      }
    }
    LookupFilter filter;
    if (excludes_self) filter.excluded = context;
    filter.skip_unnamed_by_reference = skips_unnamed;
    if (redefinition) {
      filter.skip_borrowed_start_names = true;
      filter.details = &model.tables->details;
    }
    filter.skip_start_scope_members = skip_own;
    if (start == owner && names_import_target(row.kind)) filter.import_element = context;
    filter.preference = path->names.size() == 1 ? mode : MemberKindFilter::Any;
    if (auto error = resolve_name_in_scope_chain(elements, tables, start, first_name, filter, scratch.first,
                                                 scratch.lookups, &scratch.chain_memo, scratch.reads)) {
      return *error;
    }
  }

  if (segment_candidates != nullptr) segment_candidates->push_back(scratch.first);
  const bool all = row.kind == ReferenceKind::MembershipImport && row.import_detail[2] != 0;
  for (std::size_t s = 1; s < path->names.size(); ++s) {
    scratch.second.clear();
    for (const ElementIdx candidate : scratch.first) {
      if (auto error = lookup_namespace_member(tables, candidate, path->names[s], all, scratch.second,
                                               scratch.lookups, scratch.reads)) {
        return *error;
      }
    }
    sort_unique_candidates(scratch.second);
    std::swap(scratch.first, scratch.second);
    if (segment_candidates != nullptr) segment_candidates->push_back(scratch.first);
  }

  std::vector<ElementIdx>& candidates = scratch.first;
  if (path->names.size() >= 2 || path->rooted) {
    // A KerML feature may be typed by another feature (a feature is a type
    // there), and a plain KerML type may specialise any type, features
    // included: a qualified typing or specialisation of one that names only
    // features keeps them.
    const ElementKind typed = elements[context].kind;
    const bool kerml_feature = typed >= ElementKind::KermlFeature && typed <= ElementKind::KermlExpression;
    const bool any_type_general = (row.kind == ReferenceKind::FeatureTyping && kerml_feature) ||
                                  (row.kind == ReferenceKind::Specialization && typed == ElementKind::KermlType);
    const MemberKindFilter kept =
        any_type_general && mode == MemberKindFilter::Definitions &&
                std::none_of(candidates.begin(), candidates.end(),
                             [&](ElementIdx e) { return e < elements.size() && lower::element_kind_matches(mode, elements[e].kind); })
            ? MemberKindFilter::Types
            : mode;
    std::erase_if(candidates, [&](ElementIdx e) {
      return e >= elements.size() || !lower::element_kind_matches(kept, elements[e].kind);
    });
  }
  if (excludes_self) std::erase(candidates, context);
  if (skips_unnamed) std::erase_if(candidates, [&](ElementIdx e) { return unnamed_by_reference(elements, e); });
  return resolution_from_candidates(candidates, scratch.pool);
}

Indexed<ReferenceOutcome> resolve_reference_path(const ModelView& model, const lower::ReferenceRow& row,
                                                 std::span<const ReferenceOutcome> outcomes, const ScopeTables& tables,
                                                 LookupScratch& scratch, std::vector<ReferenceOutcome>* segments) {
  const lower::LayeredView<lower::ElementRow> elements = model.tables->elements;
  const auto path = reference_path_segments(model, row);
  if (!path || tables.own_all == nullptr) return StorageError::invalid();
  if (path->rooted) {
    if (segments != nullptr) segments->push_back(ReferenceOutcome::pending());
    return ReferenceOutcome::pending();
  }
  if (row.element >= elements.size()) return StorageError::invalid();
  scratch.first.clear();
  scratch.second.clear();

  // A pin fixes the namespace of one segment: an element, or the target of
  // another reference (an unsettled one settles this reference the same way).
  std::optional<ReferenceOutcome> early;
  const auto apply_pins = [&](std::size_t position) {
    bool pinned = false;
    for (const lower::ReferenceStep& step : row.steps) {
      if (step.value != position) continue;
      if (step.kind == StepKind::Element) {
        scratch.first.assign(1, step.id);
        pinned = true;
      } else if (step.kind == StepKind::Reference) {
        if (step.id >= outcomes.size()) {
          early = ReferenceOutcome::unresolved();
          return true;
        }
        const ReferenceOutcome& outcome = outcomes[step.id];
        if (!outcome.is_resolved()) {
          early = outcome;
          return true;
        }
        scratch.first.assign(1, outcome.target);
        pinned = true;
      }
    }
    return pinned;
  };

  // The outcome of the segment just looked up, when segments are recorded.
  const auto record_segment = [&]() -> std::optional<StorageError> {
    if (segments == nullptr) return std::nullopt;
    auto outcome = resolution_from_candidates(scratch.first, scratch.pool);
    if (!outcome.ok()) return outcome.error();
    segments->push_back(outcome.value());
    return std::nullopt;
  };

  std::size_t next = 1;
  if (apply_pins(0)) {
    if (early) return *early;
    next = 0;
  } else {
    const ElementIdx context = row.element;
    const std::optional<ElementIdx> owner = elements[context].owner;
    std::optional<ElementIdx> start = context;
    switch (row.kind) {
      case ReferenceKind::FeatureChaining:
      case ReferenceKind::Subsetting:
      case ReferenceKind::Redefinition:
      case ReferenceKind::ReferenceSubsetting:
      case ReferenceKind::CrossSubsetting:
      case ReferenceKind::FeatureInverting:
        start = owner;
        break;
      case ReferenceKind::ConnectorEnd:
      case ReferenceKind::MemberAccessOperand:
        if (connector_end_feature(model, context)) {
          // A named end's chain (`a ::> a.x`) is read where the connector
          // is, past the connector's own ends.
          start = owner_of(elements, owner.value_or(UINT32_MAX));
        } else if (row.kind == ReferenceKind::ConnectorEnd && (elements[context].kind == ElementKind::Interface ||
                                                               elements[context].kind == ElementKind::Connection)) {
          start = owner;
        }
        break;
      case ReferenceKind::Succession:
        start = owner;
        if (kind_is(elements, owner, ElementKind::Transition)) start = owner_of(elements, *owner);
        break;
      default:
        break;
    }
    // A redefining feature never finds itself: an unnamed `:>> a.b` may go
    // by a name its chain lends it.
    LookupFilter filter;
    if (row.kind == ReferenceKind::Redefinition) {
      filter.excluded = context;
      filter.skip_borrowed_start_names = true;
      filter.details = &model.tables->details;
    }
    if (auto error = resolve_name_in_scope_chain(elements, tables, start, path->names.front(), filter, scratch.first,
                                                 scratch.lookups, &scratch.chain_memo, scratch.reads)) {
      return *error;
    }
    if (auto error = record_segment()) return *error;
  }

  for (std::size_t s = next; s < path->names.size(); ++s) {
    if (s > 0 && apply_pins(s) && early) return *early;
    if (scratch.first.size() != 1) break;
    const ElementIdx scope = scratch.first.front();
    if (auto error = path_segment_members(tables, scope, path->names[s], scratch.second, scratch.lookups,
                                          scratch.reads)) {
      return *error;
    }
    sort_unique_candidates(scratch.second);
    std::swap(scratch.first, scratch.second);
    if (auto error = record_segment()) return *error;
  }
  return resolution_from_candidates(scratch.first, scratch.pool);
}

}  // namespace velmar::sysml_resolution::resolve
