// Relationships whose target is known: a type is not its own operand;
// typing, specialization, subsetting and redefinition join elements of
// compatible kinds; subsetting and redefining features keep the types and
// multiplicity of what they subset or redefine (derived redefinitions too);
// operand counts; closed specialization cycles.

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "check/context.hpp"
#include "resolve/anchor_lookup.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
using lower::DefinitionUsageRole;
using sysml_source::metaclass_conforms;
namespace severity = diagnose::severity;

// The family and side of an element; `Unclassified` for elements outside the
// table and for the ends of flows (their detail carries a position entry).
lower::KindClassification family_of(const lower::FrozenLoweredModel& model, ElementIdx element) {
  if (element >= model.tables.elements.size()) return {};
  if (element < model.tables.details.size() && model.tables.details[element].rare().end_ordinal) return {};
  return lower::classify_element_kind(model.tables.elements[element].kind);
}

bool families_clash(const lower::KindClassification& a, const lower::KindClassification& b) {
  if (a.role == DefinitionUsageRole::Unclassified || b.role == DefinitionUsageRole::Unclassified) return false;
  return !families_compatible(a.family, b.family);
}

// Whether specializing `target` conflicts with the classifier traits of
// `source`.
bool traits_conflict(const ClassifierTraits& s, const ClassifierTraits& t) {
  if (s.data_type && (t.is_class || t.association)) return true;
  if (s.is_class && (t.data_type || (!s.association && t.association))) return true;
  if (s.structure && t.behavior) return true;
  return s.behavior && t.structure;
}

std::string quoted_usage_message(std::string_view before, std::string_view name, std::string_view after) {
  std::string out(before);
  out += name;
  out += after;
  return out;
}

// The kind check of one resolved reference: its code, severity and custom
// message (empty for the default message); none when it passes.
struct KindFinding {
  DiagnosticTag tag;
  std::uint8_t severity;
  std::string message;
};
std::optional<KindFinding> kind_finding(const lower::FrozenLoweredModel& model, ReferenceKind kind, ElementIdx s,
                                        ElementIdx t) {
  const auto& elements = model.tables.elements;
  const auto ms = lower::metaclass_kind_of(elements[s].kind);
  const auto mt = t < elements.size() ? lower::metaclass_kind_of(elements[t].kind) : sysml_source::kUnknownMetaclass;
  const auto name = element_display_name(model, t);
  const auto fs = family_of(model, s);
  const auto ft = family_of(model, t);
  using F = lower::DefinitionUsageFamily;
  if (kind == kinds::kFeatureTyping) {
    // A package is no type at all: a name that found the package rather
    // than a definition it holds.
    if (metaclass_conforms(ms, kinds::kMetaFeature) && metaclass_conforms(mt, kinds::kMetaPackage)) {
      return KindFinding{DiagnosticTag::IncompatibleTypeKind, severity::kError,
                         quoted_usage_message("A usage is typed by a definition, but '", name,
                                              "' is a package. Type it by one of the package's definitions.")};
    }
    if (metaclass_conforms(ms, kinds::kMetaUsage) && metaclass_conforms(mt, kinds::kMetaFeature)) {
      return KindFinding{DiagnosticTag::IncompatibleTypeKind, severity::kError,
                         quoted_usage_message("A usage is typed by a definition, but '", name,
                                              "' is a usage. Use ':>' to specialize it, or type by its definition.")};
    }
    if (fs.role == DefinitionUsageRole::Usage && ft.role == DefinitionUsageRole::Definition &&
        (fs.family == F::Metadata || ft.family != F::Metadata) && families_clash(fs, ft)) {
      return KindFinding{DiagnosticTag::IncompatibleTypeKind, severity::kWarning, {}};
    }
    return std::nullopt;
  }
  if (kind == kinds::kSpecialization) {
    const auto ts = classifier_traits(ms);
    const auto tt = classifier_traits(mt);
    if (ts && tt && traits_conflict(*ts, *tt)) {
      return KindFinding{DiagnosticTag::IncompatibleSpecializesKind, severity::kWarning, {}};
    }
    if (metaclass_conforms(ms, kinds::kMetaClassifier) && metaclass_conforms(mt, kinds::kMetaFeature)) {
      return KindFinding{
          DiagnosticTag::IncompatibleSpecializesKind, severity::kError,
          quoted_usage_message("A definition specializes definitions, but '", name,
                               "' is a usage. Specialize its definition, or declare a usage that subsets it.")};
    }
    if (fs.role == DefinitionUsageRole::Definition && ft.role == DefinitionUsageRole::Definition &&
        families_clash(fs, ft)) {
      return KindFinding{DiagnosticTag::IncompatibleSpecializesKind, severity::kWarning, {}};
    }
    return std::nullopt;
  }
  std::string_view verb;
  if (kind == kinds::kSubsetting) verb = "subsets";
  if (kind == kinds::kRedefinition) verb = "redefines";
  if (kind == kinds::kReferenceSubsetting) verb = "references";
  if (kind == kinds::kCrossSubsetting) verb = "crosses";
  if (verb.empty()) return std::nullopt;
  if (metaclass_conforms(ms, kinds::kMetaFeature) && metaclass_conforms(mt, kinds::kMetaClassifier)) {
    std::string message = "A usage ";
    message += verb;
    message += quoted_usage_message(" usages, but '", name, "' is a definition. Use ':' to type it by the definition.");
    return KindFinding{DiagnosticTag::IncompatibleSubsetRedefineKind, severity::kError, std::move(message)};
  }
  if (fs.role == DefinitionUsageRole::Usage && families_clash(fs, ft)) {
    return KindFinding{DiagnosticTag::IncompatibleSubsetRedefineKind, severity::kWarning, {}};
  }
  return std::nullopt;
}

