/*
 * Answers ownership and composition questions from two lookup tables indexed by kind byte, plus
 * the element, detail and variant tables passed in. Both lookup tables are function-local statics,
 * built on first use and read-only afterwards. A usage is judged first by its own declaration and
 * kind; only if that leaves it open does control climb the owner chain, and for ports the kind of
 * the type found there decides. The composite test is a narrowing of that three-way answer to 0 or
 * 1.
 */
#include "lower/type_queries.hpp"

#include <array>

namespace velmar::sysml_resolution::index {
namespace {

using lower::ElementKind;
using sysml_source::MetaclassKind;

// The size must equal the number of entries. With a larger size the spare entries would be
// value-initialised, and the enumerator with value 0 would be marked as a usage whether or not it
// is listed. A new usage kind has to be added here, or the queries below treat it as no usage.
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

// Turns the list into a direct lookup, so a test costs one index instead of a search through 66
// entries. With 256 slots, no byte value can index outside the table, even one that names no
// enumerator.
const std::array<bool, 256>& usage_kind_table() {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> t{};
    for (const ElementKind kind : kSysmlUsageKinds) t[static_cast<std::uint8_t>(kind)] = true;
    return t;
  }();
  return table;
}

// Per kind byte, what the usage tests ask of its metaclass.
struct UsageKindFacts {
  std::array<bool, 256> referential{};  ///< an attribute, reference, perform, succession or binding usage
  std::array<bool, 256> port{};         ///< a port usage
  std::array<bool, 256> port_owner{};   ///< a port definition or port usage
};

// Resolves the metaclass names and conformance tests once, so that later queries only read flags.
// The initialiser of a local static runs once even when several threads make the first call
// together.
const UsageKindFacts& usage_kind_facts() {
  static const UsageKindFacts facts = [] {
    UsageKindFacts f;
    const auto code = [](std::string_view name) { return sysml_source::kind_from_name(name); };
    const std::array<MetaclassKind, 5> referential{code("AttributeUsage"), code("ReferenceUsage"),
                                                   code("PerformActionUsage"), code("SuccessionAsUsage"),
                                                   code("BindingConnectorAsUsage")};
    const MetaclassKind port_usage = code("PortUsage");
    const MetaclassKind port_definition = code("PortDefinition");
    // The counter is a byte, so the kind count must stay below 256 for the loop to end. Slots from
    // the count upward keep their initial false.
    for (std::uint8_t k = 0; k < lower::kElementKindCount; ++k) {
      const MetaclassKind m = lower::metaclass_kind_of(static_cast<ElementKind>(k));
      // A kind whose code lies outside the metaclass range has nothing to test conformance on, so
      // its three flags stay false.
      if (m >= sysml_source::kMetaclassCount) continue;
      for (const MetaclassKind target : referential) {
        // The flag accumulates over the five targets: conforming to one is enough, and a later
        // mismatch must not clear it.
        f.referential[k] = f.referential[k] || sysml_source::metaclass_conforms(m, target);
      }
      f.port[k] = sysml_source::metaclass_conforms(m, port_usage);
      // Reads the port flag set just above, so the order of these two lines matters. Port usages
      // count as port owners too, which lets a port nested in a port be composite.
      f.port_owner[k] = f.port[k] || sysml_source::metaclass_conforms(m, port_definition);
    }
    return f;
  }();
  return facts;
}

}  // namespace

bool is_sysml_usage_kind(ElementKind kind) noexcept { return usage_kind_table()[static_cast<std::uint8_t>(kind)]; }

bool is_namespace_owner_kind(ElementKind kind) noexcept {
  return kind == ElementKind::Namespace || kind == ElementKind::Package || kind == ElementKind::LibraryPackage ||
         kind == ElementKind::Import || kind == ElementKind::Alias;
}

