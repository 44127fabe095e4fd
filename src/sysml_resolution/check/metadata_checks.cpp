// Metadata features: the features of a metadata body must redefine
// features of its metaclass, and a metadata feature is typed by exactly
// one metaclass, which is not abstract.

#include <algorithm>

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;

// An element beyond the table answers false, so the three checks below, which each ask this first,
// return ok before they read a row of it.
bool is_metadata_feature(const lower::FrozenLoweredModel& model, ElementIdx element) {
  return element < model.tables.elements.size() &&
         kind_conforms(model.tables.elements[element].kind, kinds::kMetaMetadataFeature);
}

// The resolved targets of the element's references of the given kinds, in
// table order; `all_resolved` tells whether every one resolved.
std::vector<ElementIdx> held_targets(const DocumentContext& context, ElementIdx element,
                                     std::initializer_list<ReferenceKind> wanted, bool* all_resolved = nullptr,
                                     bool* any = nullptr) {
  const auto& references = context.model().tables.references;
  std::vector<ElementIdx> out;
  if (all_resolved != nullptr) *all_resolved = true;
  if (any != nullptr) *any = false;
  for (const ReferenceIdx r : context.tables.owned_references_of(element)) {
    if (r >= references.size() || std::find(wanted.begin(), wanted.end(), references[r].kind) == wanted.end()) continue;
    // Set before the target is looked up, so `any` also counts a reference that did not resolve.
    // Callers can then tell "nothing written" from "written but unresolved"; the returned list is
    // empty in both cases.
    if (any != nullptr) *any = true;
    if (const auto target = context.target_of(r)) {
      out.push_back(*target);
    } else if (all_resolved != nullptr) {
      *all_resolved = false;
    }
  }
  return out;
}

Status push_metadata_finding(DocumentContext& context, ElementIdx element, DiagnosticTag code) {
  return context.push(make_element_span_diagnostic(context.publication, element, code, diagnose::severity::kWarning));
}

}  // namespace

// Compares the owner of what each body feature redefines with the type of the metadata feature.
// The loop goes on after a finding, so each failing feature gets its own warning, placed on that
// feature.
Status check_metadata_body_features(DocumentContext& context, ElementIdx element) {
  const auto& model = context.model();
  if (!is_metadata_feature(model, element)) return ok_status();
  const auto& elements = model.tables.elements;
  const auto& flags = *context.publication.element_flags;
  const auto& types = *context.publication.type_index;
  const auto typed = held_targets(context, element, {kinds::kFeatureTyping});
  for (const ElementIdx c : context.tables.children_of(element)) {
    if (c >= elements.size() || !lower::is_feature_kind(elements[c].kind)) continue;
    if (context.tables.is_applied_metadata(c)) continue;
    if (c >= flags.size() || flags[c].membership_code != 1) continue;
    bool any_redefinition = false;
    const auto redefined = held_targets(context, c, {kinds::kRedefinition}, nullptr, &any_redefinition);
    // A feature that redefines nothing fails even when the metadata feature has no resolved type.
    // One whose redefinitions or whose typing did not resolve passes, as there is nothing to
    // compare: with `typed` empty and `redefined` {7} the result is true.
    bool passes = any_redefinition && (typed.empty() || redefined.empty());
    if (any_redefinition && !passes) {
      const ElementIdx m = typed.front();
      // One fitting redefinition is enough. Inherited features count too: if M specializes B and B
      // owns f, redefining f passes for a feature typed by M, because B lies in the closure of M.
      passes = std::any_of(redefined.begin(), redefined.end(), [&](ElementIdx t) {
        if (t >= elements.size() || !elements[t].owner) return false;
        const ElementIdx owner = *elements[t].owner;
        return owner == m || types.closure_has(m, owner, index::specialization_flags::kAny);
      });
    }
    if (passes) continue;
    if (auto status = push_metadata_finding(context, c, DiagnosticTag::MetadataBodyFeatureInvalid); !status.ok()) {
      return status;
    }
  }
  return ok_status();
}

