#pragma once

// The lowered model: flat, index-addressed tables that every later stage
// reads. One `LoweredModel` is filled per document while it is lowered and
// frozen into a `LoweredDocument` (kept by the lowering store); the frozen
// documents of a build are joined into one `LoweredModel`, which
// `lower_finish` freezes into the `FrozenLoweredModel` of the analysis
// stage. All three share the row types below and the `LoweredTables`.
//
// Indexes are 32-bit: an `ElementIdx` is a row of `elements` (and of the
// parallel `details`), a `ReferenceIdx` a row of `references`, a
// `DocumentIdx` a row of the document table. Inside a `LoweredDocument`
// every index is local to the document and document fields hold 0; joining
// shifts element and reference indexes by the counts already present and
// sets the document. Spans are the parser's, unchanged (byte offset,
// 1-based line and byte column, byte length); the high-volume tables hold
// them as 32-bit values (`RowSpan`).
//
// Rows are only appended. An optional index that is absent is stored as
// absent and never translated.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "velmar/sysml_parser/ast/expressions.hpp"
#include "velmar/sysml_parser/diagnostics.hpp"
#include "velmar/sysml_parser/span.hpp"
#include "lower/codes.hpp"
#include "lower/intern.hpp"
#include "lower/layered_rows.hpp"
#include "velmar/sysml_resolution/core/ids.hpp"
#include "lower/row_span.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::sysml_resolution::lower {

using sysml_parser::Span;
using ReferenceIdx = std::uint32_t;
using ContentDigest = std::array<std::uint8_t, 32>;
using SharedParsedSource = std::shared_ptr<const syntax::ParsedSource>;
/// An expression subtree copied out of a syntax tree; immutable, so tables
/// and joined models share it.
using SharedExpression = std::shared_ptr<const sysml_parser::ExpressionNode>;

