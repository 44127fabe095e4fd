// Namespace distinguishability: two members of a namespace that a name
// cannot tell apart, and a feature that takes an inherited member's name
// and binds a value without saying that it redefines it.

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
namespace severity = diagnose::severity;

bool metaclasses_conform(ElementKind a, ElementKind b) {
  const auto ma = lower::metaclass_kind_of(a);
  const auto mb = lower::metaclass_kind_of(b);
  return sysml_source::metaclass_conforms(ma, mb) || sysml_source::metaclass_conforms(mb, ma);
}

// Namespaces whose members are not compared: actions whose bodies hold only
// the parameters and parts their notation implies.
bool members_checked(ElementKind kind) {
  const auto metaclass = lower::metaclass_kind_of(kind);
  if (!sysml_source::metaclass_conforms(metaclass, kinds::kMetaNamespace)) return false;
  for (const auto skipped : kinds::kMetaActionsWithoutNamespaceCheck) {
    if (metaclass == skipped) return false;
  }
  return true;
}

// Where a member of a clash sorts: inherited members first, then by
// document URI and range; a member that cannot be placed first.
struct SortKey {
  bool owned = false;
  bool placed = false;
  std::string_view uri;
  syntax::TextRange range;
};

bool key_less(const SortKey& a, const SortKey& b) {
  if (a.owned != b.owned) return !a.owned;
  if (a.placed != b.placed) return !a.placed;
  if (!a.placed) return false;
  if (a.uri != b.uri) return a.uri < b.uri;
  return a.range < b.range;
}

// The names a member is known by: its name and its short name, when their
// texts can be read. Imports and aliases name nothing here.
// Only the names `wanted` accepts are looked up in the text pool.
template <typename Wanted, typename Visit>
void visit_names(const lower::FrozenLoweredModel& model, ElementIdx member, Wanted wanted, Visit visit) {
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  const ElementKind kind = elements[member].kind;
  if (kind == kinds::kImport || kind == kinds::kAlias) return;
  if (elements[member].name_state == lower::NameState::Interned && wanted(elements[member].name) &&
      model.texts.text(elements[member].name)) {
    visit(elements[member].name);
  }
  if (member < details.size() && details[member].short_name && wanted(*details[member].short_name) &&
      model.texts.text(*details[member].short_name)) {
    visit(*details[member].short_name);
  }
}
template <typename Visit>
void visit_names(const lower::FrozenLoweredModel& model, ElementIdx member, Visit visit) {
  visit_names(model, member, [](lower::TextId) { return true; }, visit);
}

bool is_deep(const index::PublicationIndex& publication, ElementIdx namespace_element) {
  return publication.type_index->supertype_closure.row(namespace_element).size() >= kDeepSupertypeCount;
}

// Whether a member that `namespace_element` inherits may carry one of
// `owned_names` (ascending): always, unless the namespace is deep and no
// type it reaches through its supertypes owns a member of such a name.
// The walk lists only members the supertypes own, and never the
// namespace's own members (it is on the walk's path throughout), so when
// no such owner is reached the walk would give no member the check keeps.
bool may_inherit_owned_name(const DocumentContext& context, ElementIdx namespace_element,
                            std::span<const lower::TextId> owned_names) {
  const auto& tables = context.tables;
  if (!tables.deep_names_indexed || !is_deep(context.publication, namespace_element)) return true;
  const auto& owners = tables.deep_name_owners;
  const auto& types = *context.publication.type_index;
  for (const lower::TextId name : owned_names) {
    auto it = std::lower_bound(owners.begin(), owners.end(), std::pair<lower::TextId, ElementIdx>(name, 0));
    for (; it != owners.end() && it->first == name; ++it) {
      if (it->second != namespace_element && types.conforms(namespace_element, it->second)) return true;
    }
  }
  return false;
}

std::optional<std::vector<lower::TextId>> walked_names_passed_on(DocumentContext& context, ElementIdx supertype);

