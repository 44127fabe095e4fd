// Role members of requirements, cases, concerns and viewpoints (one
// subject, first among the input roles; one objective), what a satisfy
// relationship names, and the targets of verify and include relationships.

#include <algorithm>

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

namespace {

using diagnose::DiagnosticTag;
using index::StorageError;
namespace severity = diagnose::severity;

// Label on the related location that push_related attaches; it points at the earlier member that
// the reported one is measured against.
constexpr std::string_view kFirstDeclared = "First declared here.";

// Kinds whose members go through check_role_members. Satisfy and VerifyRequirement are left out
// because check_role_and_target_elements gives them branches of their own; a kind listed here
// never reaches those branches.
bool is_role_owner(ElementKind kind) {
  switch (kind) {
    case ElementKind::RequirementDef:
    case ElementKind::Requirement:
    case ElementKind::AnalysisDef:
    case ElementKind::Analysis:
    case ElementKind::CaseDef:
    case ElementKind::Case:
    case ElementKind::VerificationDef:
    case ElementKind::UseCaseDef:
    case ElementKind::ViewpointDef:
    case ElementKind::UseCase:
    case ElementKind::Verification:
    case ElementKind::Viewpoint:
    case ElementKind::ConcernDef:
    case ElementKind::Concern:
    case ElementKind::ObjectiveRequirement: return true;
    default: return false;
  }
}

// Decides in check_satisfy whether a satisfy states viewpoint conformance, asked both of its first
// resolved source and of its owner.
bool is_view_kind(ElementKind kind) { return kind == ElementKind::ViewDef || kind == ElementKind::View; }

// A verify relationship may itself be the target of another verify, so VerifyRequirement is
// accepted next to the requirement and objective kinds.
bool is_verifiable(ElementKind kind) {
  return kind == ElementKind::RequirementDef || kind == ElementKind::Requirement ||
         kind == ElementKind::VerifyRequirement || kind == ElementKind::ObjectiveRequirement;
}

bool is_includable(ElementKind kind) { return kind == ElementKind::UseCaseDef || kind == ElementKind::UseCase; }

// Members in source order: ranges computed once per member; a member that
// cannot be placed comes first.
std::vector<ElementIdx> in_source_order(const DocumentContext& context, const std::vector<ElementIdx>& members) {
  // The range stays empty when the location lookup fails. That failure is not passed on: the
  // member still takes part in the checks, only its place is unknown.
  std::vector<std::pair<std::optional<syntax::TextRange>, ElementIdx>> placed;
  placed.reserve(members.size());
  for (const ElementIdx m : members) {
    auto location = element_location(context.publication, m);
    placed.emplace_back(location.ok() ? std::optional(location.value().range) : std::nullopt, m);
  }
  // Stable, so members with equal ranges, or with none, keep the order they came in. Members A (at
  // 40), B (no range) and C (at 10) come out as B, C, A.
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return !a.first.has_value();
    // Here both ranges are present or both are absent. For two absent ones the result must be
    // false, or the comparison would not be a strict ordering.
    return a.first && *a.first < *b.first;
  });
  std::vector<ElementIdx> out;
  out.reserve(placed.size());
  for (const auto& [range, m] : placed) out.push_back(m);
  return out;
}

// The input roles among the members: anything with a direction other than
// `out`, and subjects, stakeholders and actors.
std::vector<ElementIdx> input_role_members(const DocumentContext& context, std::span<const ElementIdx> members) {
  const auto& elements = context.model().tables.elements;
  const auto& details = context.model().tables.details;
  std::vector<ElementIdx> out;
  for (const ElementIdx m : members) {
    // Indices past the element table are dropped here, which is what lets check_role_members index
    // `elements` with the returned members directly.
    if (m >= elements.size()) continue;
    // Direction is asked first and ends the turn, so a subject with an input direction is added
    // once, not again by its kind below. A subject marked `out`, or one without a details row,
    // falls through and still counts by its kind.
    if (m < details.size() && details[m].direction != lower::feature_direction::kOut &&
        details[m].direction != lower::feature_direction::kNone) {
      out.push_back(m);
      continue;
    }
    switch (elements[m].kind) {
      case ElementKind::Subject:
      case ElementKind::Stakeholder:
      case ElementKind::RequirementActor:
      case ElementKind::CaseActor: out.push_back(m); break;
      default: break;
    }
  }
  return out;
}

