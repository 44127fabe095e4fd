// What connects features: connection, interface and connect ends (ports,
// or structural parts, whose port types fit and whose directions can flow),
// interface ends (each declares a port type) and binding connectors (the
// bound features have related types).

#include <algorithm>
#include <map>
#include <string_view>

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
namespace severity = diagnose::severity;

constexpr std::string_view kOtherEnd = "Other end declared here.";
constexpr std::string_view kTargetResolved = "Target resolved here.";

// An empty row means that the element has no direct type. The checks below treat that as nothing
// to judge, not as a mismatch.
std::span<const index::TypeEntry> direct_types(const index::PublicationIndex& publication, ElementIdx element) {
  return publication.type_index->typings.row(element);
}

bool types_related(const index::TypeIndex& types, ElementIdx a, ElementIdx b) {
  // The relation is symmetric, so callers may pass the two types in either order. Only a certain
  // Yes counts; an undecided specialization leaves the types unrelated.
  return a == b || type_specializes(types, a, b) == Conformance::Yes ||
         type_specializes(types, b, a) == Conformance::Yes;
}

// Both elements have direct types, and none of the one's equals or
// specializes (either way) one of the other's.
bool types_unrelated(const index::PublicationIndex& publication, ElementIdx a, ElementIdx b) {
  const auto first = direct_types(publication, a);
  const auto second = direct_types(publication, b);
  // A missing type on either side gives false, so a false result does not prove the types related.
  // check_connection therefore tests for empty types again before it compares directions.
  if (first.empty() || second.empty()) return false;
  for (const auto& x : first) {
    for (const auto& y : second) {
      // One related pair is enough. With types {A, B} against {C}, B specializing C settles it
      // even if A has nothing to do with C.
      if (types_related(publication.type_index, x.type, y.type)) return false;
    }
  }
  return true;
}

// The named features of a port's types and of their generals, each with
// its direct types; the first of a name wins.
std::map<std::string_view, std::vector<ElementIdx>> feature_type_map(const DocumentContext& context, ElementIdx x) {
  const auto& model = context.model();
  const auto& types = *context.publication.type_index;
  std::vector<ElementIdx> owners;
  for (const auto& typing : direct_types(context.publication, x)) owners.push_back(typing.type);
  // The count is fixed before generals are appended, so the loop expands the direct types alone
  // and stops one level up. With two types that have one general each, owners grows to four but
  // the loop runs twice. It uses an index because the insert can reallocate the vector.
  const std::size_t direct = owners.size();
  for (std::size_t i = 0; i < direct; ++i) {
    const auto generals = types.direct_supertypes.row(owners[i]);
    owners.insert(owners.end(), generals.begin(), generals.end());
  }
  // The keys are views of the model's text, not copies, so the map must not outlive the model.
  std::map<std::string_view, std::vector<ElementIdx>> out;
  const auto& elements = model.tables.elements;
  for (const ElementIdx g : owners) {
    for (const ElementIdx m : context.tables.children_of(g)) {
      if (m >= elements.size() || elements[m].name_state != lower::NameState::Interned) continue;
      const auto name = model.texts.text(elements[m].name);
      // Direct types stand before their generals in owners, so a feature declared in the port's
      // own type hides one of the same name in a general.
      if (!name || out.count(*name) != 0) continue;
      std::vector<ElementIdx> member_types;
      for (const auto& typing : direct_types(context.publication, m)) member_types.push_back(typing.type);
      // An untyped feature is entered with an empty list: its name still counts in the size and
      // name comparison of ports_compatible.
      out.emplace(*name, std::move(member_types));
    }
  }
  return out;
}

// The fallback for ports whose types are unrelated by specialization: they fit if their types
// offer the same feature names and the types of each pair of features are related.
bool ports_compatible(const DocumentContext& context, ElementIdx a, ElementIdx b) {
  const auto first = feature_type_map(context, a);
  const auto second = feature_type_map(context, b);
  // Types without named features give no evidence of a fit, so even two empty maps are not
  // compatible. Equal sizes are also what lets the loop below test one iterator only.
  if (first.empty() || second.empty() || first.size() != second.size()) return false;
  const auto& types = *context.publication.type_index;
  // Both maps are sorted by name, so walking them in step pairs equal names. {clk, data} against
  // {clk, reset} fails at the second step.
  for (auto i = first.begin(), j = second.begin(); i != first.end(); ++i, ++j) {
    if (i->first != j->first) return false;
    // A feature that is untyped on either side fits whatever type the other has.
    if (i->second.empty() || j->second.empty()) continue;
    bool related = false;
    for (const ElementIdx x : i->second) {
      for (const ElementIdx y : j->second) related = related || types_related(types, x, y);
    }
    if (!related) return false;
  }
  return true;
}

// Whether one of the element's typings is written conjugated (`: ~P`).
bool conjugated_typing(const DocumentContext& context, ElementIdx x) {
  const auto& references = context.model().tables.references;
  for (const ReferenceIdx r : context.tables.owned_references_of(x)) {
    // The mark is read from the written typing reference, so it counts whether or not its target
    // resolved. One such typing is enough.
    if (r < references.size() && references[r].kind == kinds::kFeatureTyping && references[r].clause_bytes[0] == 1) {
      return true;
    }
  }
  return false;
}

