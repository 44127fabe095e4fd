/*
 * Answers whether a usage is composite or referential, from its kind, its details and the type
 * that owns it. is_composite_usage reduces the verdict of is_referential_usage to 0 or 1, and that
 * verdict in turn climbs past variants to find the owning type. Kind and metaclass lookups go
 * through tables built once on first use. Out-of-range elements give a neutral answer, not an
 * error.
 */
#include "velmar/sysml_resolution/index/type_queries.hpp"

#include <array>

namespace velmar::sysml_resolution::index {
namespace {

using lower::ElementKind;
using sysml_source::MetaclassKind;

// The size must equal the number of entries: with a larger size the rest would be zero-filled, and
// the kind numbered 0 would count as a usage.
constexpr std::array<ElementKind, 66> kSysmlUsageKinds{{
    ElementKind::Part, ElementKind::Attribute, ElementKind::Enum, ElementKind::EnumLiteral,
    ElementKind::Requirement, ElementKind::Port, ElementKind::Item, ElementKind::Action,
    ElementKind::AcceptAction, ElementKind::SendAction, ElementKind::TerminateAction, ElementKind::Succession,
    ElementKind::State, ElementKind::ExhibitState, ElementKind::Metadata, ElementKind::Connection,
    ElementKind::Occurrence, ElementKind::Analysis, ElementKind::Case, ElementKind::View,
    ElementKind::Rendering, ElementKind::UseCase, ElementKind::Verification, ElementKind::Viewpoint,
    ElementKind::Interface, ElementKind::Constraint, ElementKind::AssertConstraint, ElementKind::AssumeConstraint,
    ElementKind::RequireConstraint, ElementKind::Concern, ElementKind::Calc, ElementKind::EntryActionBinding,
    ElementKind::DoActionBinding, ElementKind::ExitActionBinding, ElementKind::InitialState, ElementKind::Parameter,
    ElementKind::Subject, ElementKind::PerformAction, ElementKind::Transition, ElementKind::Satisfy,
    ElementKind::Allocate, ElementKind::Bind, ElementKind::Ref, ElementKind::Decide,
    ElementKind::Merge, ElementKind::Fork, ElementKind::Join, ElementKind::ThenContinuation,
    ElementKind::Flow, ElementKind::SuccessionFlow, ElementKind::Stakeholder, ElementKind::RequirementActor,
    ElementKind::CaseActor, ElementKind::Frame, ElementKind::VerifyRequirement, ElementKind::ObjectiveRequirement,
    ElementKind::DefaultReference, ElementKind::ExtendedUsage, ElementKind::Assign, ElementKind::While,
    ElementKind::Loop, ElementKind::If, ElementKind::ForLoop, ElementKind::ForLoopVariable,
    ElementKind::BareConnect, ElementKind::PerformParameterBinding,
}};

// The table has a slot for each value of an 8-bit index, so callers need no bounds check.
const std::array<bool, 256>& usage_kind_table() {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> t{};
    for (const ElementKind kind : kSysmlUsageKinds) t[static_cast<std::uint8_t>(kind)] = true;
    return t;
  }();
  return table;
}

// Both codes are range-checked before the conformance lookup, so a code outside the known
// metaclasses conforms to nothing.
bool metaclass_of_conforms(ElementKind kind, MetaclassKind target) {
  const MetaclassKind code = lower::metaclass_kind_of(kind);
  return code < sysml_source::kMetaclassCount && target < sysml_source::kMetaclassCount &&
         sysml_source::metaclass_conforms(code, target);
}

struct UsageMetaclasses {
  std::array<MetaclassKind, 5> referential{};
  MetaclassKind port_usage = sysml_source::kUnknownMetaclass;
  MetaclassKind port_definition = sysml_source::kUnknownMetaclass;
};

// The lookups by name run once, on the first call, and later calls reuse the stored codes.
const UsageMetaclasses& usage_metaclasses() {
  static const UsageMetaclasses codes = [] {
    UsageMetaclasses c;
    c.referential = {sysml_source::kind_from_name("AttributeUsage"), sysml_source::kind_from_name("ReferenceUsage"),
                     sysml_source::kind_from_name("PerformActionUsage"),
                     sysml_source::kind_from_name("SuccessionAsUsage"),
                     sysml_source::kind_from_name("BindingConnectorAsUsage")};
    c.port_usage = sysml_source::kind_from_name("PortUsage");
    c.port_definition = sysml_source::kind_from_name("PortDefinition");
    return c;
  }();
  return codes;
}

}  // namespace