// The names (ascending) of the members `supertype` passes on (its
// non-private inheritable owned members) and inherits itself, read once per
// document; none when its inherited members depend on where a walk starts
// (it reaches a specialization cycle). Its inherited list is kept for the
// walks after. A type of the layer's or library's rows a continued
// document's checks ask about passes on what it passed on in the builds
// before on the same rows (no row of the build's own is its member or
// supertype): read from them, walked once; checked builds walk it again and
// compare.
const std::optional<std::vector<lower::TextId>>& names_passed_on(DocumentContext& context, ElementIdx supertype) {
  const auto found = context.names_passed_on.find(supertype);
  if (found != context.names_passed_on.end()) return found->second;
  LibraryCheckRows::PassedOnNames* held =
      supertype < context.tables.library_elements ? context.tables.library_passed_on.get() : nullptr;
  if (held != nullptr) {
    std::optional<std::optional<std::vector<lower::TextId>>> kept;
    {
      const std::lock_guard<std::mutex> lock(held->lock);
      if (const auto at = held->names.find(supertype); at != held->names.end()) kept = at->second;
    }
    if (!kept) {
      kept = walked_names_passed_on(context, supertype);
      const std::lock_guard<std::mutex> lock(held->lock);
      held->names.try_emplace(supertype, *kept);
    }
#ifndef NDEBUG
    else if (*kept != walked_names_passed_on(context, supertype)) {
      throw index::InternalError("namespace checks: the names element " + std::to_string(supertype) +
                                 " passes on differ from those the builds before on its rows kept");
    }
#endif
    return context.names_passed_on.emplace(supertype, std::move(*kept)).first->second;
  }
  return context.names_passed_on.emplace(supertype, walked_names_passed_on(context, supertype)).first->second;
}

// The walk itself.
std::optional<std::vector<lower::TextId>> walked_names_passed_on(DocumentContext& context, ElementIdx supertype) {
  std::optional<std::vector<lower::TextId>> names;
  const std::vector<ElementIdx>* inherited =
      index::kept_inherited_members(context.publication, supertype, context.member_walks);
  if (inherited != nullptr) {
    const auto& model = context.model();
    const auto& flags = context.publication.element_flags;
    names.emplace();
    bool placed = true;
    const auto add = [&](ElementIdx member) {
      if (member >= model.tables.elements.size()) {
        placed = false;
        return;
      }
      visit_names(model, member, [&](lower::TextId name) { names->push_back(name); });
    };
    for (const ElementIdx member : index::inheritable_owned_members(context.publication, supertype)) {
      if (member < flags.size() && flags[member].visibility != 1) add(member);
    }
    for (const ElementIdx member : *inherited) add(member);
    std::sort(names->begin(), names->end());
    names->erase(std::unique(names->begin(), names->end()), names->end());
    // A member beyond the tables: the walk is asked instead.
    if (!placed) names.reset();
  }
  return names;
}

// Whether a member `namespace_element` inherits may carry one of
// `owned_names` (ascending), asked of its direct supertypes: each inherited
// member is one a supertype passes on or inherits itself, so when none of
// those carries such a name no inherited member does, and the namespace's
// own list (its repeats and redefined members sorted out, the costly part
// of the walk) is not made. A namespace or supertype on a specialization
// cycle, or a supertype whose list depends on where a walk starts, answers
// yes, and the namespace is walked.
bool supertypes_pass_on_owned_name(DocumentContext& context, ElementIdx namespace_element,
                                   std::span<const lower::TextId> owned_names) {
  const auto& types = *context.publication.type_index;
  const auto on_cycle = [&](ElementIdx e) { return e < types.on_cycle.size() && types.on_cycle[e] != 0; };
  if (on_cycle(namespace_element)) return true;
  for (const ElementIdx s : types.direct_supertypes.row(namespace_element)) {
    // The namespace is on its own walk's path: it passes on nothing to itself.
    if (s == namespace_element) continue;
    if (on_cycle(s)) return true;
    const auto& names = names_passed_on(context, s);
    if (!names) return true;
    for (const lower::TextId name : owned_names) {
      if (std::binary_search(names->begin(), names->end(), name)) return true;
    }
  }
  return false;
}

