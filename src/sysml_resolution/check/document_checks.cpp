// The per-document check driver (element structure, specialization
// references, conjugated specifics, implied relationships, control nodes,
// end features, variable features), the library-anchor and root-package
// findings, and the redefinition and region questions of element checks.

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "check/context.hpp"
#include "lower/kinds.hpp"
#include "resolve/implied_anchors.hpp"
#include "resolve/rule_conditions.hpp"
#include "resolve/rule_reader.hpp"
#include "resolve/rule_tables.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
namespace severity = diagnose::severity;

bool is_conjugated(const StageTables& tables, ElementIdx element) { return tables.is_conjugated(element); }

// Whether one of the conjugated types is an element of the document: in
// most documents none is, and its references and implied relationships
// need not be walked.
// (The document's elements ascend: only the conjugated types between its
// first and its last are looked at.)
bool document_has_conjugated(const DocumentContext& context) {
  const auto& elements = context.model().tables.elements;
  const std::vector<ElementIdx>& own = context.tables.elements[context.document];
  if (own.empty()) return false;
  const ElementIdx first = own.front();
  const ElementIdx last = own.back();
  const auto in_document = [&](const std::vector<ElementIdx>& conjugated) {
    for (auto it = std::lower_bound(conjugated.begin(), conjugated.end(), first);
         it != conjugated.end() && *it <= last; ++it) {
      if (*it < elements.size() && elements[*it].document == context.document) return true;
    }
    return false;
  };
  const auto* library = context.tables.library_rows.get();
  return in_document(context.tables.rows.conjugated) || (library != nullptr && in_document(library->conjugated));
}

// A conjugated type must not specialize: each resolved specialization-kind
// reference of one is reported at the reference; an implied-only one at the
// type's own span.
Status check_conjugated_specifics(DocumentContext& context) {
  if (!context.tables.any_conjugated() || !context.input.resolution_available) return ok_status();
  if (!document_has_conjugated(context)) return ok_status();
  const auto& references = context.model().tables.references;
  for (const ReferenceIdx r : context.tables.references[context.document]) {
    const auto& reference = references[r];
    if (!kinds::is_specialization_kind(reference.kind) || !is_conjugated(context.tables, reference.element)) continue;
    if (!context.target_of(r)) continue;
    auto status = context.push(make_element_diagnostic(context.publication, reference,
                                                       DiagnosticTag::SpecializationSpecificConjugated,
                                                       severity::kError, std::nullopt));
    if (!status.ok()) return status;
  }
  const auto& implied = context.resolution().implied_relationships;
  for (const std::uint32_t i : context.tables.implied[context.document]) {
    const auto& relationship = implied[i];
    if (!kinds::is_specialization_kind(relationship.kind) || !is_conjugated(context.tables, relationship.source)) {
      continue;
    }
    auto status = context.push(make_element_span_diagnostic(
        context.publication, relationship.source, DiagnosticTag::SpecializationSpecificConjugated, severity::kError));
    if (!status.ok()) return status;
  }
  return ok_status();
}

// Implied subsettings and redefinitions: constant conformance, then for
// redefinitions the end, direction and featuring-type rules.
Status check_implied_relationships(DocumentContext& context) {
  if (!context.input.resolution_available) return ok_status();
  const auto& implied = context.resolution().implied_relationships;
  for (const std::uint32_t i : context.tables.implied[context.document]) {
    const auto& relationship = implied[i];
    if (relationship.kind != kinds::kSubsetting && relationship.kind != kinds::kRedefinition) continue;
    const ElementIdx f = relationship.source;
    const ElementIdx g = relationship.target;
    const auto at_feature = [&](DiagnosticTag tag, std::uint8_t level) {
      return context.push(make_element_span_diagnostic(context.publication, f, tag, level));
    };
    if (breaks_constant_conformance(context.publication, f, g)) {
      if (auto status = at_feature(DiagnosticTag::SubsettingConstantMismatch, severity::kWarning); !status.ok()) {
        return status;
      }
    }
    if (relationship.kind != kinds::kRedefinition) continue;
    for (const DiagnosticTag tag : redefinition_end_and_direction_codes(context.publication, f, g)) {
      if (auto status = at_feature(tag, severity::kWarning); !status.ok()) return status;
    }
    if (const auto tag = redefinition_featuring_type_code(context.publication, context.tables, f, g)) {
      if (auto status = at_feature(*tag, severity::kError); !status.ok()) return status;
    }
  }
  return ok_status();
}