// Pushes one warning at `at` that refers back to `related`. If either location cannot be built,
// the error is returned and nothing is pushed.
Status push_related(DocumentContext& context, ElementIdx at, DiagnosticTag code, std::string message,
                    ElementIdx related) {
  auto finding = make_element_span_diagnostic(context.publication, at, code, severity::kWarning, std::move(message));
  if (!finding.ok()) return finding.error();
  auto location = related_location(context.publication, related, kFirstDeclared);
  if (!location.ok()) return location.error();
  finding.value().related = {std::move(location).value()};
  return context.push(std::move(finding));
}

// Checks the subject rules on the input role members in source order, then the objective rule on
// all children. Findings do not stop the later rules; only a failed push does.
Status check_role_members(DocumentContext& context, ElementIdx e) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto children = context.tables.children_of(e);
  const std::vector<ElementIdx> members = in_source_order(context, input_role_members(context, children));
  std::vector<ElementIdx> subjects;
  for (const ElementIdx m : members) {
    if (elements[m].kind == ElementKind::Subject) subjects.push_back(m);
  }
  const std::string_view name = element_display_name(model, e);
  // Only the second subject is reported, however many follow: three subjects give one finding, at
  // the second, referring to the first.
  if (subjects.size() >= 2) {
    std::string message = "'";
    message.append(name).append("' declares more than one subject member.");
    if (auto status = push_related(context, subjects[1], DiagnosticTag::DuplicateRoleMember, std::move(message),
                                   subjects[0]);
        !status.ok()) {
      return status;
    }
  }
  // A subject is also in `members`, so `front()` exists whenever `subjects` is not empty. Members
  // `x`, `s` give a finding at `s` that refers to `x`; members `s1`, `x`, `s2` give none here,
  // since `s1` leads, and only the duplicate finding above.
  if (!subjects.empty() && elements[members.front()].kind != ElementKind::Subject) {
    std::string message = "Subject member of '";
    message.append(name).append("' must precede its other input role members.");
    if (auto status = push_related(context, subjects[0], DiagnosticTag::SubjectMemberNotFirst, std::move(message),
                                   members.front());
        !status.ok()) {
      return status;
    }
  }
  std::vector<ElementIdx> objectives;
  // Objectives are found by their membership role among all children, not among the input role
  // members, and not by element kind.
  for (const ElementIdx m : children) {
    const auto role = membership_role_of(context.publication, m);
    if (role && role->first == lower::membership_role::kObjective) objectives.push_back(m);
  }
  // Sorted so that index 0 is the objective written first; the findings below all refer to it.
  objectives = in_source_order(context, objectives);
  // Starts at 1, so an empty or single list reports nothing. Unlike subjects, each further
  // objective gets its own finding: three objectives give two.
  for (std::size_t i = 1; i < objectives.size(); ++i) {
    std::string message = "'";
    message.append(name).append("' declares more than one objective member.");
    if (auto status = push_related(context, objectives[i], DiagnosticTag::DuplicateRoleMember, std::move(message),
                                   objectives[0]);
        !status.ok()) {
      return status;
    }
  }
  return ok_status();
}