Status check_namespace(DocumentContext& context, ElementIdx namespace_element) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto children = context.tables.children_of(namespace_element);
  // Both findings name an owned member: a namespace that owns none has
  // nothing to report, and only the names its owned members carry matter.
  // Names are interned, so equal names are equal ids.
  std::vector<std::pair<lower::TextId, ElementIdx>> named;
  for (const ElementIdx child : children) {
    if (child >= elements.size()) return StorageError::invalid();
    visit_names(model, child, [&](lower::TextId name) { named.emplace_back(name, child); });
  }
  if (named.empty()) return ok_status();
  std::vector<lower::TextId> owned_names;
  owned_names.reserve(named.size());
  for (const auto& [name, member] : named) owned_names.push_back(name);
  std::sort(owned_names.begin(), owned_names.end());
  owned_names.erase(std::unique(owned_names.begin(), owned_names.end()), owned_names.end());
  const std::vector<ElementIdx> inherited = may_inherit_owned_name(context, namespace_element, owned_names) &&
                                                   supertypes_pass_on_owned_name(context, namespace_element, owned_names)
                                               ? context.inherited_members(namespace_element)
                                               : std::vector<ElementIdx>();
  for (const ElementIdx member : inherited) {
    if (member >= elements.size()) return StorageError::invalid();
    visit_names(
        model, member,
        [&](lower::TextId name) { return std::binary_search(owned_names.begin(), owned_names.end(), name); },
        [&](lower::TextId name) { named.emplace_back(name, member); });
  }
  // Per name its members, each once, in the order they were met (owned
  // first); names in byte order.
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<ElementIdx> owned(children.begin(), children.end());
  std::sort(owned.begin(), owned.end());
  std::vector<std::pair<std::string_view, std::vector<ElementIdx>>> by_name;
  for (std::size_t i = 0; i < named.size();) {
    std::size_t j = i;
    std::vector<ElementIdx> members;
    for (; j < named.size() && named[j].first == named[i].first; ++j) {
      if (std::find(members.begin(), members.end(), named[j].second) == members.end()) {
        members.push_back(named[j].second);
      }
    }
    if (members.size() >= 2) by_name.emplace_back(*model.texts.text(named[i].first), std::move(members));
    i = j;
  }
  std::sort(by_name.begin(), by_name.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto is_owned = [&](ElementIdx member) { return std::binary_search(owned.begin(), owned.end(), member); };

  std::set<std::pair<ElementIdx, ElementIdx>> reported_duplicates;
  std::set<std::pair<ElementIdx, ElementIdx>> checked_overrides;
  for (auto& [name, members] : by_name) {
    // Each member is placed once, not once per comparison.
    std::vector<std::pair<SortKey, ElementIdx>> keyed;
    keyed.reserve(members.size());
    for (const ElementIdx member : members) {
      SortKey key;
      key.owned = is_owned(member);
      auto location = element_location(context.publication, member);
      if (location.ok()) {
        key.placed = true;
        key.range = location.value().range;
        key.uri = model.positions[elements[member].document].identity;
      }
      keyed.emplace_back(key, member);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return key_less(a.first, b.first); });

    std::optional<std::pair<ElementIdx, ElementIdx>> clash;
    for (std::size_t k = 1; k < keyed.size() && !clash; ++k) {
      if (!keyed[k].first.owned) continue;
      const ElementIdx s = keyed[k].second;
      for (std::size_t j = 0; j < k; ++j) {
        const ElementIdx e = keyed[j].second;
        if (metaclasses_conform(elements[e].kind, elements[s].kind)) {
          clash.emplace(e, s);
          break;
        }
      }
    }
    if (!clash) continue;
    if (reported_duplicates.insert(*clash).second) {
      std::string message = "'";
      message.append(element_display_name(model, namespace_element))
          .append("' has indistinguishable memberships named '")
          .append(name)
          .append("'.");
      auto finding = make_element_span_diagnostic(context.publication, clash->second,
                                                  DiagnosticTag::DuplicateNamespaceMember, severity::kWarning,
                                                  std::move(message));
      if (!finding.ok()) return finding.error();
      auto related = related_location(context.publication, clash->first, "First declared here.");
      if (!related.ok()) return related.error();
      finding.value().related = {std::move(related).value()};
      context.findings.push_back(std::move(finding).value());
    }
    for (const auto& [v_key, v] : keyed) {
      if (!v_key.owned) continue;
      for (const auto& [u_key, u] : keyed) {
        if (u_key.owned || !metaclasses_conform(elements[v].kind, elements[u].kind)) continue;
        if (!checked_overrides.emplace(v, u).second) continue;
        if (auto status = check_implicit_redefinition(context, v, u); !status.ok()) return status;
      }
    }
  }
  return ok_status();
}

