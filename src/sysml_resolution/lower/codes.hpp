#pragma once

// The codes every lowered table carries: element kinds with their names and
// metaclasses, reference kinds, membership roles, the body codes of members
// that lowering does not represent, and the lowering error with the status
// byte and result type of every lowering operation.

#include <cstdint>
#include <string_view>
#include <utility>

#include "velmar/sysml_source/metaclass.hpp"

namespace velmar::sysml_resolution::lower {

/// The kind of a lowered element: finer than its metaclass (an `assume` and a
/// `require` constraint are both constraint usages). One line of
/// element_kinds.def each; codes 133 to 255 are not kinds and never occur in
/// a model.
enum class ElementKind : std::uint8_t {
#define VELMAR_ELEMENT_KIND(enumerator, text, metaclass_name) enumerator,
#include "lower/element_kinds.def"
#undef VELMAR_ELEMENT_KIND
};
inline constexpr std::uint8_t kElementKindCount =
#define VELMAR_ELEMENT_KIND(enumerator, text, metaclass_name) 1 +
#include "lower/element_kinds.def"
#undef VELMAR_ELEMENT_KIND
    0;
static_assert(kElementKindCount == 133);

static_assert(static_cast<std::uint8_t>(ElementKind::KermlMultiplicity) == 98);
static_assert(static_cast<std::uint8_t>(ElementKind::KermlFeature) == 100);
static_assert(static_cast<std::uint8_t>(ElementKind::KermlExpression) == 102);
static_assert(static_cast<std::uint8_t>(ElementKind::PerformParameterBinding) == 132);

/// The kind's text form ("part-def"); empty for codes 133 to 255.
[[nodiscard]] std::string_view element_kind_name(ElementKind kind) noexcept;
/// The kind's metaclass; `kUnknownMetaclass` (255) for codes 133 to 255.
[[nodiscard]] sysml_source::MetaclassKind metaclass_kind_of(ElementKind kind) noexcept;
/// Whether the byte names a kind.
[[nodiscard]] constexpr bool is_element_kind(std::uint8_t code) noexcept { return code < kElementKindCount; }

/// How a recorded reference uses the element it names (64 values, one line of
/// reference_kinds.def each).
enum class ReferenceKind : std::uint8_t {
#define VELMAR_REFERENCE_KIND(enumerator, text) enumerator,
#include "lower/reference_kinds.def"
#undef VELMAR_REFERENCE_KIND
};
/// The same code under the name the per-construct lowering uses.
using ReferenceRole = ReferenceKind;

/// Whether the kind makes its element a specialization of the target:
/// typing, specialization, subsetting, redefinition, reference and cross
/// subsetting (kinds 4, 7 and 9 to 12; asked of every reference and
/// derived row in hot loops, so a mask).
[[nodiscard]] constexpr bool is_specialization_kind(ReferenceKind kind) noexcept {
  constexpr std::uint32_t mask = (1u << 4) | (1u << 7) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12);
  const auto code = static_cast<std::uint8_t>(kind);
  return code <= 12 && ((mask >> code) & 1u) != 0;
}
inline constexpr std::uint8_t kReferenceKindCount =
#define VELMAR_REFERENCE_KIND(enumerator, text) 1 +
#include "lower/reference_kinds.def"
#undef VELMAR_REFERENCE_KIND
    0;
static_assert(kReferenceKindCount == 64);

static_assert(static_cast<std::uint8_t>(ReferenceKind::FeatureTyping) == 4);
static_assert(static_cast<std::uint8_t>(ReferenceKind::Specialization) == 7);
static_assert(static_cast<std::uint8_t>(ReferenceKind::ExpressionOperand) == 26);
static_assert(static_cast<std::uint8_t>(ReferenceKind::MemberAccessOperand) == 44);

/// The kind's text form ("featureTyping"); empty for codes 64 to 255.
[[nodiscard]] std::string_view reference_kind_name(ReferenceKind kind) noexcept;

/// The role byte of a membership: which special membership owns the member.
/// `kNone` means the role follows from the member's kind.
namespace membership_role {
inline constexpr std::uint8_t kStateSubaction = 0;
inline constexpr std::uint8_t kRequirementConstraint = 1;
inline constexpr std::uint8_t kSubject = 2;
inline constexpr std::uint8_t kStakeholder = 3;
inline constexpr std::uint8_t kActor = 4;
inline constexpr std::uint8_t kFramedConcern = 5;
inline constexpr std::uint8_t kRequirementVerification = 6;
inline constexpr std::uint8_t kObjective = 7;
inline constexpr std::uint8_t kViewRendering = 8;
inline constexpr std::uint8_t kVariant = 10;
inline constexpr std::uint8_t kParameter = 11;
inline constexpr std::uint8_t kReturnParameter = 12;
inline constexpr std::uint8_t kEndFeature = 13;
inline constexpr std::uint8_t kResultExpression = 14;
inline constexpr std::uint8_t kNone = 255;
}  // namespace membership_role