// Climbs from the element until it reaches a member that is not a variant, and returns that
// member's owner. For a variant V in a variation usage U owned by a part definition P, the first
// step moves from V to U, and the second finds U unmarked and returns P. A variant directly under
// a definition gives none, since the owner it is looked through must be a usage.
std::optional<lower::ElementIdx> owning_type_through_variants(const lower::FrozenLoweredModel& model,
                                                              lower::LayeredView<std::uint8_t> variant_members,
                                                              lower::ElementIdx element) noexcept {
  const auto& elements = model.tables.elements;
  const auto& details = model.tables.details;
  lower::ElementIdx current = element;
  // Each step climbs one owner: more steps than elements means a cycle.
  for (std::size_t steps = 0; steps <= elements.size(); ++steps) {
    if (current >= elements.size()) return std::nullopt;
    // The owner is checked for presence, then range, then kind, because the kind lookup is valid
    // only for an index inside the table.
    const auto owner = elements[current].owner;
    if (!owner || *owner >= elements.size() || is_namespace_owner_kind(elements[*owner].kind)) return std::nullopt;
    // The marks may cover fewer elements than the table; an element past their end counts as an
    // ordinary member.
    const bool variant = current < variant_members.size() && variant_members[current] != 0;
    if (!variant) return owner;
    if (*owner >= details.size() || !is_sysml_usage_kind(elements[*owner].kind) || !details[*owner].is_variation) {
      return std::nullopt;
    }
    current = *owner;
  }
  return std::nullopt;
}

// Looks only at the element itself, never at its owner, so a false answer does not yet mean
// composite. The usage test comes before the flags: a direction or `end` marker on a non-usage
// must not make it referential.
bool declared_referential_usage(const lower::FrozenLoweredModel& model, lower::ElementIdx element) noexcept {
  const auto& elements = model.tables.elements;
  if (element >= elements.size() || element >= model.tables.details.size()) return false;
  const ElementKind kind = elements[element].kind;
  if (!is_sysml_usage_kind(kind)) return false;
  const lower::ElementDetail& detail = model.tables.details[element];
  // The two reference kinds are named directly, so they are referential whatever the metaclass
  // table holds for them.
  return detail.is_reference || detail.is_event || detail.is_end || detail.direction != lower::feature_direction::kNone ||
         kind == ElementKind::Ref || kind == ElementKind::DefaultReference ||
         usage_kind_facts().referential[static_cast<std::uint8_t>(kind)];
}

bool referential_or_port_kind(ElementKind kind) noexcept {
  const UsageKindFacts& facts = usage_kind_facts();
  const auto code = static_cast<std::uint8_t>(kind);
  return facts.referential[code] || facts.port[code];
}

// The checks run from cheapest to most dependent: table bounds, usage kind, own declaration, then
// owner. An attribute is settled before its owner is looked at, so it stays referential even
// inside a part definition.
UsageReference is_referential_usage(const lower::FrozenLoweredModel& model,
                                    lower::LayeredView<std::uint8_t> variant_members,
                                    lower::ElementIdx element) noexcept {
  const auto& elements = model.tables.elements;
  if (element >= elements.size() || element >= model.tables.details.size()) return UsageReference::NotApplicable;
  const ElementKind kind = elements[element].kind;
  if (!is_sysml_usage_kind(kind)) return UsageReference::NotApplicable;
  if (declared_referential_usage(model, element)) return UsageReference::Referential;
  const UsageKindFacts& facts = usage_kind_facts();
  const auto code = static_cast<std::uint8_t>(kind);

  const auto owner = owning_type_through_variants(model, variant_members, element);
  // A usage directly in a package, or one whose owner chain breaks off or loops, has no type to be
  // a part of and counts as referential.
  if (!owner) return UsageReference::Referential;
  if (!facts.port[code]) return UsageReference::Composite;
  // A port is a composite feature only of a port definition or usage.
  if (*owner >= elements.size()) return UsageReference::Referential;
  // The owner's kind decides: a port in a part definition is referential, while the same port in a
  // port definition is composite.
  return facts.port_owner[static_cast<std::uint8_t>(elements[*owner].kind)] ? UsageReference::Composite
                                                                             : UsageReference::Referential;
}

std::uint8_t is_composite_usage(const lower::FrozenLoweredModel& model,
                                lower::LayeredView<std::uint8_t> variant_members,
                                lower::ElementIdx element) noexcept {
  // For a usage the computed answer wins and its declared modifier is not consulted; only the
  // not-applicable case falls through to the flag below.
  switch (is_referential_usage(model, variant_members, element)) {
    case UsageReference::Composite: return 1;
    case UsageReference::Referential: return 0;
    case UsageReference::NotApplicable: break;
  }
  // Not-applicable also covers indexes outside the tables, so the bound is tested again before the
  // detail is read.
  return element < model.tables.details.size() && model.tables.details[element].is_composite ? 1 : 0;
}

}  // namespace velmar::sysml_resolution::index