// A subject, actor or stakeholder of a case or requirement, and a parameter
// of a behaviour, redefine their general's by position whatever they bind.
bool plays_parameter_role(const index::PublicationIndex& publication, ElementIdx feature) {
  const auto role = membership_role_of(publication, feature);
  if (!role) return false;
  namespace roles = lower::membership_role;
  switch (role->first) {
    case roles::kSubject:
    case roles::kStakeholder:
    case roles::kActor:
    case roles::kParameter:
    case roles::kReturnParameter: return true;
    default: return false;
  }
}

bool owns_redefinition(const DocumentContext& context, ElementIdx feature) {
  const auto& references = context.model().tables.references;
  for (const ReferenceIdx r : context.tables.owned_references_of(feature)) {
    if (r < references.size() && references[r].kind == kinds::kRedefinition) return true;
  }
  return false;
}

}  // namespace

const evaluate::EvaluatedValue* element_value(const index::PublicationIndex& publication, const StageTables& tables,
                                              ElementIdx element) {
  const std::uint32_t held = tables.value_record_of(element);
  if (held == 0) return nullptr;
  const std::uint32_t record = held - 1;
  if (record >= publication.evaluated_values.size()) return nullptr;
  return &publication.evaluated_values[record].value;
}

Status check_implicit_redefinition(DocumentContext& context, ElementIdx v, ElementIdx u) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  if (v >= elements.size()) return StorageError::invalid();
  if (elements[v].document != context.document) return ok_status();
  if (v < details.size() && details[v].direction != lower::feature_direction::kNone) return ok_status();
  if (elements[v].kind == ElementKind::Parameter || elements[v].kind == ElementKind::Subject) return ok_status();
  if (plays_parameter_role(context.publication, v)) return ok_status();
  const std::uint32_t bound = context.tables.first_bound_value_of(v);
  if (bound == 0) return ok_status();
  const lower::FeatureValueRow& value = model.tables.feature_values[bound - 1];
  if (owns_redefinition(context, v)) return ok_status();
  if (u >= elements.size() || elements[v].name_state != lower::NameState::Interned ||
      elements[u].name_state != lower::NameState::Interned || elements[v].name != elements[u].name) {
    return ok_status();
  }
  if (!context.implicit_redefinition_pairs.emplace(v, u).second) return ok_status();

  const std::string_view v_name = element_display_name(model, v);
  const std::string_view u_name = element_display_name(model, u);
  std::string message = "'";
  message.append(v_name)
      .append("' overrides inherited member '")
      .append(u_name)
      .append("' but is missing the explicit ':>>' operator.");
  auto finding = make_element_span_diagnostic(context.publication, v, DiagnosticTag::ImplicitRedefinitionWithoutOperator,
                                              severity::kError, std::move(message));
  if (!finding.ok()) return finding.error();
  auto related = related_location(context.publication, u, "Inherited member this feature overrides.");
  if (!related.ok()) return related.error();
  finding.value().related = {related.value()};
  context.findings.push_back(std::move(finding).value());

  if (elements[v].kind != ElementKind::Attribute) return ok_status();
  if (!index::range_row_contains(context.publication.type_index->direct_supertype_edges, v, u, 3)) return ok_status();
  const evaluate::EvaluatedValue* assigned = element_value(context.publication, context.tables, v);
  if (assigned == nullptr || assigned->kind != evaluate::EvaluatedValue::Kind::String || assigned->is_quantity()) {
    return ok_status();
  }
  for (const auto& typing : context.publication.type_index->typings.row(u)) {
    if (typing.type >= elements.size() || elements[typing.type].kind != ElementKind::EnumDef) continue;
    std::string text = "'";
    text.append(v_name)
        .append("' is typed by an enumeration through '")
        .append(u_name)
        .append("' but was assigned a string literal; use an enumeration value.");
    auto mismatch = make_element_span_diagnostic(context.publication, v,
                                                 DiagnosticTag::InheritedAttributeValueTypeMismatch, severity::kError,
                                                 std::move(text));
    if (!mismatch.ok()) return mismatch.error();
    auto range = document_span_to_range(model, context.document, value.span.offset, value.span.len);
    if (!range.ok()) return StorageError::invalid();
    mismatch.value().document_uri = document_uri_text(model, context.document);
    mismatch.value().range = range.value();
    mismatch.value().related = {std::move(related).value()};
    context.findings.push_back(std::move(mismatch).value());
    break;
  }
  return ok_status();
}