// The resolved targets of the element's references of the given kinds,
// with the references, in declaration order.
std::vector<std::pair<ElementIdx, ReferenceIdx>> resolved_of(const DocumentContext& context, ElementIdx element,
                                                             std::initializer_list<ReferenceKind> wanted) {
  // Unresolved references are dropped, so positions and size describe the resolved ends. The
  // reference is kept beside its target so that a finding can be placed at the end as written.
  // Targets are not range-checked.
  std::vector<std::pair<ElementIdx, ReferenceIdx>> out;
  const auto& references = context.model().tables.references;
  for (const ReferenceIdx r : context.tables.owned_references_of(element)) {
    if (r >= references.size() || std::find(wanted.begin(), wanted.end(), references[r].kind) == wanted.end()) {
      continue;
    }
    if (const auto target = context.target_of(r)) out.emplace_back(*target, r);
  }
  return out;
}

// A finding at an element relating two ends.
Status push_between(DocumentContext& context, ElementIdx at, DiagnosticTag code, std::string message, ElementIdx first,
                    ElementIdx second) {
  auto finding = make_element_span_diagnostic(context.publication, at, code, severity::kWarning, std::move(message));
  // Any failure returns before the push, so a finding is not recorded with just one of its two
  // locations.
  if (!finding.ok()) return finding.error();
  auto a = related_location(context.publication, first, kOtherEnd);
  if (!a.ok()) return a.error();
  auto b = related_location(context.publication, second, kOtherEnd);
  if (!b.ok()) return b.error();
  finding.value().related = {std::move(a).value(), std::move(b).value()};
  return context.push(std::move(finding));
}

Status report_port_pair(DocumentContext& context, ElementIdx connection, DiagnosticTag code, ElementIdx t1,
                        ElementIdx t2) {
  const auto& model = context.model();
  // Starts from the code's default text and adds the pair, so the mismatch and direction findings
  // share one form and differ in their first sentence.
  std::string message(diagnose::diagnostic_code_default_message(DiagnosticCode(code)));
  message.append(" Connecting '")
      .append(element_display_name(model, t1))
      .append("' to '")
      .append(element_display_name(model, t2))
      .append("'.");
  return push_between(context, connection, code, std::move(message), t1, t2);
}

// Looks at the type's own children, not at those of its generals. One child with a direction is
// enough.
bool owns_directed_feature(const DocumentContext& context, ElementIdx type) {
  const auto& details = context.model().tables.details;
  for (const ElementIdx m : context.tables.children_of(type)) {
    if (m < details.size() && details[m].direction != lower::feature_direction::kNone) return true;
  }
  return false;
}