// The featuring types of an element, ascending without repeats, into
// `out` (scratch the caller reuses).
void featuring_types_into(const index::PublicationIndex& publication, ElementIdx element,
                          std::vector<ElementIdx>& out) {
  out.clear();
  for (const auto& entry : publication.type_index->featuring_types.row(element)) out.push_back(entry.type);
  if (out.size() < 2) return;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// The implicit multiplicity lowering gives an individual definition: an
// anonymous multiplicity owned by it over the definition's own span.
bool is_implicit_multiplicity(const lower::FrozenLoweredModel& model, ElementIdx owner, ElementIdx member) {
  const auto& elements = model.tables.elements;
  if (member >= elements.size() || owner >= elements.size()) return false;
  const auto& row = elements[member];
  return row.kind == ElementKind::KermlMultiplicity && row.owner == owner &&
         row.name_state != lower::NameState::Interned && row.span.offset == elements[owner].span.offset && row.span.len == elements[owner].span.len;
}

// Whether the redefining feature's owner is typed by the conjugate of the
// port definition that owns the redefined feature (or of one that
// specializes it): through it, `in` reads as `out` and `out` as `in`.
bool seen_through_conjugation(const index::PublicationIndex& publication, ElementIdx redefining, ElementIdx redefined) {
  const auto& elements = publication.model.tables.elements;
  const auto& types = *publication.type_index;
  const auto& owner = elements[redefining].owner;
  const auto& general = elements[redefined].owner;
  if (!owner || !general || *owner >= elements.size()) return false;
  for (const auto& typing : types.effective_typings.row(*owner)) {
    if (typing.type >= elements.size() || elements[typing.type].kind != ElementKind::ConjugatedPortDef) continue;
    const auto& original = elements[typing.type].owner;
    if (original && types.conforms(*original, *general)) return true;
  }
  // `~P` written as a typing of the owner or of a feature it specializes.
  const auto& references = publication.model.tables.references;
  const auto conjugated_typing = [&](ElementIdx typed) {
    for (const std::uint32_t r : publication.elements->references_by_element.row(typed)) {
      if (r >= references.size() || references[r].kind != kinds::kFeatureTyping || references[r].clause_bytes[0] != 1) {
        continue;
      }
      const auto target = publication.resolution->target_of(r);
      if (target && types.conforms(*target, *general)) return true;
    }
    return false;
  };
  if (conjugated_typing(*owner)) return true;
  for (const auto& edge : types.supertype_closure.row(*owner)) {
    if (conjugated_typing(edge.target)) return true;
  }
  return false;
}

bool is_feature_element(const lower::FrozenLoweredModel& model, ElementIdx element) {
  return element < model.tables.elements.size() && lower::is_feature_kind(model.tables.elements[element].kind);
}

}  // namespace

namespace {

using RolePair = std::pair<std::uint8_t, std::uint8_t>;

// The default role of every kind byte but an accept action's, which
// depends on its owner; made once, out of line.
[[gnu::noinline]] std::array<RolePair, 256> make_default_roles() {
  std::array<RolePair, 256> out{};
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = index::default_membership_role(static_cast<ElementKind>(k), false);
  }
  return out;
}

}  // namespace

std::optional<std::pair<std::uint8_t, std::uint8_t>> membership_role_of(const index::PublicationIndex& publication,
                                                                        ElementIdx element) {
  static const std::array<RolePair, 256> kDefaults = make_default_roles();
  const auto& elements = publication.model.tables.elements;
  const auto& flags = *publication.element_flags;
  if (element >= flags.size() || element >= elements.size()) return std::nullopt;
  RolePair role{flags[element].role, flags[element].role_sub_code};
  if (role.first == lower::membership_role::kNone) {
    if (element >= publication.model.tables.details.size()) return std::nullopt;
    const ElementKind kind = elements[element].kind;
    role = kind == ElementKind::AcceptAction
               ? index::default_membership_role(kind, index::is_transition_trigger(elements, element))
               : kDefaults[static_cast<std::uint8_t>(kind)];
  }
  if (role.first == lower::membership_role::kNone) return std::nullopt;
  return role;
}