// The requirement's owned feature members, then those of its direct types.
std::vector<ElementIdx> subject_candidates(const DocumentContext& context, ElementIdx requirement) {
  // The order of the result matters: check_satisfied_subject takes the first candidate with the
  // subject role, so a subject the requirement owns wins over one from its types. Only the types
  // in its typing row are opened, not what those types specialize.
  const auto& flags = *context.publication.element_flags;
  std::vector<ElementIdx> out;
  const auto add_members = [&](ElementIdx owner) {
    if (owner >= context.tables.element_count) return;
    for (const ElementIdx m : context.tables.children_of(owner)) {
      // Keeps only children held by a feature membership, and skips an entry that is the owner
      // itself. Children without a flags entry are left out.
      if (m != owner && m < flags.size() && flags[m].membership_code == lower::membership_kind::kFeature) {
        out.push_back(m);
      }
    }
  };
  add_members(requirement);
  const auto& typings = context.publication.type_index->typings;
  if (requirement < typings.row_count()) {
    for (const index::TypeEntry& typing : typings.row(requirement)) add_members(typing.type);
  }
  return out;
}

// The satisfying element's most specific types (the element itself when it
// is a classifier) against the types of the subject the requirement
// requires.
std::uint8_t satisfying_type_mismatch_severity(const DocumentContext& context, ElementIdx satisfying,
                                               ElementIdx subject) {
  const auto& elements = context.model().tables.elements;
  // An index outside the table counts as no mismatch, and the caller then moves on without a
  // finding.
  if (satisfying >= elements.size()) return type_mismatch::kNone;
  // A classifier stands for itself in the comparison, as a list of one; any other element is
  // compared through its sorted relation targets.
  if (kind_conforms(elements[satisfying].kind, kinds::kMetaClassifier)) {
    const ElementIdx types[] = {satisfying};
    return value_type_mismatch(context.publication, types, subject);
  }
  const std::vector<ElementIdx> types = sorted_relation_targets(context.publication, satisfying);
  return value_type_mismatch(context.publication, types, subject);
}

// A satisfy of one requirement (or a satisfy that is its own requirement):
// each satisfying element must fit the subject the requirement requires.
Status check_satisfied_subject(DocumentContext& context, ElementIdx e) {
  const auto& model = context.model();
  const auto& references = model.tables.references;
  std::vector<ElementIdx> sources;
  // Tells a satisfy that writes no source from one whose sources did not resolve; `sources` is
  // empty in both cases.
  bool any_source = false;
  for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
    if (r >= references.size() || references[r].kind != ReferenceKind::SatisfySource) continue;
    any_source = true;
    if (const auto target = context.target_of(r)) sources.push_back(*target);
  }
  ElementIdx requirement = e;
  // With no source written, the satisfy is its own requirement and `e` stays. With exactly one
  // resolved source, that one is used. With two or more, or with written sources of which none
  // resolved, there is no single requirement to compare against, so nothing is checked.
  if (sources.size() == 1) {
    requirement = sources.front();
  } else if (!sources.empty() || any_source) {
    return ok_status();
  }
  std::optional<ElementIdx> subject;
  for (const ElementIdx candidate : subject_candidates(context, requirement)) {
    const auto role = membership_role_of(context.publication, candidate);
    if (role && role->first == lower::membership_role::kSubject) {
      subject = candidate;
      break;
    }
  }
  // A requirement without a subject among its candidates puts no demand on the satisfying element.
  if (!subject) return ok_status();
  for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
    if (r >= references.size() || references[r].kind != ReferenceKind::SatisfyTarget) continue;
    const auto target = context.target_of(r);
    if (!target) continue;
    // The mismatch value doubles as the severity of the finding, so value_type_mismatch decides
    // how strongly each target is reported; `kNone` means it fits.
    const std::uint8_t severity = satisfying_type_mismatch_severity(context, *target, *subject);
    if (severity == type_mismatch::kNone) continue;
    auto finding = make_element_diagnostic(context.publication, references[r],
                                           DiagnosticCode(DiagnosticTag::SatisfySubjectTypeMismatch), severity,
                                           *subject);
    if (!finding.ok()) return finding.error();
    auto location = related_location(context.publication, *subject, "Required subject declared here.");
    if (!location.ok()) return location.error();
    finding.value().related = {std::move(location).value()};
    if (auto status = context.push(std::move(finding)); !status.ok()) return status;
  }
  return ok_status();
}