bool is_sysml_usage_kind(ElementKind kind) noexcept { return usage_kind_table()[static_cast<std::uint8_t>(kind)]; }

// Owners of these kinds group elements without being types, so the search for an owning type stops
// at them.
bool is_namespace_owner_kind(ElementKind kind) noexcept {
  return kind == ElementKind::Namespace || kind == ElementKind::Package || kind == ElementKind::LibraryPackage ||
         kind == ElementKind::Import || kind == ElementKind::Alias;
}

// A variant belongs to the type that owns its variation, not to the variation itself. If Vehicle
// owns the variation part engine and engine owns the variant v6, the climb goes from v6 to engine
// and returns Vehicle. Without an owner, or with a namespace owner, there is no result.
std::optional<lower::ElementIdx> owning_type_through_variants(const lower::FrozenLoweredModel& model,
                                                              std::span<const std::uint8_t> variant_members,
                                                              lower::ElementIdx element) noexcept {
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  lower::ElementIdx current = element;
  // Each step climbs one owner: more steps than elements means a cycle.
  for (std::size_t steps = 0; steps <= elements.size(); ++steps) {
    if (current >= elements.size()) return std::nullopt;
    const auto owner = elements[current].owner;
    if (!owner || *owner >= elements.size() || is_namespace_owner_kind(elements[*owner].kind)) return std::nullopt;
    const bool variant = current < variant_members.size() && variant_members[current] != 0;
    if (!variant) return owner;
    // The climb passes only through a usage marked as a variation; a variant held by anything
    // else, such as a definition, has no owning type here.
    if (*owner >= details.size() || !is_sysml_usage_kind(elements[*owner].kind) || !details[*owner].is_variation) {
      return std::nullopt;
    }
    current = *owner;
  }
  return std::nullopt;
}

// The tests run from the element outwards: its own modifiers and metaclass can settle the matter
// as referential, and only then does ownership count. Kinds that are not usages are answered as
// NotApplicable.
UsageReference is_referential_usage(const lower::FrozenLoweredModel& model,
                                    std::span<const std::uint8_t> variant_members,
                                    lower::ElementIdx element) noexcept {
  const auto& elements = model.tables.elements;
  if (element >= elements.size() || element >= model.tables.details.size()) return UsageReference::NotApplicable;
  const ElementKind kind = elements[element].kind;
  if (!is_sysml_usage_kind(kind)) return UsageReference::NotApplicable;
  const lower::ElementDetail& detail = model.tables.details[element];
  const UsageMetaclasses& codes = usage_metaclasses();
  // One of these is enough: a reference, event or end marker, a direction, or a kind that is a
  // reference by nature.
  bool referential = detail.is_reference || detail.is_event || detail.is_end ||
                     detail.direction != lower::feature_direction::kNone || kind == ElementKind::Ref ||
                     kind == ElementKind::DefaultReference;
  for (const MetaclassKind code : codes.referential) referential = referential || metaclass_of_conforms(kind, code);
  if (referential) return UsageReference::Referential;

  const auto owner = owning_type_through_variants(model, variant_members, element);
  // A usage with no owning type, such as a part directly in a package, has nothing to be composed
  // into.
  if (!owner) return UsageReference::Referential;
  if (!metaclass_of_conforms(kind, codes.port_usage)) return UsageReference::Composite;
  // A port is a composite feature only of a port definition or usage.
  if (*owner >= elements.size()) return UsageReference::Referential;
  // A port owned by a port definition is composite, while a port owned by a part is referential.
  const ElementKind owner_kind = elements[*owner].kind;
  if (metaclass_of_conforms(owner_kind, codes.port_definition) || metaclass_of_conforms(owner_kind, codes.port_usage)) {
    return UsageReference::Composite;
  }
  return UsageReference::Referential;
}

// When the usage rules do not apply, the is_composite flag recorded for the element decides, and
// an element without details gives 0.
std::uint8_t is_composite_usage(const lower::FrozenLoweredModel& model, std::span<const std::uint8_t> variant_members,
                                lower::ElementIdx element) noexcept {
  switch (is_referential_usage(model, variant_members, element)) {
    case UsageReference::Composite: return 1;
    case UsageReference::Referential: return 0;
    case UsageReference::NotApplicable: break;
  }
  return element < model.tables.details.size() && model.tables.details[element].is_composite ? 1 : 0;
}

}  // namespace velmar::sysml_resolution::index