Status run_document_checks(DocumentContext& context) {
  using Step = Status (*)(DocumentContext&);
  for (Step step : {check_document_elements, check_specialization_references, check_conjugated_specifics,
                    check_implied_relationships, check_control_node_successions, check_ends_and_connectors,
                    check_variable_features}) {
    if (auto status = step(context); !status.ok()) return status;
  }
  return ok_status();
}

// Whether the anchor of every rule a document's element can need (each
// variant a conditional rule has) is found once: then no element needs a
// finding, and none is walked. (A rule selects only the variants it has,
// as the rule tables' tests hold.) Usual with the standard library: its
// anchors are all there.
bool every_rule_anchor_found(const resolve::ImpliedAnchors& anchors,
                             std::span<const resolve::ImpliedSpecializationRule> implied,
                             std::span<const resolve::ConditionalSpecializationRule> conditional) {
  const auto found = [&](std::string_view rule_id, std::uint8_t variant) {
    const resolve::AnchorLookup* lookup = resolve::rule_anchor(anchors, rule_id, variant);
    return lookup != nullptr && lookup->tag == resolve::AnchorLookup::Tag::Found;
  };
  if (!found(resolve::occurrence_definition_multiplicity_rule.rule_id, 0)) return false;
  for (const auto& rule : implied) {
    if (!found(rule.rule_id, 0)) return false;
  }
  for (const auto& rule : conditional) {
    if (!found(rule.rule_id, 0) || (rule.alternative_supertype && !found(rule.rule_id, 1))) return false;
  }
  return true;
}

// Missing and ambiguous standard-library anchors: every anchor that an
// implied specialization rule of the document's elements needs and the
// build's library does not provide once. One finding per anchor text, at
// the first element that needs it, in anchor-text order.
Status report_library_anchors(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  const resolve::ImpliedAnchors& anchors = context.resolution().implied_anchors;
  // Results without an anchor state (no implied pass ran) need nothing.
  if (anchors.rule_anchors.empty()) return ok_status();
  const auto& variant_members = context.publication.type_index->variant_members;
  const auto conditional = resolve::conditional_specialization_rules();
  const auto implied = resolve::implied_specialization_rules();
  // The test costs about a hundred lookups: it is made first only for a
  // document of many elements.
  constexpr std::size_t kElementsForAnchorTest = 1024;
  if (context.tables.elements[context.document].size() >= kElementsForAnchorTest &&
      every_rule_anchor_found(anchors, implied, conditional)) {
    return ok_status();
  }

  struct Requirement {
    const resolve::AnchorLookup* lookup = nullptr;
    ElementIdx element = 0;
  };
  std::map<std::string_view, Requirement> required;
  // The outcome of a rule; none (a rule the anchor state does not know) is
  // a broken table.
  // Each rule's anchor state, found once per document (per rule row, and
  // per variant of a conditional rule).
  std::vector<std::optional<const resolve::AnchorLookup*>> implied_lookups(implied.size());
  std::vector<std::optional<const resolve::AnchorLookup*>> conditional_lookups(2 * conditional.size());
  const auto anchor_of = [&](std::optional<const resolve::AnchorLookup*>& slot, std::string_view rule_id,
                             std::uint8_t variant) {
    if (!slot) slot = resolve::rule_anchor(anchors, rule_id, variant);
    return *slot;
  };
  const auto require = [&](const resolve::AnchorLookup* lookup, std::string_view anchor,
                           ElementIdx element) -> Status {
    if (lookup == nullptr) return StorageError::invalid();
    if (lookup->tag == resolve::AnchorLookup::Tag::Found) return ok_status();
    required.try_emplace(anchor, Requirement{lookup, element});
    return ok_status();
  };

  for (const ElementIdx e : context.tables.elements[context.document]) {
    if (e >= elements.size()) return StorageError::invalid();
    for (const resolve::RuleCandidateRows& candidate : resolve::element_rule_candidates(model, e, elements[e].kind)) {
      if (candidate.implied_row) {
        const auto& rule = implied[*candidate.implied_row];
        const auto* lookup = anchor_of(implied_lookups[*candidate.implied_row], rule.rule_id, 0);
        if (auto status = require(lookup, rule.supertype, e); !status.ok()) return status;
      }
      for (const std::uint8_t row : candidate.conditional_rows()) {
        const auto& rule = conditional[row];
        if (!resolve::conditional_rule_applies(model, variant_members, e, rule)) continue;
        const bool alternative = resolve::select_rule_variant(model, e, rule);
        if (alternative && !rule.alternative_supertype) return StorageError::invalid();
        const std::string_view anchor = alternative ? *rule.alternative_supertype : rule.supertype;
        const std::uint8_t variant = alternative ? 1 : 0;
        const auto* lookup = anchor_of(conditional_lookups[2 * std::size_t{row} + variant], rule.rule_id, variant);
        if (auto status = require(lookup, anchor, e); !status.ok()) return status;
      }
    }
    // An individual definition needs "Base::zeroOrOne" through its implicit
    // multiplicity.
    if (e < details.size() && details[e].is_individual) {
      const auto children = context.tables.children_of(e);
      const bool marked = std::any_of(children.begin(), children.end(), [&](ElementIdx m) {
        return is_implicit_multiplicity(model, e, m);
      });
      if (marked) {
        const auto& rule = resolve::occurrence_definition_multiplicity_rule;
        if (auto status = require(resolve::rule_anchor(anchors, rule.rule_id, 0), rule.supertype, e); !status.ok()) {
          return status;
        }
      }
    }
  }

  for (const auto& [anchor, requirement] : required) {
    const bool missing = requirement.lookup->tag == resolve::AnchorLookup::Tag::NotFound;
    std::string message = "The required standard-library anchor `";
    message.append(anchor).append(missing ? "` is not available in this publication."
                                          : "` is ambiguous in this publication.");
    auto finding = make_diagnostic_at_element(
        context.publication, requirement.element,
        missing ? DiagnosticTag::MissingLibraryAnchor : DiagnosticTag::AmbiguousLibraryAnchor,
        missing ? severity::kInformation : severity::kWarning, std::move(message));
    if (!finding.ok()) return finding.error();
    if (!missing) {
      for (const ElementIdx candidate : requirement.lookup->candidates) {
        auto related = related_location(context.publication, candidate, "Candidate this reference could name.");
        if (!related.ok()) return related.error();
        finding.value().related.push_back(std::move(related).value());
      }
    }
    context.findings.push_back(std::move(finding).value());
  }
  return ok_status();
}