// Picks one of three checks: a view as source, a view as owner, or an ordinary satisfy of
// requirements. The first two return early, so the endpoint and subject checks apply to the last
// only.
Status check_satisfy(DocumentContext& context, ElementIdx e) {
  const auto& model = context.model();
  const auto& elements = model.tables.elements;
  const auto& owner = elements[e].owner;
  const bool in_view = owner && *owner < elements.size() && is_view_kind(elements[*owner].kind);
  // Takes the first source that resolves, skipping unresolved ones before it; later sources have
  // no say in which check is chosen.
  std::optional<ElementIdx> first_source;
  const auto& references = model.tables.references;
  for (const ReferenceIdx r : context.tables.owned_references_of(e)) {
    if (r >= references.size() || references[r].kind != ReferenceKind::SatisfySource) continue;
    if (const auto target = context.target_of(r)) {
      first_source = *target;
      break;
    }
  }
  const DiagnosticCode viewpoint(DiagnosticTag::ViewpointConformanceInvalidTargetKind);
  // Tested before the owner. A satisfy inside a view whose first resolved source is also a view
  // therefore has its targets checked as viewpoints, not its sources.
  if (first_source && *first_source < elements.size() && is_view_kind(elements[*first_source].kind)) {
    constexpr ReferenceKind kTargets[] = {ReferenceKind::SatisfyTarget};
    return check_viewpoint_targets(context.publication, e, kTargets, viewpoint, context.findings);
  }
  // Here the enclosing view is the conforming side, so the viewpoint is expected among the
  // sources.
  if (in_view) {
    constexpr ReferenceKind kSources[] = {ReferenceKind::SatisfySource};
    return check_viewpoint_targets(context.publication, e, kSources, viewpoint, context.findings);
  }
  const auto requirement_usage = sysml_source::kind_from_name("RequirementUsage");
  if (auto status = check_targets(context, e, ReferenceKind::SatisfySource, DiagnosticTag::SatisfyInvalidEndpointKind,
                                  [&](ElementIdx t) { return kind_conforms(elements[t].kind, requirement_usage); });
      !status.ok()) {
    return status;
  }
  return check_satisfied_subject(context, e);
}

}  // namespace

// Entry point for one document. Each element takes at most one branch by its kind, then goes
// through the include check; the first status that is not ok ends the walk, and findings pushed
// before it stay in the context.
Status check_role_and_target_elements(DocumentContext& context) {
  const auto& elements = context.model().tables.elements;
  for (const ElementIdx e : context.tables.elements[context.document]) {
    if (e >= elements.size()) return StorageError::invalid();
    const ElementKind kind = elements[e].kind;
    Status status = ok_status();
    if (is_role_owner(kind)) {
      status = check_role_members(context, e);
    } else if (kind == ElementKind::Satisfy) {
      status = check_satisfy(context, e);
    } else if (kind == ElementKind::VerifyRequirement) {
      status = check_targets(context, e, ReferenceKind::VerifyRequirementTarget,
                             DiagnosticTag::VerifiedRequirementInvalidTarget,
                             [&](ElementIdx t) { return is_verifiable(elements[t].kind); });
    }
    // Must be tested before `status` is assigned again below, or an error from the branch above
    // would be lost.
    if (!status.ok()) return status;
    // Runs for elements of every kind, after the branch above, because the check is selected by
    // the reference kind and not by the kind of the element.
    status = check_targets(context, e, ReferenceKind::IncludeUseCase, DiagnosticTag::UseCaseIncludeInvalidTarget,
                           [&](ElementIdx t) { return is_includable(elements[t].kind); });
    if (!status.ok()) return status;
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
