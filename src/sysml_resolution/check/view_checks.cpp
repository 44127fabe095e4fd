// Views and renderings: a rendering is typed by a rendering and, as a
// render member, sits in a view and references a rendering; a view typed by
// a library view definition reaches one of the standard view definitions; a
// view owns at most one render member. Then the textual representations of
// the document that declare no language.

#include <algorithm>
#include <array>

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
namespace severity = diagnose::severity;

bool is_view_or_view_def(ElementKind kind) { return kind == ElementKind::ViewDef || kind == ElementKind::View; }

// An element without a role gives an empty optional, which never equals a role value, so callers
// can compare the result directly with a role constant.
std::optional<std::uint8_t> rendering_role(const DocumentContext& context, ElementIdx element) {
  const auto role = membership_role_of(context.publication, element);
  if (!role) return std::nullopt;
  return role->first;
}

// Runs in stages: the typing targets are checked for every rendering, the owner and the rendered
// reference only for one whose role is a view rendering. A status that is not ok ends the check at
// once.
Status check_rendering(DocumentContext& context, ElementIdx e) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& references = model.tables.references;
  // A typing may name a rendering definition or a rendering usage; the reference of a render
  // member, tested further down, must reach a usage.
  const auto renders = [&](ElementIdx target) {
    const ElementKind kind = elements[target].kind;
    return kind == ElementKind::RenderingDef || kind == ElementKind::Rendering;
  };
  const DiagnosticTag code = DiagnosticTag::ViewRenderingInvalidTarget;
  if (auto status = check_targets(context, e, kinds::kFeatureTyping, code, renders); !status.ok()) {
    return status;
  }
  // Renderings in other roles, or with none, stop here, so they may sit under any owner.
  if (rendering_role(context, e) != lower::membership_role::kViewRendering) return ok_status();
  const auto& owner = elements[e].owner;
  // A missing owner, an owner index outside the table and an owner of another kind all give the
  // same finding. The check then goes on, so one render member can be reported for its owner and
  // for its target.
  if (!owner || *owner >= elements.size() || !is_view_or_view_def(elements[*owner].kind)) {
    if (auto status = push_at_element(context, e, DiagnosticTag::ViewRenderingInvalidOwner); !status.ok()) {
      return status;
    }
  }
  const auto& details = model.tables.details;
  if (e >= details.size() || !details[e].rare().rendered_reference) return ok_status();
  const ReferenceIdx r = *details[e].rare().rendered_reference;
  // The index is held against the outcomes before the target is looked up. An unresolved reference
  // yields no finding here.
  if (r >= context.resolution().outcomes.size()) return ok_status();
  const auto rendered = context.target_of(r);
  if (!rendered) return ok_status();
  if (*rendered < elements.size() && elements[*rendered].kind == ElementKind::Rendering) return ok_status();
  // An index that has an outcome but no reference row means the tables disagree, so this throws
  // instead of returning a status.
  if (r >= references.size()) throw index::InternalError("a render member's reference lies outside the references");
  // Shares its code with the typing check above; the severity here is a warning.
  return context.push(make_element_diagnostic(context.publication, references[r], DiagnosticCode(code),
                                              severity::kWarning, *rendered));
}

// Each typing is judged on its own, so a view with two non-standard library types gets two
// warnings, and one standard type does not excuse the other.
Status check_view_type(DocumentContext& context, ElementIdx e) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& references = model.tables.references;
  for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
    if (r >= references.size() || references[r].kind != kinds::kFeatureTyping) continue;
    const auto target = context.target_of(r);
    if (!target) continue;
    // An unresolved typing is skipped, but a resolved target outside the table is a storage error
    // and ends the check.
    if (*target >= elements.size()) return StorageError::invalid();
    if (elements[*target].kind != ElementKind::ViewDef) continue;
    const DocumentIdx document = elements[*target].document;
    if (document >= model.positions.size()) return StorageError::invalid();
    // Definitions from documents with source domain 0 are exempt from the rule.
    if (model.positions[document].source_domain == 0) continue;
    const auto standard = is_or_specializes_standard_view(context.publication, *target);
    if (!standard.ok()) return standard.error();
    if (standard.value()) continue;
    std::string message = "View type '";
    // The two hex escapes are the UTF-8 bytes of the section sign. The literal is split after them
    // because a hex escape takes in every hex digit that follows, and the 9 of "9.2.20" would
    // become part of it.
    message.append(element_display_name(model, *target))
        .append("' neither is nor specializes one of the SysML v2 standard view definitions (\xC2\xA7"
                "9.2.20 Table 34).");
    if (auto status = context.push(make_reference_diagnostic(context.publication, references[r],
                                                             DiagnosticTag::ViewTypeNonStandard, severity::kWarning,
                                                             std::move(message),
                                                             RelatedElement{*target, "Target resolved here."}));
        !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

// Render members after the first are reported one by one.
Status check_render_members(DocumentContext& context, ElementIdx e) {
  const auto& flags = *context.publication.element_flags;
  bool seen = false;
  for (const ElementIdx m : context.tables.children_of(e)) {
    // Children skipped here or by the role test do not count as the first render member. With
    // children attribute, render A, render B, render C, the findings fall on B and C.
    if (m == e || m >= flags.size() || flags[m].membership_code != lower::membership_kind::kFeature) continue;
    if (rendering_role(context, m) != lower::membership_role::kViewRendering) continue;
    if (!seen) {
      seen = true;
      continue;
    }
    if (auto status = push_at_element(context, m, DiagnosticTag::ViewMultipleRenderings); !status.ok()) return status;
  }
  return ok_status();
}

}  // namespace