Status report_duplicate_root_packages(DocumentContext& context) {
  for (const ElementIdx e : context.tables.elements[context.document]) {
    const auto it = context.tables.root_packages.find(e);
    if (it == context.tables.root_packages.end()) continue;
    auto finding = make_diagnostic_at_element(context.publication, e, DiagnosticTag::DuplicateRootPackage,
                                              severity::kWarning);
    if (!finding.ok()) return finding.error();
    auto related = related_location(context.publication, it->second, "First declared here.");
    if (!related.ok()) return related.error();
    finding.value().related.push_back(std::move(related).value());
    context.findings.push_back(std::move(finding).value());
  }
  return ok_status();
}

Indexed<bool> element_in_recovered_region(const index::PublicationIndex& publication, const StageTables& tables,
                                          ElementIdx element) {
  const auto& model = publication.model;
  if (element >= model.tables.elements.size()) return StorageError::invalid();
  const auto& regions = model.tables.recovered_member_spans;
  if (regions.empty()) return false;
  const auto location = element_location(publication, element);
  if (!location.ok()) return location.error();
  const syntax::TextRange& range = location.value().range;
  const auto document = model.tables.elements[element].document;
  if (document >= tables.recovered.size()) return false;
  for (const std::uint32_t i : tables.recovered[document]) {
    const auto& region = regions[i];
    auto span = document_span_to_range(model, region.document, region.span.offset, region.span.len);
    if (!span.ok()) return span.error();
    const auto& r = span.value();
    const bool starts_inside = std::pair(r.start_line, r.start_character) >= std::pair(range.start_line, range.start_character);
    const bool ends_inside = std::pair(r.end_line, r.end_character) <= std::pair(range.end_line, range.end_character);
    if (starts_inside && ends_inside) return true;
  }
  return false;
}