Status check_connection(DocumentContext& context, ElementIdx e) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  using lower::DefinitionUsageFamily;
  const auto ends = resolved_of(context, e, {ReferenceKind::ConnectorEnd, ReferenceKind::MemberAccessOperand});
  if (ends.size() < 2) return ok_status();
  // Runs parallel to ends: families[i] belongs to ends[i], so the loop must push one entry for
  // each end, even an empty one. An end feature, an unclassified kind or an index outside the
  // table leaves the entry empty.
  std::vector<std::optional<DefinitionUsageFamily>> families;
  for (const auto& [target, reference] : ends) {
    std::optional<DefinitionUsageFamily> family;
    if (target < elements.size() && !(target < details.size() && details[target].is_end)) {
      const auto classified = lower::classify_element_kind(elements[target].kind);
      if (classified.role != lower::DefinitionUsageRole::Unclassified) family = classified.family;
    }
    families.push_back(family);
  }
  // One end of unknown family silences both findings about end kinds: {Port, unknown} gives no
  // warning, as the unknown end might be a port.
  const bool all_classified = std::all_of(families.begin(), families.end(), [](const auto& f) { return f.has_value(); });
  const bool any_port =
      std::any_of(families.begin(), families.end(), [](const auto& f) { return f == DefinitionUsageFamily::Port; });
  const bool all_structural = std::all_of(families.begin(), families.end(), [](const auto& f) {
    return f == DefinitionUsageFamily::Part || f == DefinitionUsageFamily::Item ||
           f == DefinitionUsageFamily::Occurrence;
  });
  const auto& references = model.tables.references;
  // One port makes ports expected throughout, and each other end is reported at its own reference.
  // Port, Part, Port gives one warning, at the second end.
  if (all_classified && any_port) {
    for (std::size_t i = 0; i < ends.size(); ++i) {
      if (families[i] == DefinitionUsageFamily::Port) continue;
      const auto [target, reference] = ends[i];
      std::string message = "Connector end '";
      message.append(element_display_name(model, target)).append("' does not resolve to a port.");
      if (auto status = context.push(make_reference_diagnostic(
              context.publication, references[reference], DiagnosticTag::ConnectionEndpointNotPort,
              severity::kWarning, std::move(message), RelatedElement{target, kTargetResolved}));
          !status.ok()) {
        return status;
      }
    }
  } else if (all_classified && !all_structural) {
    // Reached when no end is a port and at least one is not a part, item or occurrence. Part with
    // Attribute gives a single finding at the whole connection, since no one end sets the expected
    // kind.
    if (auto status = push_at_element(context, e, DiagnosticTag::ConnectionContextInvalid); !status.ok()) {
      return status;
    }
  }
  // A typed interface skips just the comparison of port types and directions; the findings about
  // end kinds above have already been made.
  if (elements[e].kind == ElementKind::Interface && !resolved_of(context, e, {kinds::kFeatureTyping}).empty()) {
    return ok_status();
  }
  // The comparison is defined for a pair, so three or more ends stop here. Both index accesses are
  // valid because fewer than two ends returned earlier.
  if (ends.size() != 2 || families[0] != DefinitionUsageFamily::Port || families[1] != DefinitionUsageFamily::Port) {
    return ok_status();
  }
  const ElementIdx t1 = ends[0].first;
  const ElementIdx t2 = ends[1].first;
  if (types_unrelated(context.publication, t1, t2)) {
    // Unrelated types are accepted when their features match by name and type. That return also
    // leaves the directions uncompared.
    if (ports_compatible(context, t1, t2)) return ok_status();
    return report_port_pair(context, e, DiagnosticTag::PortTypeMismatch, t1, t2);
  }
  // Directions are compared only between two typed ports.
  if (direct_types(context.publication, t1).empty() || direct_types(context.publication, t2).empty()) {
    return ok_status();
  }
  // Exactly one conjugated side means that the directions face each other. With both ends typed P,
  // an in feature meets another in and is reported below; with P against ~P the check ends here.
  if (conjugated_typing(context, t1) != conjugated_typing(context, t2)) return ok_status();
  for (const auto& typing : direct_types(context.publication, t1)) {
    if (owns_directed_feature(context, typing.type)) {
      // Returns at the first type with a directed feature, so a pair gets one direction finding
      // however many types the port has.
      return report_port_pair(context, e, DiagnosticTag::FlowDirectionIncompatible, t1, t2);
    }
  }
  return ok_status();
}

}  // namespace

Status check_connection_ends(DocumentContext& context) {
  const auto& elements = context.model().tables.elements;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    if (e >= elements.size()) continue;
    const ElementKind kind = elements[e].kind;
    if (kind != ElementKind::Connection && kind != ElementKind::Interface && kind != ElementKind::BareConnect) continue;
    if (auto status = check_connection(context, e); !status.ok()) return status;
  }
  return ok_status();
}

Status check_interface_ends(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  const auto& references = model.tables.references;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    // Unlike the connection check, this looks at end features rather than connectors, and the
    // owner test below limits it to ends declared directly in an interface definition.
    if (e >= elements.size() || e >= details.size() || !details[e].is_end) continue;
    const auto& owner = elements[e].owner;
    if (!owner || *owner >= elements.size() || elements[*owner].kind != ElementKind::InterfaceDef) continue;
    const auto rows = context.tables.owned_references_of(e);
    // Asks whether a type is written, not whether it resolves: target_of is not called, so an end
    // with an unresolved type is not reported as having none.
    const bool typed = std::any_of(rows.begin(), rows.end(), [&](ReferenceIdx r) {
      return r < references.size() &&
             (references[r].kind == kinds::kFeatureTyping || references[r].kind == kinds::kReferenceSubsetting);
    });
    if (typed) continue;
    std::string message = "Interface end '";
    message.append(element_display_name(model, e)).append("' declares no port type.");
    if (auto status = context.push(make_element_span_diagnostic(context.publication, e, DiagnosticTag::InterfaceEndInvalid,
                                                                severity::kWarning, std::move(message)));
        !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

Status check_binding_connectors(DocumentContext& context) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    if (e >= elements.size()) continue;
    if (elements[e].kind != kinds::kKermlBinding && elements[e].kind != ElementKind::Bind) continue;
    const auto sources = resolved_of(context, e, {ReferenceKind::BindSource});
    const auto targets = resolved_of(context, e, {ReferenceKind::BindTarget});
    // Without a resolved feature on both sides there is no pair to compare, so an incomplete
    // binding gets no finding here.
    if (sources.empty() || targets.empty()) continue;
    const ElementIdx s = sources.front().first;
    const ElementIdx t = targets.front().first;
    // An untyped side also makes this skip the binding, since types_unrelated needs direct types
    // on both. Integer bound to a type that specializes Integer passes, in either direction.
    if (!types_unrelated(context.publication, s, t)) continue;
    std::string message = "Binding connector binds '";
    message.append(element_display_name(model, s))
        .append("' to '")
        .append(element_display_name(model, t))
        .append("', whose types are unrelated.");
    if (auto status = push_between(context, e, DiagnosticTag::BindingConnectorIncompatible, std::move(message), s, t);
        !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