bool is_subsetting_kind(ReferenceKind kind) noexcept {
  return kind == kinds::kSubsetting || kind == kinds::kRedefinition || kind == kinds::kReferenceSubsetting ||
         kind == kinds::kCrossSubsetting;
}

bool is_derived(const lower::FrozenLoweredModel& model, ElementIdx element) {
  return element < model.tables.details.size() && model.tables.details[element].is_derived;
}

// The types an element writes: the targets of its resolved typings, into
// `out` ascending without repeats.
void written_types_into(const DocumentContext& context, ElementIdx element, std::vector<ElementIdx>& out) {
  const auto& references = context.model().tables.references;
  out.clear();
  for (const ReferenceIdx r : context.tables.owned_references_of(element)) {
    if (r >= references.size() || references[r].kind != kinds::kFeatureTyping) continue;
    if (const auto target = context.target_of(r)) out.push_back(*target);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

// Whether a feature above `t` (along what it subsets or redefines, one
// step or more; `t` itself is asked by its own typing) satisfies `writes(feature, type)`.
template <class Writes>
bool written_above(const DocumentContext& context, ElementIdx t, ElementIdx type, const Writes& writes) {
  const auto& edges = context.publication.type_index->direct_supertype_edges;
  std::vector<ElementIdx> queue{t};
  std::unordered_set<ElementIdx> seen{t};
  for (std::size_t at = 0; at < queue.size(); ++at) {
    if (queue[at] >= edges.row_count()) continue;
    for (const index::TypeEdge& edge : edges.row(queue[at])) {
      if ((edge.flags & index::specialization_flags::kSubsetting) == 0) continue;
      if (!seen.insert(edge.target).second) continue;
      if (writes(edge.target, type)) return true;
      queue.push_back(edge.target);
    }
  }
  return false;
}

// Whether a type written on feature `s` shares no instance with a type
// written on `t` or on what `t` subsets or redefines, and does not
// specialize it: `s` can then have no value. A feature's types are those of
// what it subsets too (its values lie in every one of them), so types that
// merely differ are no conflict; types that exclude each other are (a data
// type against a class, or types declared disjoint). The types the standard
// library writes on its own features (`Anything` on the ends of a link,
// `Part` on `parts`) are not compared: a type reaches them through implied
// specializations only. Nothing is decided while either feature's type
// information is incomplete.
bool written_types_exclude(const DocumentContext& context, ElementIdx s, ElementIdx t) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& types = *context.publication.type_index;
  // Asked once per subsetting: the lists reuse their room.
  thread_local std::vector<ElementIdx> written;
  thread_local std::vector<ElementIdx> declared;
  written_types_into(context, s, written);
  if (written.empty() || t >= types.effective_typings.row_count()) return false;
  if (type_information_incomplete(context.publication, s) || type_information_incomplete(context.publication, t)) {
    return false;
  }
  const auto from_standard_library = [&](ElementIdx e) {
    if (e >= elements.size()) return true;
    const lower::DocumentIdx d = elements[e].document;
    return d >= model.positions.size() || model.positions[d].source_domain == resolve::kStandardLibrarySource;
  };
  // Whether `e` is outside the standard library and writes `type`.
  const auto writes = [&](ElementIdx e, ElementIdx type) {
    if (from_standard_library(e)) return false;
    written_types_into(context, e, declared);
    return std::binary_search(declared.begin(), declared.end(), type);
  };
  for (const auto& typing : types.effective_typings.row(t)) {
    if (typing.type == types.anything) continue;
    // An inherited typing names one of the features above `t` that give
    // it, the one declared last: a workspace feature when any is. Where
    // that one does not write the type (it has it from an implied typing),
    // another above may.
    const ElementIdx declaring = typing.extra.value_or(t);
    if (from_standard_library(declaring)) continue;
    if (!writes(declaring, typing.type) && (!typing.extra || !written_above(context, t, typing.type, writes))) {
      continue;
    }
    const bool covered = std::any_of(written.begin(), written.end(), [&](ElementIdx a) {
      return type_specializes(types, a, typing.type) != Conformance::No;
    });
    if (covered) continue;
    const bool excluded = std::any_of(written.begin(), written.end(), [&](ElementIdx a) {
      return types_share_no_instance(context.publication, a, typing.type);
    });
    if (excluded) return true;
  }
  return false;
}

}  // namespace