bool element_is_composite(const index::PublicationIndex& publication, ElementIdx element) {
  const auto& model = publication.model;
  if (element >= model.tables.elements.size()) return false;
  const ElementKind kind = model.tables.elements[element].kind;
  const auto name = lower::element_kind_name(kind);
  const bool flag_kind = name.ends_with("-def") || name.starts_with("kerml-") || kind == kinds::kNamespace ||
                         kind == kinds::kPackage || kind == kinds::kLibraryPackage || kind == kinds::kImport ||
                         kind == kinds::kAlias || kind == ElementKind::FlowEnd || kind == ElementKind::Dependency ||
                         kind == ElementKind::Comment || kind == ElementKind::Documentation ||
                         kind == ElementKind::TextualRepresentation || kind == ElementKind::ExtendedDefinition ||
                         kind == ElementKind::Expose;
  if (flag_kind) return element < model.tables.details.size() && model.tables.details[element].is_composite;
  return feature_is_referential(publication, element) == 0;
}

bool featuring_types_known(const index::PublicationIndex& publication, const StageTables& tables, ElementIdx element) {
  const auto& model = publication.model;
  if (tables.is_crossed(element)) return false;
  for (const ReferenceIdx r : tables.owned_references_of(element)) {
    const auto kind = model.tables.references[r].kind;
    if ((kind == kinds::kTypeFeaturing || kind == kinds::kFeatureChaining) && !publication.resolution->target_of(r)) {
      return false;
    }
  }
  for (const auto& entry : publication.type_index->featuring_types.row(element)) {
    if (is_feature_element(model, entry.type)) return false;
  }
  return true;
}

std::optional<DiagnosticTag> redefinition_featuring_type_code(const index::PublicationIndex& publication,
                                                              const StageTables& tables, ElementIdx redefining,
                                                              ElementIdx redefined) {
  // Asked once per redefinition: the two sets reuse their room.
  thread_local std::vector<ElementIdx> of_r;
  thread_local std::vector<ElementIdx> of_d;
  featuring_types_into(publication, redefining, of_r);
  featuring_types_into(publication, redefined, of_d);
  if (featuring_types_known(publication, tables, redefining) && featuring_types_known(publication, tables, redefined) &&
      of_r == of_d) {
    return DiagnosticTag::RedefinitionFeaturingTypeIncompatible;
  }
  if (of_r.size() == 1 && of_d.size() == 1 && !is_feature_element(publication.model, of_r.front()) &&
      !is_feature_element(publication.model, of_d.front()) &&
      type_specializes(publication.type_index, of_r.front(), of_d.front()) == Conformance::No) {
    return DiagnosticTag::RedefinitionFeaturingTypeIncompatible;
  }
  return std::nullopt;
}

std::vector<DiagnosticTag> redefinition_end_and_direction_codes(const index::PublicationIndex& publication,
                                                                ElementIdx redefining, ElementIdx redefined) {
  std::vector<DiagnosticTag> codes;
  const auto& elements = publication.model.tables.elements;
  const auto& details = publication.model.tables.details;
  if (redefining >= elements.size() || redefined >= elements.size()) return codes;
  const auto& owner = elements[redefining].owner;
  if (owner && *owner < elements.size()) {
    const ElementKind kind = elements[*owner].kind;
    if ((kind == kinds::kKermlAssociation || kind == kinds::kKermlAssociationStructure ||
         kind == kinds::kKermlConnector || kind == kinds::kKermlBinding) &&
        counts_as_end(publication, redefined) && !counts_as_end(publication, redefining)) {
      codes.push_back(DiagnosticTag::RedefinitionEndMismatch);
    }
  }
  if (redefining < details.size() && redefined < details.size()) {
    const std::uint8_t r = details[redefining].direction;
    std::uint8_t d = details[redefined].direction;
    // Only an in or out redefined by a directed feature can mismatch; the
    // walk over the owner's typings and supertypes is left out otherwise.
    const bool directed = d == lower::feature_direction::kIn || d == lower::feature_direction::kOut;
    if (r != lower::feature_direction::kNone && directed &&
        seen_through_conjugation(publication, redefining, redefined)) {
      if (d == lower::feature_direction::kIn) {
        d = lower::feature_direction::kOut;
      } else if (d == lower::feature_direction::kOut) {
        d = lower::feature_direction::kIn;
      }
    }
    if (r != lower::feature_direction::kNone &&
        ((d == lower::feature_direction::kIn && r != lower::feature_direction::kIn) ||
         (d == lower::feature_direction::kOut && r != lower::feature_direction::kOut))) {
      codes.push_back(DiagnosticTag::RedefinitionDirectionMismatch);
    }
  }
  return codes;
}

}  // namespace velmar::sysml_resolution::check