/// An owned, copyable box: value semantics for a record kept out of line.
template <class T>
class ValueBox {
 public:
  ValueBox() = default;
  explicit ValueBox(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  ValueBox(const ValueBox& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  ValueBox(ValueBox&&) noexcept = default;
  ValueBox& operator=(const ValueBox& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  ValueBox& operator=(ValueBox&&) noexcept = default;
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  [[nodiscard]] bool has_value() const noexcept { return ptr_ != nullptr; }
  void reset() noexcept { ptr_.reset(); }
  /// Holds a copy of `value` (boxed anew).
  ValueBox& operator=(T value) {
    ptr_ = std::make_unique<T>(std::move(value));
    return *this;
  }
  [[nodiscard]] const T* get() const noexcept { return ptr_.get(); }
  [[nodiscard]] T* get() noexcept { return ptr_.get(); }
  const T& operator*() const noexcept { return *ptr_; }
  T& operator*() noexcept { return *ptr_; }
  const T* operator->() const noexcept { return ptr_.get(); }
  T* operator->() noexcept { return ptr_.get(); }
  friend bool operator==(const ValueBox& a, const ValueBox& b) {
    return a.ptr_ == b.ptr_ || (a.ptr_ && b.ptr_ && *a.ptr_ == *b.ptr_);
  }

 private:
  std::unique_ptr<T> ptr_;
};

/// A vector kept out of line for a field that few rows fill: a pointer in
/// the row, the elements only where there are any. Reads as a
/// `std::vector` that is empty when none is held; equal as the elements it
/// reads.
template <class T>
class BoxedVector {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  BoxedVector() = default;
  BoxedVector(std::vector<T> values) { *this = std::move(values); }  // NOLINT(google-explicit-constructor)
  /// Holds `values`; an empty vector holds no box.
  BoxedVector& operator=(std::vector<T> values) {
    box_ = values.empty() ? ValueBox<std::vector<T>>() : ValueBox<std::vector<T>>(std::move(values));
    return *this;
  }

  [[nodiscard]] const std::vector<T>& read() const noexcept { return box_ ? *box_ : none(); }
  operator const std::vector<T>&() const noexcept { return read(); }  // NOLINT(google-explicit-constructor)
  /// The elements to change, boxed on first use.
  std::vector<T>& edit() {
    if (!box_) box_ = ValueBox<std::vector<T>>(std::vector<T>{});
    return *box_;
  }

  [[nodiscard]] std::size_t size() const noexcept { return read().size(); }
  [[nodiscard]] bool empty() const noexcept { return read().empty(); }
  [[nodiscard]] const T* data() const noexcept { return read().data(); }
  [[nodiscard]] const_iterator begin() const noexcept { return read().begin(); }
  [[nodiscard]] const_iterator end() const noexcept { return read().end(); }
  const T& operator[](std::size_t i) const noexcept { return read()[i]; }
  void push_back(const T& value) { edit().push_back(value); }
  void assign(std::size_t count, const T& value) { *this = std::vector<T>(count, value); }
  void clear() noexcept { box_ = ValueBox<std::vector<T>>(); }

  friend bool operator==(const BoxedVector& a, const BoxedVector& b) { return a.read() == b.read(); }
  friend bool operator==(const BoxedVector& a, const std::vector<T>& b) { return a.read() == b; }

 private:
  static const std::vector<T>& none() noexcept {
    static const std::vector<T> empty;
    return empty;
  }
  ValueBox<std::vector<T>> box_;
};

/// An optional 32-bit index, count or index pair kept in the width of the
/// value itself: the value with every bit set stands for absent. Tables are
/// capped at 2^32 rows, so no index or count that lowering stores reaches
/// that value; holding it fails loudly (`std::length_error`) instead of
/// reading back as absent. Reads and writes as `std::optional<T>` does.
template <class T>
class CompactOptional {
 public:
  using value_type = T;
  constexpr CompactOptional() noexcept = default;
  constexpr CompactOptional(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
  constexpr CompactOptional(const T& value) : value_(held(value)) {}  // NOLINT(google-explicit-constructor)
  constexpr CompactOptional(const std::optional<T>& value)  // NOLINT(google-explicit-constructor)
      : value_(value ? held(*value) : none()) {}
  constexpr operator std::optional<T>() const {  // NOLINT(google-explicit-constructor)
    return has_value() ? std::optional<T>(value_) : std::nullopt;
  }

  [[nodiscard]] constexpr bool has_value() const noexcept { return !(value_ == none()); }
  constexpr explicit operator bool() const noexcept { return has_value(); }
  constexpr const T& operator*() const noexcept { return value_; }
  constexpr const T* operator->() const noexcept { return &value_; }
  [[nodiscard]] constexpr const T& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return value_;
  }
  [[nodiscard]] constexpr T value_or(const T& other) const { return has_value() ? value_ : other; }
  constexpr void reset() noexcept { value_ = none(); }
  constexpr const T& emplace(const T& value) { return value_ = held(value); }

  friend constexpr bool operator==(const CompactOptional&, const CompactOptional&) = default;
  friend constexpr bool operator==(const CompactOptional& a, std::nullopt_t) noexcept { return !a.has_value(); }
  friend constexpr bool operator==(const CompactOptional& a, const T& b) { return a.has_value() && a.value_ == b; }
  friend constexpr bool operator==(const CompactOptional& a, const std::optional<T>& b) {
    return a.has_value() ? b.has_value() && a.value_ == *b : !b.has_value();
  }

 private:
  static constexpr T none() noexcept {
    if constexpr (std::is_same_v<T, std::pair<std::uint32_t, std::uint32_t>>) {
      return {UINT32_MAX, UINT32_MAX};
    } else {
      static_assert(std::is_same_v<T, std::uint32_t>, "a compact optional holds a 32-bit value or a pair of them");
      return UINT32_MAX;
    }
  }
  static constexpr const T& held(const T& value) {
    if (value == none()) throw std::length_error("a compact optional cannot hold its absent value");
    return value;
  }
  T value_ = none();
};

// ---------------------------------------------------------------------------
// Multiplicities

/// Class of one multiplicity bound.
enum class BoundClass : std::uint8_t { Infinity = 0, Integer = 1, OtherLiteral = 2, Expression = 3 };

/// How the references of a bound are used: 0 constant, 1 one feature
/// reference, 2 arithmetic over integer literals and feature references, 3
/// anything else; 255 marks an absent upper bound detail.
namespace reference_shape {
inline constexpr std::uint8_t kConstant = 0;
inline constexpr std::uint8_t kSingleReference = 1;
inline constexpr std::uint8_t kArithmetic = 2;
inline constexpr std::uint8_t kOther = 3;
inline constexpr std::uint8_t kAbsent = 255;
}  // namespace reference_shape

/// One bound as written: its span, the qualified-name records of the
/// feature references it uses (in the order found), the kind its element
/// takes and its reference shape.
struct BoundDetail {
  Span span;
  std::vector<std::uint32_t> references;
  ElementKind kind = ElementKind::KermlExpression;
  std::uint8_t shape = reference_shape::kOther;
  friend bool operator==(const BoundDetail&, const BoundDetail&) = default;
};

/// A lowered multiplicity range. A single bound ([5], [*]) gives both
/// classes and values and only the lower detail.
struct LoweredMultiplicityRange {
  BoundClass upper_class = BoundClass::Expression;
  std::int64_t upper_value = 0;
  BoundClass lower_class = BoundClass::Expression;
  std::int64_t lower_value = 0;
  std::optional<BoundDetail> upper_detail;
  BoundDetail lower_detail;
  Span span;
  friend bool operator==(const LoweredMultiplicityRange&, const LoweredMultiplicityRange&) = default;
};

/// The two end multiplicities of a two-ended construct.
struct MultiplicityPair {
  std::optional<LoweredMultiplicityRange> first;
  std::optional<LoweredMultiplicityRange> second;
  friend bool operator==(const MultiplicityPair&, const MultiplicityPair&) = default;
};

// ---------------------------------------------------------------------------
// Elements

/// How an element is named: not at all, by an interned text, or by a
/// synthetic name token (no text; numbered apart from the unnamed).
enum class NameState : std::uint8_t { Absent = 0, Interned = 1, Synthetic = 2 };

/// A name value as lowering hands it to element creation.
struct NameValue {
  NameState state = NameState::Absent;
  TextId id = 0;
  [[nodiscard]] static constexpr NameValue absent() noexcept { return {}; }
  [[nodiscard]] static constexpr NameValue interned(TextId text) noexcept { return {NameState::Interned, text}; }
  [[nodiscard]] static constexpr NameValue synthetic() noexcept { return {NameState::Synthetic, 0}; }
  friend constexpr bool operator==(const NameValue&, const NameValue&) = default;
};

/// One element row (the element entry).
struct ElementRow {
  RowSpan span;
  CompactOptional<ElementIdx> owner;
  /// Present exactly for elements created without an interned name.
  CompactOptional<std::uint32_t> anonymous_ordinal;
  TextId name = 0;  ///< meaningful in state `Interned`, else 0
  DocumentIdx document = 0;
  NameState name_state = NameState::Absent;
  ElementKind kind = ElementKind::Namespace;
  friend bool operator==(const ElementRow&, const ElementRow&) = default;
};

/// The guard or else marker of a succession or transition.
enum class LabelTag : std::uint8_t { None = 0, Else = 1, Guard = 2 };

/// Where a `then` succession starts.
struct ThenSource {
  std::uint32_t state = 2;  ///< 0 an element, 1 a barrier, 2 none
  ElementIdx element = 0;   ///< meaningful in states 0 and 1
  friend constexpr bool operator==(const ThenSource&, const ThenSource&) = default;
};

/// The texts few elements carry: a guard's normalised text, a trigger's and
/// a constraint's first result expression's.
struct DetailTexts {
  std::string label_text;  ///< the normalised guard text for `Guard`
  std::optional<std::string> trigger_text;
  std::optional<std::string> expression_text;
  friend bool operator==(const DetailTexts&, const DetailTexts&) = default;
};

/// A record kept out of line and made only when first filled: a pointer
/// where it is not needed. Reads as a default record when none is held, and
/// two boxes are equal as the records they read (no box equals a default
/// record).
template <class T>
class DefaultBox {
 public:
  [[nodiscard]] const T& read() const noexcept { return box_ ? *box_ : none(); }
  /// Whether the record was ever filled (a box is held).
  [[nodiscard]] bool boxed() const noexcept { return static_cast<bool>(box_); }
  /// The record to fill, boxed on first use.
  T& edit() {
    if (!box_) box_ = ValueBox<T>(T{});
    return *box_;
  }
  friend bool operator==(const DefaultBox& a, const DefaultBox& b) { return a.read() == b.read(); }

 private:
  static const T& none() noexcept {
    static const T empty;
    return empty;
  }
  ValueBox<T> box_;
};

/// A detail's texts, boxed: the texts only where an element has one.
using DetailTextBox = DefaultBox<DetailTexts>;

/// The per-element values that only a few kinds of element carry (ends,
/// successions, transitions, accept and send actions, guards): one boxed
/// record per element that has any of them, none for the others.
struct RareDetail {
  DetailTextBox texts;
  ValueBox<MultiplicityPair> end_multiplicities;
  /// A name lowering makes up, such as "~" and a port definition's name for
  /// its conjugated port definition (the implied or derived name).
  CompactOptional<TextId> implied_name;

  // Succession and action structure.
  CompactOptional<std::uint32_t> action_clause;  ///< 2 single action of a then/loop body, 3 else/until
  CompactOptional<ElementIdx> default_source;
  ThenSource then_source;

  // Connections and ends.
  /// The connection ordinal (end position) of an end; flow ends carry it.
  CompactOptional<std::uint32_t> end_ordinal;
  /// Counts owned elements created with an end ordinal or the end flag.
  CompactOptional<std::uint32_t> end_count;
  CompactOptional<std::pair<ElementIdx, ElementIdx>> cross_feature;
  /// The first owned member of an end feature (both fields name it).
  CompactOptional<std::pair<ElementIdx, ElementIdx>> first_member;
  CompactOptional<ReferenceIdx> rendered_reference;
  CompactOptional<std::uint32_t> property;

  std::uint8_t barrier = 0;
  LabelTag label_tag = LabelTag::None;
  std::uint8_t end_membership = 0;

  // Implicit-element marks of transitions and accept actions.
  std::uint8_t transition_parameter = 0;
  std::uint8_t transition_link = 0;
  std::uint8_t transition_payload = 0;
  std::uint8_t accept_payload = 0;
  std::uint8_t transition_succession = 0;
  std::uint8_t guard_expression = 0;
  /// Set on the accept action that a transition's trigger makes (its
  /// membership role is that of a transition's trigger action).
  std::uint8_t transition_trigger = 0;

  // Accept and send parts of an action: the accept part written (0, else
  // 2); its form (0 a payload declaration, 1 a payload expression or a
  // trigger, 2 none); `via` written (1 or 0, also after a trigger; 2
  // without an accept part); the send part's `via` and `to` written (1 or 0,
  // 2 without a send part).
  std::uint8_t accept_part = 2;
  std::uint8_t accept_form = 2;
  std::uint8_t accept_via = 2;
  std::uint8_t send_via = 2;
  std::uint8_t send_to = 2;

  friend bool operator==(const RareDetail&, const RareDetail&) = default;
};

/// The per-element values that construct lowering fills, one per element
/// beside its row (the element payload). A default detail is the starting
/// point of every construct. Element, reference and text fields are
/// translated when documents are joined. The values most elements carry are
/// held inline; the rest are read through `rare()` and written through
/// `edit_rare()`, which boxes them on first use.
struct ElementDetail {
  /// The values few elements carry; a default record when none is boxed.
  DefaultBox<RareDetail> rare_box;
  [[nodiscard]] const RareDetail& rare() const noexcept { return rare_box.read(); }
  RareDetail& edit_rare() { return rare_box.edit(); }
  /// Sets one rare value; a value the record reads already (a default one
  /// on a detail without a box) boxes nothing.
  template <class Field, class Value>
  void set_rare(Field RareDetail::*field, const Value& value) {
    if (!(rare().*field == Field(value))) edit_rare().*field = value;
  }
  /// Sets the end multiplicities; none boxes nothing.
  void set_end_multiplicities(ValueBox<MultiplicityPair> pair) {
    if (pair || rare_box.boxed()) edit_rare().end_multiplicities = std::move(pair);
  }

  // Texts (the label's tag is kept with the rare values).
  [[nodiscard]] std::string_view label_text() const noexcept { return rare().texts.read().label_text; }
  [[nodiscard]] const std::optional<std::string>& trigger_text() const noexcept {
    return rare().texts.read().trigger_text;
  }
  [[nodiscard]] const std::optional<std::string>& expression_text() const noexcept {
    return rare().texts.read().expression_text;
  }

  // Multiplicity.
  ValueBox<LoweredMultiplicityRange> multiplicity;

  CompactOptional<TextId> short_name;
  /// The feature that holds an expression element's value (the companion).
  CompactOptional<ElementIdx> result_feature;
  CompactOptional<std::uint32_t> feature_position;  ///< 1-based among the owner's feature members
  CompactOptional<std::uint32_t> argument_position;

  /// Set on the bound elements of a multiplicity range: the bound's
  /// reference shape (`reference_shape`).
  std::optional<std::uint8_t> bound_marker;

  // Usage prefix and modifier flags.
  bool is_abstract : 1 = false;
  bool is_variation : 1 = false;
  /// Also asks `create_named_element` for an implicit multiplicity of a
  /// definition (the implicit-multiplicity flag).
  bool is_individual : 1 = false;
  bool is_derived : 1 = false;
  bool is_end : 1 = false;
  bool is_reference : 1 = false;
  bool is_constant : 1 = false;
  bool is_event : 1 = false;
  bool is_standard : 1 = false;
  bool is_all : 1 = false;
  bool is_sufficient : 1 = false;
  bool is_composite : 1 = false;
  bool is_portion : 1 = false;
  bool is_variable : 1 = false;
  bool is_member : 1 = false;
  bool is_parallel : 1 = false;
  bool is_ordered : 1 = false;
  bool is_nonunique : 1 = false;
  bool is_included : 1 = false;
  bool open_body : 1 = false;
  /// A comment, documentation or textual representation written in the
  /// relationship body of the element it annotates (its owner).
  bool annotates_owner : 1 = false;
  bool is_named_argument : 1 = false;
  // The three-valued marks take two bits each, beside the flags: with them
  // the detail of every element is 40 bytes instead of 48.
  std::uint8_t portion_kind : 2 = 2;  ///< 0 snapshot, 1 timeslice, 2 none
  std::uint8_t negation : 2 = 2;      ///< 0 false, 1 true, 2 none
  std::uint8_t else_flag : 2 = 2;     ///< of an `if` action: 1 with an else part, 0 without, 2 none

  // Features, arguments and triggers.
  std::uint8_t argument_marker : 2 = 2;     ///< 1 an invocation or constructor argument, 2 not checked
  std::uint8_t constructor_marker : 2 = 0;  ///< 1 in a constructor (`new`) expression and its arguments
  std::uint8_t direction = feature_direction::kNone;  ///< 0 in, 1 out, 2 inout, 255 none
  std::uint8_t trigger_kind = 255;

  friend bool operator==(const ElementDetail&, const ElementDetail&) = default;
};

// ---------------------------------------------------------------------------
// Memberships and references

struct MembershipEntry {
  RowSpan span;
  ElementIdx member = 0;
  std::uint8_t role = membership_role::kNone;
  std::uint8_t role_detail = 0;  ///< meaningful only with a role
  std::uint8_t kind = membership_kind::kOwned;
  std::uint8_t visibility = 0;  ///< 0 none written, else the visibility plus one
  friend constexpr bool operator==(const MembershipEntry&, const MembershipEntry&) = default;
};

/// The form code and flag of an import's references (absent elsewhere).
struct ImportDescriptor {
  std::uint8_t form = 0;
  std::uint8_t flag = 0;
  friend constexpr bool operator==(const ImportDescriptor&, const ImportDescriptor&) = default;
};

/// One step of a reference's target list: an element (an operand result
/// feature) or a reference (a type check), with a further value.
enum class StepKind : std::uint32_t { Element = 1, Reference = 2 };
struct ReferenceStep {
  StepKind kind = StepKind::Element;
  std::uint32_t id = 0;
  std::uint32_t value = 0;  ///< for a reference step: the segments before it
  friend constexpr bool operator==(const ReferenceStep&, const ReferenceStep&) = default;
};

/// The caller bytes of a reference request: defaults 0, 255, 255.
using CallerBytes = std::array<std::uint8_t, 3>;
inline constexpr CallerBytes kDefaultCallerBytes{0, 255, 255};

/// The record index of a reference recorded from a single name token that
/// the parser kept without a qualified-name record.
inline constexpr std::uint32_t kNoParserRecord = UINT32_MAX;

struct ReferenceRow {
  /// The target list; few references have one.
  BoxedVector<ReferenceStep> steps;
  /// Positions of the segments written after a "." (feature-chain steps);
  /// present only when there is one.
  ValueBox<std::vector<std::uint32_t>> segment_marks;
  RowSpan span;
  /// The written text under the span, for `expressionOperand` and
  /// `memberAccessOperand` references only.
  CompactOptional<TextId> operand_text;
  DocumentIdx document = 0;
  std::uint32_t qualified_reference = 0;  ///< the parser's record index, or `kNoParserRecord`
  ElementIdx element = 0;
  PathId path = 0;
  std::uint32_t sequence = 0;  ///< earlier references of the same element and kind
  /// The request's bytes. Read as the eight modifier bytes and bytes A, B
  /// and C of the per-construct lowering: modifier bytes 1-2 are the clause
  /// bytes, 3-6 the import detail bytes, 7-8 the first two caller bytes; byte
  /// C is the third caller byte (the operand kind of an operand reference);
  /// bytes A and B are the import descriptor, absent outside imports.
  std::optional<ImportDescriptor> import_descriptor;
  std::array<std::uint8_t, 2> clause_bytes{0, 0};
  std::array<std::uint8_t, 4> import_detail{0, 0, 0, 0};
  CallerBytes caller_bytes = kDefaultCallerBytes;
  ReferenceKind kind = ReferenceKind::ExplicitRelationshipEndpoint;
  friend bool operator==(const ReferenceRow&, const ReferenceRow&) = default;
};

/// What a caller hands to `record_reference`.
struct ReferenceRequest {
  Span span;
  ElementIdx element = 0;
  DocumentIdx document = 0;
  std::uint32_t qualified_reference = 0;
  ReferenceKind kind = ReferenceKind::ExplicitRelationshipEndpoint;
  std::optional<ImportDescriptor> import_descriptor;
  std::array<std::uint8_t, 2> clause_bytes{0, 0};
  std::array<std::uint8_t, 4> import_detail{0, 0, 0, 0};
  CallerBytes caller_bytes = kDefaultCallerBytes;
};

// ---------------------------------------------------------------------------
// Side tables

/// Two references of one KerML relationship declaration.
struct ReferencePair {
  Span span;
  ReferenceIdx first = 0;
  ReferenceIdx second = 0;
  std::uint8_t flag = 0;  ///< the relationship's role
  friend constexpr bool operator==(const ReferencePair&, const ReferencePair&) = default;
};

enum class AnnotationKind : std::uint8_t { Documentation = 0, Comment = 1, TextualRepresentation = 2 };

struct TextualAnnotation {
  std::optional<TextId> locale;
  std::optional<TextId> language;
  Span span;
  ElementIdx element = 0;
  TextId body = 0;
  AnnotationKind kind = AnnotationKind::Documentation;
  friend constexpr bool operator==(const TextualAnnotation&, const TextualAnnotation&) = default;
};

struct FeatureValueRow {
  RowSpan span;  ///< the value clause
  ElementIdx feature = 0;
  ElementIdx expression = 0;
  ElementIdx result = 0;
  bool is_default = false;
  bool is_initial = false;
  bool has_operator = false;
  bool is_body = false;  ///< the value is a braced body
  friend constexpr bool operator==(const FeatureValueRow&, const FeatureValueRow&) = default;
};

/// An expression whose operands lowering made into elements.
struct OperandList {
  ElementIdx expression = 0;
  ElementIdx result = 0;
  bool list = false;  ///< set for the list forms, clear for a callee with arguments
  friend constexpr bool operator==(const OperandList&, const OperandList&) = default;
};

struct OperandEntry {
  ElementIdx expression = 0;
  ElementIdx operand = 0;
  ElementIdx operand_result = 0;
  std::uint32_t position = 0;
  friend constexpr bool operator==(const OperandEntry&, const OperandEntry&) = default;
};

/// {expression, result feature}: body expressions and name expressions.
struct ExpressionPair {
  ElementIdx expression = 0;
  ElementIdx result = 0;
  friend constexpr bool operator==(const ExpressionPair&, const ExpressionPair&) = default;
};

struct ChainFeatures {
  ElementIdx expression = 0;
  ElementIdx result = 0;
  ElementIdx first = 0;
  ElementIdx second = 0;
  ElementIdx third = 0;
  friend constexpr bool operator==(const ChainFeatures&, const ChainFeatures&) = default;
};

struct AnnotationLink {
  ElementIdx annotating = 0;
  ElementIdx annotated = 0;
  std::uint8_t flag = 0;  ///< 0 a metadata prefix, 2 a metadata member
  friend constexpr bool operator==(const AnnotationLink&, const AnnotationLink&) = default;
};

/// A member or expression form that lowering does not represent.
struct SkippedMember {
  Span span;
  DocumentIdx document = 0;
  UnsupportedMemberContext reason = UnsupportedMemberContext::Package;
  friend constexpr bool operator==(const SkippedMember&, const SkippedMember&) = default;
};

/// A member the parser produced by error recovery.
struct RecoveredMemberSpan {
  Span span;
  DocumentIdx document = 0;
  friend constexpr bool operator==(const RecoveredMemberSpan&, const RecoveredMemberSpan&) = default;
};

/// An expression kept for the later stages (evaluation, folding).
struct LoweredExpression {
  SharedExpression expression;
  DocumentIdx document = 0;
  std::uint32_t first_operand = 0;  ///< ordinal of its first `expressionOperand` reference
  std::uint8_t value = 0;           ///< 1 for value results, 0 for constraint results and filters
  std::uint8_t invocation = 0;      ///< set for an invocation whose operands became elements
  ElementIdx element = 0;
  /// Trees compare by content, not by identity.
  friend bool operator==(const LoweredExpression& a, const LoweredExpression& b);
};

struct QuantityUnit {
  std::uint32_t single_name = 0;
  std::uint32_t unit_reference_ordinal = 0;
  Span span;
  ElementIdx element = 0;
  DocumentIdx document = 0;
  std::uint32_t quantity_ordinal = 0;
  TextId unit_text = 0;
  friend constexpr bool operator==(const QuantityUnit&, const QuantityUnit&) = default;
};

/// The boolean shape of a filter condition, held flat: nodes in post-order,
/// the root last, children by position (no recursion to copy or free).
enum class FormulaTag : std::uint8_t { Const = 0, Atom = 1, Not = 2, And = 3, Or = 4, Other = 5 };
struct FormulaNode {
  FormulaTag tag = FormulaTag::Other;
  std::uint32_t value = 0;  ///< Const: the flag; Atom: the metadata test's ordinal
  std::uint32_t left = 0;   ///< Not, And, Or: the (left) operand
  std::uint32_t right = 0;  ///< And, Or: the right operand
  friend constexpr bool operator==(const FormulaNode&, const FormulaNode&) = default;
};
struct BooleanFormula {
  std::vector<FormulaNode> nodes;
  [[nodiscard]] const FormulaNode* root() const noexcept { return nodes.empty() ? nullptr : &nodes.back(); }
  friend bool operator==(const BooleanFormula&, const BooleanFormula&) = default;
};

struct FilterCondition {
  Span span;
  BooleanFormula formula;
  LoweredExpression expression;
  ElementIdx owner = 0;
  DocumentIdx document = 0;
  std::uint8_t form = 0;  ///< 2 a package filter, 0 views, 1 renderings
  friend bool operator==(const FilterCondition&, const FilterCondition&) = default;
};

/// The callee of an invocation expression.
struct InvocationRow {
  RowSpan span;
  ElementIdx expression = 0;
  DocumentIdx document = 0;
  ReferenceIdx callee = 0;
  std::uint32_t argument_count = 0;
  friend constexpr bool operator==(const InvocationRow&, const InvocationRow&) = default;
};

/// An element whose expression the checks look at, with whether the element
/// is an expression written exactly at the expression's span.
struct ExpressionCheck {
  ElementIdx element = 0;
  bool span_match = false;
  friend constexpr bool operator==(const ExpressionCheck&, const ExpressionCheck&) = default;
};

/// The argument of a trigger: form 0 literal, 1 name reference (value is a
/// reference index), 2 other expression.
namespace trigger_form {
inline constexpr std::uint8_t kLiteral = 0;
inline constexpr std::uint8_t kReference = 1;
inline constexpr std::uint8_t kOther = 2;
}  // namespace trigger_form
struct TriggerRow {
  std::uint8_t form = trigger_form::kLiteral;
  std::uint8_t literal_kind = 0;  ///< 0 Boolean, 1 integer, 2 rational, 3 string, 4 null
  std::array<std::uint8_t, 2> reserved{0, 0};
  std::uint32_t value = 0;
  ElementIdx expression = 0;
  friend constexpr bool operator==(const TriggerRow&, const TriggerRow&) = default;
};

struct AssignmentRow {
  std::optional<ReferenceIdx> target;
  ElementIdx assign = 0;
  ElementIdx parameter = 0;
  ElementIdx feature = 0;
  ElementIdx ref = 0;
  friend constexpr bool operator==(const AssignmentRow&, const AssignmentRow&) = default;
};

/// An end or owned end element of an owner (the end list): kind 0 an owned
/// end element (first), 1 an end given by a reference (first), 2 both
/// (first the element, second the reference).
namespace end_kind {
inline constexpr std::uint32_t kElement = 0;
inline constexpr std::uint32_t kReference = 1;
inline constexpr std::uint32_t kElementAndReference = 2;
}  // namespace end_kind
struct OwnershipLink {
  std::uint32_t kind = end_kind::kElement;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  ElementIdx owner = 0;
  friend constexpr bool operator==(const OwnershipLink&, const OwnershipLink&) = default;
};
using EndRecord = OwnershipLink;

/// The 23 joined tables, shared by the model under construction, a frozen
/// document and a frozen build. Every table of a build joined onto a
/// finished library reads the library's rows in place (`LayeredRows`); a
/// finished build's tables are their own base, which later builds share.
struct LoweredTables {
  LayeredRows<ElementRow> elements;
  LayeredRows<ElementDetail> details;
  LayeredRows<MembershipEntry> memberships;
  LayeredRows<ReferenceRow> references;
  LayeredRows<ReferencePair> reference_pairs;
  LayeredRows<TextualAnnotation> textual_annotations;
  LayeredRows<FeatureValueRow> feature_values;
  LayeredRows<OperandList> operand_lists;
  LayeredRows<OperandEntry> operand_entries;
  LayeredRows<ExpressionPair> body_expressions;
  LayeredRows<ChainFeatures> chain_features;
  LayeredRows<ExpressionPair> name_expressions;
  LayeredRows<AnnotationLink> annotation_links;
  LayeredRows<SkippedMember> skipped_members;
  LayeredRows<RecoveredMemberSpan> recovered_member_spans;
  LayeredRows<LoweredExpression> retained_expressions;
  LayeredRows<QuantityUnit> quantity_units;
  LayeredRows<FilterCondition> filter_conditions;
  LayeredRows<InvocationRow> invocations;
  LayeredRows<TriggerRow> triggers;
  LayeredRows<ExpressionCheck> expression_checks;
  LayeredRows<AssignmentRow> assignments;
  LayeredRows<OwnershipLink> ownership_links;

  friend bool operator==(const LoweredTables&, const LoweredTables&) = default;
};

/// Calls `f(name, member)` with the name and member pointer of each of the
/// 23 tables of `LoweredTables`, in declaration order: what joins, reserves
/// or freezes every table walks this list, so a new table is added here once.
template <class F>
void for_each_lowered_table(F&& f) {
  f("elements", &LoweredTables::elements);
  f("details", &LoweredTables::details);
  f("memberships", &LoweredTables::memberships);
  f("references", &LoweredTables::references);
  f("reference_pairs", &LoweredTables::reference_pairs);
  f("textual_annotations", &LoweredTables::textual_annotations);
  f("feature_values", &LoweredTables::feature_values);
  f("operand_lists", &LoweredTables::operand_lists);
  f("operand_entries", &LoweredTables::operand_entries);
  f("body_expressions", &LoweredTables::body_expressions);
  f("chain_features", &LoweredTables::chain_features);
  f("name_expressions", &LoweredTables::name_expressions);
  f("annotation_links", &LoweredTables::annotation_links);
  f("skipped_members", &LoweredTables::skipped_members);
  f("recovered_member_spans", &LoweredTables::recovered_member_spans);
  f("retained_expressions", &LoweredTables::retained_expressions);
  f("quantity_units", &LoweredTables::quantity_units);
  f("filter_conditions", &LoweredTables::filter_conditions);
  f("invocations", &LoweredTables::invocations);
  f("triggers", &LoweredTables::triggers);
  f("expression_checks", &LoweredTables::expression_checks);
  f("assignments", &LoweredTables::assignments);
  f("ownership_links", &LoweredTables::ownership_links);
}

// ---------------------------------------------------------------------------
// Documents and models

struct DocumentRow {
  ContentDigest content_digest{};
  std::string identity;  ///< the document's URI; unique within a model
  std::vector<sysml_parser::ParseDiagnostic> parse_diagnostics;
  SharedParsedSource parsed_source;
  std::uint8_t source_domain = 0;
  std::uint8_t dialect = 0;  ///< 0 SysML, 1 KerML
};

/// A document's line index, shared rather than copied: a model's positions
/// read the very index of the document's parse (which the publication holds
/// as well), so that a build does not copy the line tables of every
/// document it stands on (the library's and a layer's) into its own. Reads
/// as the index; given another index (a text moved), it holds that one.
class SharedLineIndex {
 public:
  SharedLineIndex() : held_(empty_index()) {}
  SharedLineIndex(syntax::LineIndex index)  // NOLINT(google-explicit-constructor)
      : held_(std::make_shared<const syntax::LineIndex>(std::move(index))) {}
  /// The line index of `parsed`, held with it; the index of an empty text
  /// without one.
  [[nodiscard]] static SharedLineIndex of_parse(const SharedParsedSource& parsed) {
    SharedLineIndex out;
    if (parsed) out.held_ = std::shared_ptr<const syntax::LineIndex>(parsed, &parsed->line_index());
    return out;
  }
  SharedLineIndex& operator=(syntax::LineIndex index) {
    held_ = std::make_shared<const syntax::LineIndex>(std::move(index));
    return *this;
  }
  [[nodiscard]] const syntax::LineIndex& get() const noexcept { return *held_; }
  operator const syntax::LineIndex&() const noexcept { return *held_; }  // NOLINT(google-explicit-constructor)
  const syntax::LineIndex* operator->() const noexcept { return held_.get(); }
  friend bool operator==(const SharedLineIndex& a, const SharedLineIndex& b) noexcept {
    return a.held_ == b.held_ || *a.held_ == *b.held_;
  }

 private:
  static const std::shared_ptr<const syntax::LineIndex>& empty_index() {
    static const auto empty = std::make_shared<const syntax::LineIndex>(syntax::LineIndex{{0}, {}, 0});
    return empty;
  }
  std::shared_ptr<const syntax::LineIndex> held_;
};

/// What the analysis stage keeps of a document row: identity, line index
/// and source domain.
struct DocumentPositionIndex {
  std::string identity;
  SharedLineIndex line_index;
  std::uint8_t source_domain = 0;
  friend bool operator==(const DocumentPositionIndex&, const DocumentPositionIndex&) = default;
};

/// The pending membership override that the next `record_membership` takes.
struct PendingMembership {
  std::uint8_t kind = 255;  ///< 255: nothing pending
  std::uint8_t visibility = 0;
  std::uint8_t role = membership_role::kNone;
  std::uint8_t role_detail = 0;
  Span span;
  [[nodiscard]] bool pending() const noexcept { return kind != 255; }
};

/// A metadata member waiting for the element it annotates.
struct PendingAnnotation {
  std::optional<ElementIdx> owner;
  Span span;
  std::uint32_t qualified_reference = 0;
  UnsupportedMemberContext reason = UnsupportedMemberContext::Package;
};

/// A wrapped operand or body form waiting for its invocation lowering.
struct WrappedOperand {
  Span span;
  ElementIdx expression = 0;
  ElementIdx result = 0;
  bool body = false;
};

/// The half-open range of an expression's entries in `operand_entries`.
struct OperandRange {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
};

/// What an anonymous-ordinal counter counts under one owner.
struct AnonymousSlot {
  DocumentIdx document = 0;
  ElementKind kind = ElementKind::Namespace;
  bool synthetic = false;
  friend constexpr bool operator==(const AnonymousSlot&, const AnonymousSlot&) = default;
};

/// Counters keyed by an element (or by none) and a small key: each
/// element's few keys are chained in one flat pool, so taking a counter
/// walks that element's keys alone and the whole set is a few vectors (no
/// node per key, no tree over every key of a document).
template <class Key>
class ElementCounters {
 public:
  /// The counter of `key` under `element`, made at 0 when new.
  std::uint32_t& at(std::optional<ElementIdx> element, const Key& key) {
    const std::size_t slot = slot_of(element);
    if (slot >= heads_.size()) heads_.resize(std::max(slot + 1, heads_.size() * 2), 0);
    for (std::uint32_t e = heads_[slot]; e != 0; e = entries_[e - 1].next) {
      if (entries_[e - 1].key == key) return entries_[e - 1].count;
    }
    entries_.push_back(Entry{key, 0, heads_[slot]});
    heads_[slot] = static_cast<std::uint32_t>(entries_.size());
    return entries_.back().count;
  }
  /// The counter of `key` under `element`; none when never made.
  [[nodiscard]] std::optional<std::uint32_t> find(std::optional<ElementIdx> element, const Key& key) const {
    const std::size_t slot = slot_of(element);
    if (slot >= heads_.size()) return std::nullopt;
    for (std::uint32_t e = heads_[slot]; e != 0; e = entries_[e - 1].next) {
      if (entries_[e - 1].key == key) return entries_[e - 1].count;
    }
    return std::nullopt;
  }
  /// Calls `f(key, count)` for every counter made under `element`.
  template <class F>
  void for_each_of(std::optional<ElementIdx> element, F&& f) const {
    const std::size_t slot = slot_of(element);
    if (slot >= heads_.size()) return;
    for (std::uint32_t e = heads_[slot]; e != 0; e = entries_[e - 1].next) f(entries_[e - 1].key, entries_[e - 1].count);
  }
  /// The number of counters made.
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

 private:
  struct Entry {
    Key key;
    std::uint32_t count = 0;
    std::uint32_t next = 0;  ///< 1 + the entry chained after this one, 0 at the end
  };
  static std::size_t slot_of(std::optional<ElementIdx> element) noexcept {
    return element ? static_cast<std::size_t>(*element) + 1 : 0;
  }
  std::vector<std::uint32_t> heads_;  ///< per element + 1 (0: none), 1 + its first entry, 0 for none
  std::vector<Entry> entries_;
};

/// A span as an ordered key.
struct SpanKey {
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
  std::uint32_t line = 0;
  std::uint64_t column = 0;
  explicit SpanKey(const Span& s) noexcept : offset(s.offset), len(s.len), line(s.line), column(s.column) {}
  friend auto operator<=>(const SpanKey&, const SpanKey&) = default;
};

/// The model under construction: one per document while it is lowered, one
/// per build while documents are joined. Owned by one thread; moved, never
/// shared, until frozen.
struct NestedLog;

class LoweredModel {
 public:
  LoweredModel();
  LoweredModel(LoweredModel&&) noexcept;
  LoweredModel& operator=(LoweredModel&&) noexcept;
  LoweredModel(const LoweredModel&) = delete;
  LoweredModel& operator=(const LoweredModel&) = delete;
  ~LoweredModel();

  std::vector<DocumentRow> documents;
  LoweredTables tables;
  TextInterner texts;
  PathInterner paths;

  // Working state, dropped when the model is frozen.
  std::vector<TextId> scratch_ids;
  std::vector<PendingAnnotation> pending_annotations;
  PendingMembership pending_membership;
  /// Wrapped operands by (owner of the expression element, span).
  std::map<std::pair<ElementIdx, SpanKey>, WrappedOperand> wrapped_operands;
  /// {owner, substitute} pairs; push through `OwnerSubstitution`.
  std::vector<std::pair<ElementIdx, ElementIdx>> owner_substitutions;
  std::unordered_map<std::string, DocumentIdx> document_index;
  /// Per owner, its last member recorded in the plain role (or its last
  /// state); `kNoElement` for none.
  std::vector<ElementIdx> last_member_by_owner;
  std::map<ElementIdx, OperandRange> operand_ranges;
  /// Per owner (or none), the next anonymous ordinal of each document,
  /// kind and synthetic flag.
  ElementCounters<AnonymousSlot> anonymous_counters;
  /// Per element, the next sequence number of its references of each kind.
  ElementCounters<ReferenceKind> reference_counters;
  std::map<ElementIdx, std::uint32_t> connection_counters;
  /// Per owner, the feature members recorded so far.
  std::vector<std::uint32_t> feature_counters;
  /// Expression elements that have a chain-feature record.
  std::unordered_set<ElementIdx> chain_feature_expressions;
  /// Per element, filled by construct lowering (argument counters and the
  /// like).
  std::map<ElementIdx, std::uint32_t> element_counters;
  /// Per element, its next quantity ordinal.
  std::map<ElementIdx, std::uint32_t> quantity_counters;
  /// Per owner, the next end position of its connector and usage ends.
  std::map<ElementIdx, std::uint32_t> end_counters;

  // Kept by element creation while a document is lowered (a joined model
  // does not keep them): per owner its last child and per element its
  // previous sibling (`kNoElement` for none), the last element without
  // owner, and per owner the last child that ends a then-source search.
  static constexpr ElementIdx kNoElement = UINT32_MAX;
  std::vector<ElementIdx> last_child;
  std::vector<ElementIdx> previous_sibling;
  ElementIdx last_root_element = kNoElement;
  std::vector<ElementIdx> then_candidate;
  /// While a laid-out lowering walks a root element: where the members of
  /// its packages are noted (see `NestedMember`); null otherwise.
  NestedLog* nested_log = nullptr;

  [[nodiscard]] std::uint32_t element_count() const noexcept {
    return static_cast<std::uint32_t>(tables.elements.size());
  }
};

/// The shared, immutable lowering of one document: its tables (indexes
/// local to it) and its frozen text and path pools.
struct LoweredDocument {
  LoweredTables tables;
  TextPool texts;
  PathPool paths;
  /// Rows of the document these rows continue (a member layer's rows of
  /// it, from its first element) that they name past their own: the
  /// element index `tables.elements.size() + k` names `outside[k]`. Empty
  /// for a document lowered whole.
  std::vector<ElementIdx> outside;
  friend bool operator==(const LoweredDocument&, const LoweredDocument&) = default;
};

/// The frozen model of a build, read by the analysis stage.
struct FrozenLoweredModel {
  LoweredTables tables;
  TextPool texts;
  PathPool paths;
  std::vector<DocumentPositionIndex> positions;
};

/// The names other parts of the lowering use for the same types.
using ModelBuilder = LoweredModel;
using LoweringContext = LoweredModel;
using DocumentParseRecord = DocumentRow;
using ElementEntry = ElementRow;
using ElementPayload = ElementDetail;
using MembershipRecord = MembershipEntry;
using ReferenceRecord = ReferenceRow;
using ExplicitRelationshipRecord = ReferencePair;
using AnnotationRecord = TextualAnnotation;
using FeatureValueRecord = FeatureValueRow;
using InvocationRecord = OperandList;
using ArgumentRecord = OperandEntry;
using MetadataAnnotationRecord = AnnotationLink;
using UnsupportedMemberRecord = SkippedMember;
using RecoveryMemberRecord = RecoveredMemberSpan;
using QuantityUnitRecord = QuantityUnit;
using FilterConditionRecord = FilterCondition;
using CalleeRecord = InvocationRow;
using TriggerRecord = TriggerRow;
using AssignmentRecord = AssignmentRow;
using PendingMetadataPrefix = PendingAnnotation;

// ---------------------------------------------------------------------------
// Documents

/// Registers a document: `DuplicateDocumentIdentity` when the identity is
/// taken (nothing is kept), `Capacity` when the table is full.
Lowered<DocumentIdx> insert_lowered_document(LoweredModel& model, std::string identity, std::uint8_t source_domain,
                                             std::uint8_t dialect, const ContentDigest& digest,
                                             SharedParsedSource source,
                                             std::vector<sysml_parser::ParseDiagnostic> diagnostics);
/// Registers a document whose identity the caller knows to be new (a build
/// checks its sources' URIs against each other and its stratum's before it
/// registers any): the row is appended, and the identity is neither looked
/// up nor indexed. `Capacity` when the table is full. A model takes its
/// documents one way or the other, never both.
Lowered<DocumentIdx> append_new_document(LoweredModel& model, std::string identity, std::uint8_t source_domain,
                                         std::uint8_t dialect, const ContentDigest& digest, SharedParsedSource source,
                                         std::vector<sysml_parser::ParseDiagnostic> diagnostics);
Lowered<DocumentIdx> insert_document_row(LoweredModel& model, std::string_view identity, std::uint8_t source_domain,
                                         std::uint8_t dialect, const ContentDigest& digest, SharedParsedSource source,
                                         std::vector<sysml_parser::ParseDiagnostic> diagnostics);

/// The content digest of the empty text (the placeholder of a document
/// lowered on its own).
[[nodiscard]] const ContentDigest& empty_text_digest() noexcept;

// ---------------------------------------------------------------------------
// Recording

/// Appends an element and its detail. The name counts as interned when
/// present. Checks, in order: document, owner, name, the detail's short and
/// implied names (`InvalidIdentity`), the table size (`Capacity`).
Lowered<ElementIdx> create_element(LoweredModel& model, DocumentIdx document, std::optional<ElementIdx> owner,
                                   ElementKind kind, std::optional<TextId> name, const Span& span,
                                   ElementDetail&& detail);
/// As `create_element` with a three-state name; a definition (other than
/// attribute and enumeration definitions) whose detail asks for it also gets
/// its implicit multiplicity.
Lowered<ElementIdx> create_named_element(LoweredModel& model, DocumentIdx document, std::optional<ElementIdx> owner,
                                         ElementKind kind, NameValue name, const Span& span, ElementDetail&& detail);

/// Sets the pending membership override; `InvalidMembership` when one is
/// pending already.
Status set_pending_membership(LoweredModel& model, std::uint8_t kind, std::uint8_t visibility, std::uint8_t role,
                              std::uint8_t role_detail, const Span& span);
/// Records the member's membership in its owner, consuming a pending
/// override.
Status record_membership(LoweredModel& model, ElementIdx member, std::uint8_t kind, std::uint8_t visibility,
                         const Span& span);
/// Records a reference that name resolution will resolve.
Lowered<ReferenceIdx> record_reference(LoweredModel& model, const ReferenceRequest& request);
/// Interns the source text under `span` (no unquoting).
Lowered<TextId> intern_identifier(LoweredModel& model, DocumentIdx document, const Span& span);

/// A documentation member as lowering reads it.
struct DocumentationInput {
  Span span;
  std::optional<sysml_parser::NameToken> name;
  std::optional<sysml_parser::NameToken> short_name;
  std::optional<Span> locale;
  Span body;
};
/// Creates the documentation element and its textual annotation; gives the
/// body's text id.
Lowered<TextId> lower_documentation(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                    const DocumentationInput& member);

struct ExpressionElements {
  ElementIdx expression = 0;
  ElementIdx result = 0;
  friend constexpr bool operator==(const ExpressionElements&, const ExpressionElements&) = default;
};
/// Lowers a value clause under its feature and records the feature value.
Lowered<ExpressionElements> lower_feature_value(LoweredModel& model, DocumentIdx document, ElementIdx feature,
                                                const sysml_parser::Node<sysml_parser::FeatureValue>& clause);
/// Notes an element whose value expression the checks look at.
void record_expression_value_check(LoweredModel& model, ElementIdx element,
                                   const sysml_parser::ExpressionNode& expression);
/// Keeps an expression for the later stages.
void retain_expression(LoweredModel& model, ElementIdx element, LoweredExpression expression);
/// A copy of an expression's operand entries; none when it has none.
[[nodiscard]] std::optional<std::vector<OperandEntry>> operand_range_of(const LoweredModel& model,
                                                                        ElementIdx expression);

struct MetadataAnnotationInput {
  std::uint32_t qualified_reference = 0;
  Span span;
};
/// One metadata element per entry under the annotated element, with its
/// membership, annotation link and `metadataAnnotation` reference.
Status lower_metadata_annotations(LoweredModel& model, DocumentIdx document, ElementIdx annotated,
                                  std::vector<MetadataAnnotationInput> entries);

/// Appends a skipped member (never fails).
void record_skipped_member(LoweredModel& model, DocumentIdx document, const Span& span,
                           UnsupportedMemberContext reason);
/// Appends a recovered member span (never fails).
void record_recovered_member(LoweredModel& model, DocumentIdx document, const Span& span);

/// Pushes {owner, substitute} on the owner-substitution stack for its
/// lifetime: the pair is popped on every way out of the scope.
class [[nodiscard]] OwnerSubstitution {
 public:
  OwnerSubstitution(LoweredModel& model, ElementIdx owner, ElementIdx substitute);
  OwnerSubstitution(const OwnerSubstitution&) = delete;
  OwnerSubstitution& operator=(const OwnerSubstitution&) = delete;
  ~OwnerSubstitution();

 private:
  LoweredModel& model_;
  std::size_t depth_;
};
/// The owner new elements get: the substitute when the top pair names
/// `owner`, else `owner`.
[[nodiscard]] ElementIdx substituted_owner(const LoweredModel& model, ElementIdx owner) noexcept;

// ---------------------------------------------------------------------------
// Freezing, joining and lookups

/// Freezes a model that lowered one document: its tables and pools, without
/// the document row and the working state. With `trim`, the tables that
/// leave more than an eighth of their room spare give it back (a document
/// that is kept); without it they all keep it (a document that is only
/// joined and dropped).
[[nodiscard]] LoweredDocument freeze_lowered_document(LoweredModel&& model, bool trim = true);

/// Appends a frozen document's rows under `document`: element and reference
/// indexes shifted by the counts present, names and paths interned anew,
/// document fields set. The stored document is only read.
Status join_lowered_document(LoweredModel& model, DocumentIdx document, const LoweredDocument& lowered);

/// Reserves room in every table for the rows of all `documents` at once, so
/// that joining them grows no table and `lower_finish` trims nothing.
void reserve_joined_rows(LoweredModel& model, std::span<const LoweredDocument* const> documents);

/// The outcome of joining a build's documents: the status and, on failure,
/// the position of the job that failed.
struct JoinOutcome {
  Status status;
  std::size_t job = 0;
};
/// Joins the lowering outcomes of a build, one per job, in job order:
/// `documents[i]` under `indexes[i]`, tables reserved once. Counts that
/// differ fail with `InvalidIdentity` before anything is joined; the first
/// failing job ends the join.
JoinOutcome join_lowered_documents(LoweredModel& model, std::span<const DocumentIdx> indexes,
                                   std::span<const LoweredDocument* const> documents);
/// Joins the lowering outcomes of a build whose leading documents are those
/// of a finished model `base` (the library of a stratum): the tables start
/// as copies of base's rows and the pools as copies of base's pools, then
/// `documents[i]` is joined under `indexes[i]` as `join_lowered_documents`
/// joins it, tables reserved once. The model must hold no row and no pooled
/// text or path yet, its first documents must be base's (by identity, in
/// order) and `indexes` must name documents after them; else nothing is
/// joined and the outcome is `InvalidIdentity` at job 0. The outcome's job is
/// a position in `documents`. Base is only read.
///
/// When base is the finish of the stored lowerings of exactly those leading
/// documents, the tables and pools equal those of joining every document
/// from scratch: joining a document depends only on the row counts and the
/// pool contents before it, and `lower_finish` reorders only the two tables
/// that `lower_finish_onto` puts in order again.
JoinOutcome join_onto_finished(LoweredModel& model, const FrozenLoweredModel& base,
                               std::span<const DocumentIdx> indexes,
                               std::span<const LoweredDocument* const> documents);

struct FinishedModel {
  FrozenLoweredModel model;
  std::vector<DocumentRow> documents;
};
/// Freezes a build's model: tables trimmed, pools frozen, expression checks
/// sorted and made unique, the end list sorted by owner (stable), one
/// position index per document.
[[nodiscard]] FinishedModel lower_finish(LoweredModel&& model);
/// `lower_finish` of a model that `join_onto_finished` started from `base`.
/// Base's expression checks and end list are finished already (sorted, the
/// checks unique) and the rows after them belong to later documents, whose
/// element indexes are all larger: only those rows are sorted and made
/// unique, and the whole is sorted again only if they do not all come after
/// base's. The result equals `lower_finish` of the model joined from
/// scratch.
[[nodiscard]] FinishedModel lower_finish_onto(LoweredModel&& model, const FrozenLoweredModel& base);

/// The text of a text id; none when out of range.
[[nodiscard]] std::optional<std::string_view> string_pool_text(const FrozenLoweredModel& model, TextId id) noexcept;
/// The end-list rows whose owner is `element` (the list is sorted by owner).
[[nodiscard]] LayeredView<OwnershipLink> find_lowered_record(const FrozenLoweredModel& model,
                                                             ElementIdx element) noexcept;
/// Per element, its multiplicity: the owned `kerml-multiplicity` or
/// `kerml-multiplicity-range` element with the smallest span offset (lower
/// index on ties). One pass over all elements.
[[nodiscard]] std::vector<std::optional<ElementIdx>> element_multiplicity(const FrozenLoweredModel& model);
/// Per element, the element that holds its value: a result-expression
/// member first, replaced by the first feature value of the element.
[[nodiscard]] std::vector<std::optional<ElementIdx>> element_value_links(const FrozenLoweredModel& model);

}  // namespace velmar::sysml_resolution::lower