Status check_resolved_references(DocumentContext& context) {
  const auto& model = context.model();
  const auto& references = model.tables.references;
  for (const ReferenceIdx r : context.tables.references[context.document]) {
    const auto target = context.target_of(r);
    if (!target) continue;
    const lower::ReferenceRow& reference = references[r];
    const ElementIdx s = reference.element;
    const ElementIdx t = *target;
    const ReferenceKind kind = reference.kind;
    if ((kind == kinds::kUnioning || kind == kinds::kIntersecting || kind == kinds::kDifferencing) && s == t) {
      auto status = context.push(make_element_diagnostic(context.publication, reference,
                                                         DiagnosticTag::TypeRelationshipOperandIsSelf,
                                                         severity::kError, std::nullopt));
      if (!status.ok()) return status;
    }
    if (auto found = kind_finding(model, kind, s, t)) {
      Indexed<SemanticDiagnostic> finding =
          found->message.empty()
              ? make_element_diagnostic(context.publication, reference, found->tag, found->severity, t)
              : make_reference_diagnostic(context.publication, reference, found->tag, found->severity,
                                          std::move(found->message), RelatedElement{t, "Declared here."});
      if (auto status = context.push(std::move(finding)); !status.ok()) return status;
    }
    if (!is_subsetting_kind(kind) || is_derived(model, s)) continue;
    if (written_types_exclude(context, s, t)) {
      const DiagnosticTag tag = kind == kinds::kRedefinition ? DiagnosticTag::RedefinitionTypeIncompatible
                                                              : DiagnosticTag::SubsettingTypeIncompatible;
      auto status = context.push(make_element_diagnostic(context.publication, reference, tag, severity::kError, t));
      if (!status.ok()) return status;
    }
    if (kind == kinds::kRedefinition && multiplicity_widened(model, s, t)) {
      auto status = context.push(make_element_diagnostic(
          context.publication, reference, DiagnosticTag::RedefinitionMultiplicityWidened, severity::kError, t));
      if (!status.ok()) return status;
    }
  }
  return ok_status();
}

Status check_derived_redefinitions(DocumentContext& context) {
  const auto& model = context.model();
  const auto& implied = context.resolution().implied_relationships;
  for (const std::uint32_t i : context.tables.implied[context.document]) {
    const auto& relationship = implied[i];
    if (relationship.kind != kinds::kRedefinition || is_derived(model, relationship.source)) continue;
    const ElementIdx s = relationship.source;
    const ElementIdx t = relationship.target;
    const auto at_source = [&](DiagnosticTag tag) -> Status {
      auto finding = make_element_span_diagnostic(context.publication, s, tag, severity::kError);
      if (!finding.ok()) return finding.error();
      auto related = related_location(context.publication, t, "Declared here.");
      if (!related.ok()) return related.error();
      finding.value().related.push_back(std::move(related).value());
      context.findings.push_back(std::move(finding).value());
      return ok_status();
    };
    if (written_types_exclude(context, s, t)) {
      if (auto status = at_source(DiagnosticTag::RedefinitionTypeIncompatible); !status.ok()) return status;
    }
    if (multiplicity_widened(model, s, t)) {
      if (auto status = at_source(DiagnosticTag::RedefinitionMultiplicityWidened); !status.ok()) return status;
    }
  }
  return ok_status();
}

Status check_operand_counts(DocumentContext& context) {
  const auto& references = context.model().tables.references;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    const auto owned = context.tables.owned_references_of(e);
    for (const ReferenceKind kind : {kinds::kUnioning, kinds::kIntersecting, kinds::kDifferencing}) {
      std::optional<ReferenceIdx> only;
      std::size_t count = 0;
      for (const ReferenceIdx r : owned) {
        if (r < references.size() && references[r].kind == kind) {
          only = r;
          ++count;
        }
      }
      if (count != 1) continue;
      auto status = context.push(make_element_diagnostic(context.publication, references[*only],
                                                         DiagnosticTag::SingleTypeRelationshipOperand,
                                                         severity::kError, std::nullopt));
      if (!status.ok()) return status;
    }
  }
  return ok_status();
}

Status report_specialization_cycles(DocumentContext& context) {
  const auto& marks = context.publication.type_index->closed_cycle;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    if (e >= marks.size() || marks[e] == 0) continue;
    auto status = context.push(make_diagnostic_at_element(context.publication, e, DiagnosticTag::SpecializationCycle,
                                                          severity::kError));
    if (!status.ok()) return status;
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