void index_deep_name_owners(const index::PublicationIndex& publication, StageTables& tables,
                            std::span<const DocumentIdx> checked) {
  const auto& model = publication.model;
  const auto& elements = model.tables.elements;
  std::vector<lower::TextId> wanted;
  std::vector<ElementIdx> deep;
  for (const DocumentIdx d : checked) {
    if (d >= tables.elements.size()) continue;
    for (const ElementIdx x : tables.elements[d]) {
      if (x >= elements.size() || !members_checked(elements[x].kind) || !is_deep(publication, x)) continue;
      deep.push_back(x);
      for (const ElementIdx child : tables.children_of(x)) {
        if (child < elements.size()) visit_names(model, child, [&](lower::TextId name) { wanted.push_back(name); });
      }
    }
  }
  if (wanted.empty()) return;
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  const auto is_wanted = [&](lower::TextId name) { return std::binary_search(wanted.begin(), wanted.end(), name); };
  auto& owners = tables.deep_name_owners;
  const auto count = static_cast<ElementIdx>(elements.size());
  const auto add_owner = [&](ElementIdx owner) {
    for (const ElementIdx member : index::index_range_row(publication.elements->children_by_owner, owner)) {
      if (member == owner || member >= elements.size()) continue;
      visit_names(model, member, is_wanted, [&](lower::TextId name) { owners.emplace_back(name, owner); });
    }
  };
  // The owners asked about are those a deep namespace conforms to: the
  // types of its supertype closure. Their rows are read when they hold
  // fewer entries than the model has elements (a build in a large
  // workspace or on a layer checks a few namespaces); else every element
  // is an owner (a long chain, each link deep, whose closures overlap).
  const auto& types = *publication.type_index;
  std::size_t reached = 0;
  for (const ElementIdx x : deep) reached += types.supertype_closure.row(x).size();
  if (reached < count) {
    std::vector<ElementIdx> candidates;
    candidates.reserve(reached);
    for (const ElementIdx x : deep) {
      for (const auto& edge : types.supertype_closure.row(x)) candidates.push_back(edge.target);
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const ElementIdx owner : candidates) {
      if (owner < count) add_owner(owner);
    }
  } else {
    for (ElementIdx owner = 0; owner < count; ++owner) add_owner(owner);
  }
  std::sort(owners.begin(), owners.end());
  owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
  tables.deep_names_indexed = true;
}

Status run_namespace_checks(DocumentContext& context) {
  const auto& elements = context.model().tables.elements;
  for (const ElementIdx x : context.tables.elements[context.document]) {
    if (x >= elements.size()) return StorageError::invalid();
    if (!members_checked(elements[x].kind)) continue;
    if (auto status = check_namespace(context, x); !status.ok()) return status;
  }
  return ok_status();
}

// The redefinitions resolution implied for the features of the document.
Status scan_redefinition_relations(DocumentContext& context) {
  const auto& implied = context.resolution().implied_relationships;
  for (const std::uint32_t i : context.tables.implied_redefinitions[context.document]) {
    if (auto status = check_implicit_redefinition(context, implied[i].source, implied[i].target); !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