/// The membership kind byte.
namespace membership_kind {
inline constexpr std::uint8_t kOwned = 0;
inline constexpr std::uint8_t kFeature = 1;
inline constexpr std::uint8_t kImport = 2;
inline constexpr std::uint8_t kAlias = 3;
}  // namespace membership_kind

/// The direction byte of a feature.
namespace feature_direction {
inline constexpr std::uint8_t kIn = 0;
inline constexpr std::uint8_t kOut = 1;
inline constexpr std::uint8_t kInOut = 2;
inline constexpr std::uint8_t kNone = 255;
}  // namespace feature_direction

/// The dialect byte of a document.
namespace dialect_code {
inline constexpr std::uint8_t kSysML = 0;
inline constexpr std::uint8_t kKerML = 1;
}  // namespace dialect_code

/// The body in which a member that lowering does not represent was met; it
/// selects the diagnostic code under which the checks report the member.
enum class UnsupportedMemberContext : std::uint8_t {
  Package = 0,
  PartDefinition = 1,
  PartUsage = 2,
  Attribute = 3,
  RequirementDefinition = 4,
  PortDefinition = 5,
  PortUsage = 6,
  ActionDefinition = 7,
  ActionUsage = 8,
  StateDefinition = 9,
  ConnectionDefinition = 10,
  OccurrenceDefinition = 11,
  AnalysisCaseDefinition = 12,
  ConstraintDefinition = 13,
  CalcDefinition = 14,
  InterfaceDefinition = 15,
  ViewDefinition = 16,
  RenderingDefinition = 17,
  CaseDefinition = 18,
  VerificationCaseDefinition = 19,
  UseCaseDefinition = 20,
  ReferenceUsage = 21,
  RelationshipBody = 22,
  ParserConstruct = 23,
};
inline constexpr std::uint8_t kUnsupportedMemberContextCount = 24;

/// The diagnostic code text of a body code ("unsupported_package_member");
/// empty for codes 24 to 255.
[[nodiscard]] std::string_view unsupported_member_diagnostic(UnsupportedMemberContext context) noexcept;

/// The failure of every lowering operation. Success is the status byte 255.
enum class LoweringError : std::uint8_t {
  Capacity = 0,
  InvalidIdentity = 1,
  DuplicateDocumentIdentity = 2,
  InvalidParserReference = 3,
  InvalidMembership = 4,
};

/// The variant name ("InvalidIdentity"); "Unknown" for other bytes.
[[nodiscard]] std::string_view lowering_error_name(LoweringError error) noexcept;

/// The one-byte result of an operation that only records: 255 for success,
/// otherwise a `LoweringError` code.
class [[nodiscard]] Status {
 public:
  static constexpr std::uint8_t kSuccess = 255;
  constexpr Status() noexcept = default;
  constexpr Status(LoweringError error) noexcept : code_(static_cast<std::uint8_t>(error)) {}  // NOLINT
  [[nodiscard]] static constexpr Status success() noexcept { return Status(); }
  [[nodiscard]] constexpr bool ok() const noexcept { return code_ == kSuccess; }
  [[nodiscard]] constexpr LoweringError error() const noexcept { return static_cast<LoweringError>(code_); }
  [[nodiscard]] constexpr std::uint8_t code() const noexcept { return code_; }
  friend constexpr bool operator==(Status, Status) = default;

 private:
  std::uint8_t code_ = kSuccess;
};