// Tests the element itself first, then its supertypes in closure order. Either a hit or an error
// ends the search and is returned as it stands.
Indexed<bool> is_or_specializes_standard_view(const index::PublicationIndex& publication, ElementIdx element) {
  auto standard = is_standard_view_definition(publication, element);
  if (!standard.ok() || standard.value()) return standard;
  const auto& closure = publication.type_index->supertype_closure;
  // An element without a closure row has no supertypes to search, so the answer is no, not an
  // error.
  if (element >= closure.row_count()) return false;
  // Every view definition specializes `Views::View`, implied where it is not
  // written, so reaching it says nothing: only a definition that is `View`
  // itself, or that reaches the definition of one of the view kinds, is
  // standard.
  for (const index::TypeEdge& edge : closure.row(element)) {
    // Edges with the lowest flag bit clear are ignored.
    if ((edge.flags & 1u) == 0) continue;
    // The name only selects candidates; the call below must still confirm that the target is a
    // standard definition. If it does not, the search moves on to the next edge.
    if (!index::view_kind_of_definition_name(publication.model, edge.target)) continue;
    auto general = is_standard_view_definition(publication, edge.target);
    if (!general.ok() || general.value()) return general;
  }
  return false;
}

// The first failing status ends the walk, so later elements of the document are left unchecked.
Status check_view_elements(DocumentContext& context) {
  const auto& elements = context.model().tables.elements;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    if (e >= elements.size()) continue;
    Status status = ok_status();
    const ElementKind kind = elements[e].kind;
    if (kind == ElementKind::Rendering) {
      status = check_rendering(context, e);
    } else if (kind == ElementKind::View) {
      status = check_view_type(context, e);
    }
    // View definitions get this check alone, while views reach it only after their type check
    // succeeded.
    if (status.ok() && is_view_or_view_def(kind)) status = check_render_members(context, e);
    if (!status.ok()) return status;
  }
  return ok_status();
}

// Every annotation listed for the document is reported without a look at its language, so the
// table must list only those that declare none.
Status check_textual_representations(DocumentContext& context) {
  const auto& model = context.model();
  const DiagnosticCode code(DiagnosticTag::ViewpointRepLanguageUnresolved);
  for (const std::uint32_t a : context.tables.textual_representations[context.document]) {
    const lower::TextualAnnotation& annotation = model.tables.textual_annotations[a];
    SemanticDiagnostic finding;
    finding.code = code;
    finding.message = std::string(diagnose::diagnostic_code_default_message(code));
    finding.document_uri = document_uri_text(model, context.document);
    auto range = document_span_to_range(model, context.document, annotation.span.offset, annotation.span.len);
    // A span that cannot be turned into a range ends the check before its finding is stored;
    // earlier findings stay.
    if (!range.ok()) return range.error();
    finding.range = range.value();
    // The finding is attached one level up, to the owner of the annotated element, or to the
    // element itself when it has no owner. If element 12 is owned by element 5 and 5 has rank 8,
    // the finding carries ordinal 9.
    ElementIdx annotated = annotation.element;
    const auto& elements = model.tables.elements;
    if (annotated < elements.size() && elements[annotated].owner) annotated = *elements[annotated].owner;
    finding.element = element_ordinal(context.publication, annotated);
    finding.severity = severity::kWarning;
    finding.semantic = true;
    context.findings.push_back(std::move(finding));
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