// The annotated elements must be admitted by the metaclass: by one of the
// `annotatedElement` features it owns or inherits (the most specific, and
// the concrete ones when there are any), whose types are the annotated
// element's metaclass or its supertypes.
Status check_metadata_annotated_elements(DocumentContext& context, ElementIdx element) {
  const auto& model = context.model();
  if (!is_metadata_feature(model, element)) return ok_status();
  // Without a single anchor the admitting features cannot be told from the others, so nothing is
  // reported.
  const auto anchor = context.resolution().implied_anchors.annotated_element_anchor.unique();
  if (!anchor) return ok_status();
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  const auto& flags = *context.publication.element_flags;
  const auto& types = *context.publication.type_index;
  using index::specialization_flags::kAny;
  using index::specialization_flags::kRedefinition;

  // The element itself comes first, so features declared in its own body can admit as well as
  // those its supertypes own.
  std::vector<ElementIdx> lineage{element};
  for (const auto& edge : types.supertype_closure.row(element)) {
    if ((edge.flags & kAny) != 0) lineage.push_back(edge.target);
  }
  std::vector<ElementIdx> admitting;
  for (const ElementIdx type : lineage) {
    for (const ElementIdx f : context.tables.children_of(type)) {
      if (f >= elements.size() || !lower::is_feature_kind(elements[f].kind)) continue;
      if (f >= flags.size() || flags[f].membership_code != 1) continue;
      if (f == *anchor || types.closure_has(f, *anchor, kAny)) admitting.push_back(f);
    }
  }
  // The predicate reads this copy because `std::erase_if` moves entries of `admitting` while it
  // runs. It also keeps every comparison against the full set.
  const std::vector<ElementIdx> gathered = admitting;
  std::erase_if(admitting, [&](ElementIdx f) {
    return std::any_of(gathered.begin(), gathered.end(),
                       [&](ElementIdx g) { return g != f && types.closure_has(g, f, kRedefinition); });
  });
  const auto concrete = [&](ElementIdx f) { return f >= details.size() || !details[f].is_abstract; };
  // Abstract features go only when a concrete one remains: {abstract a, concrete b} becomes {b},
  // while {abstract a} stays as it is. A feature without a details row counts as concrete.
  if (std::any_of(admitting.begin(), admitting.end(), concrete)) {
    std::erase_if(admitting, [&](ElementIdx f) { return !concrete(f); });
  }
  // No admitting feature means no restriction to test.
  if (admitting.empty()) return ok_status();

  auto annotated = held_targets(context, element, {ReferenceKind::MetadataAnnotationAbout});
  if (annotated.empty()) {
    const ElementIdx first = context.tables.first_annotated_of(element);
    if (first == StageTables::kNoElement) return ok_status();
    annotated.push_back(first);
  }
  const auto& metaclasses = context.resolution().implied_anchors.library_metaclasses;
  for (const ElementIdx x : annotated) {
    if (x >= elements.size()) continue;
    const auto it = metaclasses.find(lower::metaclass_kind_of(elements[x].kind));
    // A kind with no library metaclass, or with several candidates, is skipped, since the closure
    // test below needs exactly one.
    if (it == metaclasses.end() || it->second.size() != 1) continue;
    const ElementIdx metaclass = it->second.front();
    // One admitting feature suffices, but the metaclass must conform to all of that feature's
    // types. Typed by P and Q, a feature admits only what conforms to both; a feature with no
    // typings admits everything, as `all_of` over an empty row is true.
    const bool admitted = std::any_of(admitting.begin(), admitting.end(), [&](ElementIdx a) {
      const auto typed = types.typings.row(a);
      return std::all_of(typed.begin(), typed.end(), [&](const index::TypeEntry& d) {
        return d.type == metaclass || types.closure_has(metaclass, d.type, kAny);
      });
    });
    // Stops at the first element not admitted, so a metadata feature gets at most one such
    // warning, placed on itself rather than on the annotated element.
    if (!admitted) return push_metadata_finding(context, element, DiagnosticTag::MetadataAnnotatedElementIncompatible);
  }
  return ok_status();
}

Status check_metadata_metaclass_typing(DocumentContext& context, ElementIdx element) {
  const auto& model = context.model();
  if (!is_metadata_feature(model, element)) return ok_status();
  bool all_resolved = true;
  bool any = false;
  auto targets = held_targets(context, element, {kinds::kFeatureTyping, ReferenceKind::MetadataAnnotation},
                              &all_resolved, &any);
  // One unresolved reference silences the whole check, because the count below could be wrong
  // without its target.
  if (!any || !all_resolved) return ok_status();
  // Two references to the same type must count once: {5, 5} becomes {5}, which counts as one
  // metaclass, not two.
  std::sort(targets.begin(), targets.end());
  targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  const auto metaclasses = std::count_if(targets.begin(), targets.end(), [&](ElementIdx t) {
    return t < elements.size() && kind_conforms(elements[t].kind, kinds::kMetaMetaclass);
  });
  // Reports none as well as several. Control then continues, so the same element can also get the
  // warning below.
  if (metaclasses != 1) {
    if (auto status = push_metadata_finding(context, element, DiagnosticTag::MetadataTypeNotMetaclass); !status.ok()) {
      return status;
    }
  }
  for (const ElementIdx t : targets) {
    if (t >= elements.size() || t >= details.size()) continue;
    // Enumeration definitions and variations are reported like abstract types. The first match in
    // ascending element order ends the check, so this warning is given once.
    if (details[t].is_abstract || elements[t].kind == ElementKind::EnumDef || details[t].is_variation) {
      return push_metadata_finding(context, element, DiagnosticTag::MetadataMetaclassAbstract);
    }
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