/// The result of an operation that creates something: the value or the
/// `LoweringError`.
template <class T>
class [[nodiscard]] Lowered {
 public:
  Lowered(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Lowered(LoweringError error) : error_(error), ok_(false) {}  // NOLINT
  [[nodiscard]] bool ok() const noexcept { return ok_; }
  [[nodiscard]] T& value() & noexcept { return value_; }
  [[nodiscard]] const T& value() const& noexcept { return value_; }
  [[nodiscard]] T&& value() && noexcept { return std::move(value_); }
  [[nodiscard]] LoweringError error() const noexcept { return error_; }
  [[nodiscard]] Status status() const noexcept { return ok_ ? Status::success() : Status(error_); }

 private:
  T value_{};
  LoweringError error_ = LoweringError::Capacity;
  bool ok_ = true;
};

/// The definition and usage families of element kinds.
enum class DefinitionUsageFamily : std::uint8_t {
  Part = 0, Attribute, Enumeration, Item, Occurrence, Action, State, Port, Requirement, Concern, UseCase, Case,
  AnalysisCase, VerificationCase, View, Viewpoint, Rendering, Metadata, Connection, Interface, Flow, Allocation,
  Constraint, Calculation,
};
enum class DefinitionUsageRole : std::uint8_t { Definition = 0, Usage = 1, Unclassified = 2 };
struct KindClassification {
  DefinitionUsageFamily family = DefinitionUsageFamily::Part;
  DefinitionUsageRole role = DefinitionUsageRole::Unclassified;
  friend constexpr bool operator==(const KindClassification&, const KindClassification&) = default;
};
/// The family and side of a kind; `Unclassified` for kinds without a family
/// and for bytes that are no kind.
[[nodiscard]] KindClassification classify_element_kind(ElementKind kind) noexcept;

/// Whether elements of the kind are features (usages, control nodes, the
/// KerML feature metaclasses).
[[nodiscard]] bool is_feature_kind(ElementKind kind) noexcept;

/// Whether a reference of `reference` kind held by a perform action names
/// the action it performs: its reference subsetting (`perform a;`), or the
/// action that a state's `entry a;`, `do a;` or `exit a;` performs.
[[nodiscard]] constexpr bool performs_by_reference(ReferenceKind reference) noexcept {
  return reference == ReferenceKind::ReferenceSubsetting || reference == ReferenceKind::EntryActionBinding ||
         reference == ReferenceKind::DoActionBinding || reference == ReferenceKind::ExitActionBinding;
}

/// Whether elements of the kind, written with a membership keyword and the
/// name of an existing usage (`perform a;`, `exhibit s;`, `frame c;`,
/// `assume c;`, `require c;`, `verify r;`), go by the name of that usage
/// when they have no name of their own.
[[nodiscard]] constexpr bool named_by_reference_kind(ElementKind element) noexcept {
  switch (element) {
    case ElementKind::PerformAction:
    case ElementKind::ExhibitState:
    case ElementKind::Frame:
    case ElementKind::AssumeConstraint:
    case ElementKind::RequireConstraint:
    case ElementKind::VerifyRequirement:
      return true;
    default:
      return false;
  }
}

/// Whether a reference of `reference` kind held by an element of `element`
/// kind in the membership role `role` names that element when it has no
/// name of its own: the performed action of a perform action, the state an
/// exhibit names, the concern, constraint or requirement that a framed
/// concern, a requirement constraint or a verified requirement names (their
/// reference subsetting; the verify target), the rendering a view's
/// `render` member names, the referenced feature of a variant (`variant a;`
/// is lowered as a reference usage subsetting a).
[[nodiscard]] constexpr bool names_by_reference(ReferenceKind reference, ElementKind element,
                                                std::uint8_t role) noexcept {
  if (element == ElementKind::PerformAction && performs_by_reference(reference)) return true;
  if (reference == ReferenceKind::ReferenceSubsetting) {
    if (element == ElementKind::ExhibitState || element == ElementKind::Frame ||
        element == ElementKind::AssumeConstraint || element == ElementKind::RequireConstraint) {
      return true;
    }
    if (element == ElementKind::Rendering && role == membership_role::kViewRendering) return true;
    return role == membership_role::kVariant;
  }
  if (reference == ReferenceKind::VerifyRequirementTarget) return element == ElementKind::VerifyRequirement;
  return role == membership_role::kVariant && reference == ReferenceKind::Subsetting && element == ElementKind::Ref;
}

/// Which member kinds a lookup admits: 0 any, 1 namespaces, 2 definitions and
/// classifiers (and aliases), 3 types (and aliases).
enum class MemberKindFilter : std::uint8_t { Any = 0, Namespaces = 1, Definitions = 2, Types = 3 };
[[nodiscard]] bool element_kind_matches(MemberKindFilter filter, ElementKind kind) noexcept;

/// The kind of the element that stands for an expression node of the given
/// syntax code (0 to 25): the literal kinds for literals, null and metadata
/// access, `kerml-expression` for every other code.
[[nodiscard]] ElementKind expression_element_kind(std::uint8_t expression_code) noexcept;

}  // namespace velmar::sysml_resolution::lower
