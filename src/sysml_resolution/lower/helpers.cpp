/*
 * Turns parser nodes and clauses into rows of a `LoweredModel`: interned names, elements with
 * their memberships, and recorded references. Parser data is reached through a document index and
 * a record number, and a record that can't be resolved gives `InvalidParserReference`. Expression
 * lowering first creates an element with its result feature, then adds the rows its node kind
 * needs; maps on the model carry facts from one step to a later one, such as an expression's
 * operand range or a wrapped operand waiting to be taken. Errors go straight up to the caller, and
 * rows added before the failure are not rolled back here.
 */
#include "lower/helpers.hpp"

#include <algorithm>
#include <limits>

#include "lower/limits.hpp"
#include "lower/recording.hpp"
#include "velmar/sysml_parser/qualified_reference.hpp"
#include "velmar/sysml_parser/source_access.hpp"
#include "lower/expressions.hpp"

namespace velmar::sysml_resolution::lower {
namespace {

namespace ex = sysml_parser::expr;
using sysml_parser::ExpressionKind;
using sysml_parser::ExpressionNode;

// Null covers both an index past the document table and a document without a parsed source, so
// callers need a single test before they read spans or records.
const sysml_parser::ParseOutput* document_output(const LoweredModel& model, DocumentIdx document) {
  if (document >= model.documents.size() || !model.documents[document].parsed_source) return nullptr;
  return &model.documents[document].parsed_source->output();
}

// `expression_element_kind` takes the kind as a byte, hence the narrowing.
std::uint8_t code_of(const ExpressionNode& node) { return static_cast<std::uint8_t>(node.payload.kind()); }

// One operand of a first-level operand list: its span and kind.
struct OperandSpec {
  Span span;
  ElementKind kind;
};

// There is no `default` label; a value outside the listed kinds leaves the switch and is treated
// as subsetting by the last return.
ReferenceKind relation_kind(sysml_parser::FeatureRelationshipKind kind) {
  switch (kind) {
    case sysml_parser::FeatureRelationshipKind::Subsets: return ReferenceKind::Subsetting;
    case sysml_parser::FeatureRelationshipKind::References: return ReferenceKind::ReferenceSubsetting;
    case sysml_parser::FeatureRelationshipKind::Redefines: return ReferenceKind::Redefinition;
    case sysml_parser::FeatureRelationshipKind::Crosses: return ReferenceKind::CrossSubsetting;
    case sysml_parser::FeatureRelationshipKind::Intersects: return ReferenceKind::Intersects;
  }
  return ReferenceKind::Subsetting;
}

// Common path of the reference recorders that start from a parser record. The record is resolved
// before anything is written, so a bad index adds no reference. The span stored is that of the
// reference itself, not of the clause around it.
Lowered<ReferenceIdx> record_with_bytes(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                        std::uint32_t qualified_reference, ReferenceKind kind,
                                        std::array<std::uint8_t, 2> clause_bytes, CallerBytes caller) {
  const sysml_parser::ParseOutput* output = document_output(model, document);
  if (output == nullptr) return LoweringError::InvalidParserReference;
  const auto view = sysml_parser::qualified_reference_at(*output, qualified_reference);
  if (!view) return LoweringError::InvalidParserReference;
  ReferenceRequest request;
  request.span = view->reference->span;
  request.element = element;
  request.document = document;
  request.qualified_reference = qualified_reference;
  request.kind = kind;
  request.clause_bytes = clause_bytes;
  request.caller_bytes = caller;
  return recording::record_reference_at(model, request, *view);
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

Lowered<NameValue> intern_span_name(LoweredModel& model, DocumentIdx document, const std::optional<Span>& span) {
  // A missing span is an ordinary unnamed element and not an error; a span whose text can't be
  // read or unescaped is an error.
  if (!span) return NameValue::absent();
  const sysml_parser::ParseOutput* output = document_output(model, document);
  if (output == nullptr) return LoweringError::InvalidParserReference;
  const auto raw = sysml_parser::span_text(*output, *span);
  if (!raw) return LoweringError::InvalidParserReference;
  const auto text = sysml_parser::unescape_name(*raw);
  if (!text) return LoweringError::InvalidParserReference;
  // Empty text counts as no name, so an interned result from here stands for at least one
  // character.
  if (text->view().empty()) return NameValue::absent();
  auto id = model.texts.intern(text->view());
  if (!id.ok()) return id.error();
  return NameValue::interned(id.value());
}

// Gives a token only for a reference of exactly one segment: `A` yields the span of `A`, `A::B`
// yields nothing. An unresolvable document or record also yields nothing, so the caller can't tell
// these cases apart.
std::optional<sysml_parser::NameToken> single_segment_name(const LoweredModel& model, DocumentIdx document,
                                                           std::uint32_t qualified_reference) {
  const sysml_parser::ParseOutput* output = document_output(model, document);
  if (output == nullptr) return std::nullopt;
  const auto view = sysml_parser::qualified_reference_at(*output, qualified_reference);
  if (!view || view->segments.size() != 1) return std::nullopt;
  return sysml_parser::NameToken{view->segments.front().span};
}

Lowered<NameValue> intern_optional_name(LoweredModel& model, DocumentIdx document,
                                        const std::optional<sysml_parser::NameToken>& token, bool synthetic) {
  if (!token) return NameValue::absent();
  // Tested before the document is looked up, so a synthetic name needs no readable source. A
  // missing token still wins: it gives an absent name even when `synthetic` is set.
  if (synthetic) return NameValue::synthetic();
  const sysml_parser::ParseOutput* output = document_output(model, document);
  if (output == nullptr) return LoweringError::InvalidParserReference;
  // A reserved word the parser kept as a name (and reported) is named by
  // its text as written.
  std::optional<sysml_parser::MaybeOwnedText> text;
  if (token->reserved) {
    if (const auto written = sysml_parser::span_text(*output, token->span)) text.emplace(*written);
  } else {
    text = sysml_parser::identifier_text(*output, *token);
  }
  // Reached with no text when neither branch could read the token. That is a failure, unlike text
  // that was read and is empty, which the next test turns into an absent name.
  if (!text) return LoweringError::InvalidParserReference;
  if (text->view().empty()) return NameValue::absent();
  auto id = model.texts.intern(text->view());
  if (!id.ok()) return id.error();
  return NameValue::interned(id.value());
}

Lowered<ElementIdx> create_textual_annotation_element(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                                      ElementKind kind,
                                                      const std::optional<sysml_parser::NameToken>& name,
                                                      const std::optional<sysml_parser::NameToken>& short_name,
                                                      const Span& span) {
  // Both names are resolved before the element is created, so a name that can't be read leaves no
  // half-made element behind.
  auto name_value = intern_optional_name(model, document, name);
  if (!name_value.ok()) return name_value.error();
  auto short_value = intern_optional_name(model, document, short_name);
  if (!short_value.ok()) return short_value.error();
  ElementDetail detail;
  // An absent short name leaves the detail at its default; only an interned one has an id worth
  // copying.
  if (short_value.value().state == NameState::Interned) detail.short_name = short_value.value().id;
  auto element = create_named_element(model, document, owner, kind, name_value.value(), span, std::move(detail));
  if (!element.ok()) return element.error();
  if (Status s = record_membership(model, element.value(), membership_kind::kOwned, 0, span); !s.ok()) {
    return s.error();
  }
  return element.value();
}

// ---------------------------------------------------------------------------
// Expressions

Lowered<ExpressionElements> create_expression_element(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                                      ElementKind kind, std::uint8_t role, const Span& span) {
  // The role is handed over through the model's one pending membership. If another is already
  // waiting, the call is refused before an element is created, so the two can't be mixed up.
  if (role != membership_role::kNone && model.pending_membership.pending()) return LoweringError::InvalidMembership;
  auto expression = create_element(model, document, owner, kind, std::nullopt, span, ElementDetail{});
  if (!expression.ok()) return expression.error();
  if (role == membership_role::kNone) {
    if (Status s = record_membership(model, expression.value(), membership_kind::kOwned, 0, span); !s.ok()) {
      return s.error();
    }
  } else {
    // `record_membership` has no role parameter, so the role is set as pending just before the
    // call. Both calls must name the same membership kind and span, and nothing may be recorded
    // between them.
    if (Status s = set_pending_membership(model, membership_kind::kFeature, 0, role, 0, span); !s.ok()) {
      return s.error();
    }
    if (Status s = record_membership(model, expression.value(), membership_kind::kFeature, 0, span); !s.ok()) {
      return s.error();
    }
  }
  // Besides its own element, an expression gets a child feature with direction out that stands for
  // its value. It shares the expression's span, so a span alone does not tell the two apart.
  ElementDetail result_detail;
  result_detail.direction = feature_direction::kOut;
  auto result = create_element(model, document, expression.value(), ElementKind::KermlFeature, std::nullopt, span,
                               std::move(result_detail));
  if (!result.ok()) return result.error();
  if (Status s = record_membership(model, result.value(), membership_kind::kFeature, 0, span); !s.ok()) {
    return s.error();
  }
  // The link can be written only now, since the result is created as a child of the expression and
  // its index is not known earlier.
  model.tables.details.edit(expression.value()).result_feature = result.value();
  return ExpressionElements{expression.value(), result.value()};
}

// Creates the element pair and then the rows that depend on the node's kind. Operands of operators
// are not descended into here; only the first level that `lower_expression_structure` handles is
// added.
Lowered<ExpressionElements> lower_expression_element(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                                     const ExpressionNode& node, std::uint8_t role) {
  auto created =
      create_expression_element(model, document, owner, expression_element_kind(code_of(node)), role, node.span);
  if (!created.ok()) return created.error();
  if (Status s = lower_expression_structure(model, document, created.value().expression, created.value().result, node);
      !s.ok()) {
    return s.error();
  }
  return created.value();
}

// Lowers a node as the result expression of `owner`. Because this uses a role, it fails with
// `InvalidMembership` while another membership is pending.
Lowered<ElementIdx> lower_expression(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                     const ExpressionNode& node) {
  auto lowered = lower_expression_element(model, document, owner, node, membership_role::kResultExpression);
  if (!lowered.ok()) return lowered.error();
  return lowered.value().expression;
}

// Adds the rows that a node's kind calls for beyond the element and its result, which must both
// exist already. Chains get three extra features, operator-like forms get operand elements, and
// calls and instantiations leave a wrapped operand for `take_wrapped_operand`.
Status lower_expression_structure(LoweredModel& model, DocumentIdx document, ElementIdx expression, ElementIdx result,
                                  const ExpressionNode& node) {
  // Checked up front because the cases below index the element table with `expression` directly.
  if (expression >= model.tables.elements.size() || result >= model.tables.elements.size()) {
    return LoweringError::InvalidIdentity;
  }
  const ExpressionKind code = node.payload.kind();
  switch (code) {
    case ExpressionKind::NameReference:
      model.tables.name_expressions.push_back(ExpressionPair{expression, result});
      return Status::success();
    case ExpressionKind::MemberAccess:
    case ExpressionKind::FeatureChainReference: {
      // Builds three features with the node's span: `first` under the expression, `second` nested
      // in `first`, and `third` beside `first`. The first two are feature memberships, the third
      // an owned one. `ChainFeatures` keeps them in this order.
      auto first = create_element(model, document, expression, ElementKind::KermlFeature, std::nullopt, node.span, {});
      if (!first.ok()) return first.error();
      if (Status s = record_membership(model, first.value(), membership_kind::kFeature, 0, node.span); !s.ok()) return s;
      auto second =
          create_element(model, document, first.value(), ElementKind::KermlFeature, std::nullopt, node.span, {});
      if (!second.ok()) return second.error();
      if (Status s = record_membership(model, second.value(), membership_kind::kFeature, 0, node.span); !s.ok()) {
        return s;
      }
      auto third = create_element(model, document, expression, ElementKind::KermlFeature, std::nullopt, node.span, {});
      if (!third.ok()) return third.error();
      if (Status s = record_membership(model, third.value(), membership_kind::kOwned, 0, node.span); !s.ok()) return s;
      model.tables.chain_features.push_back(
          ChainFeatures{expression, result, first.value(), second.value(), third.value()});
      // `lower_reference_expression` looks here to see whether an element already has its chain
      // features, and lowers the whole chain again only when it is missing.
      model.chain_feature_expressions.insert(expression);
      return Status::success();
    }
    case ExpressionKind::ArrowInvocation:
    case ExpressionKind::DotQuestionAccess:
    case ExpressionKind::IndexAccess: {
      // Operands are collected first as span and kind, so that one loop can create the elements
      // for all three node kinds with the same numbering.
      std::vector<OperandSpec> operands;
      // An empty operand box is skipped and takes no number: a missing middle argument moves the
      // later ones down by one position.
      const auto add = [&](const sysml_parser::ExprBox& operand) {
        if (operand) operands.push_back({operand->span, expression_element_kind(code_of(*operand))});
      };
      // The target comes first, then the arguments in source order. For `a->f(b, c)` the list is
      // `a`, `b`, `c`, at positions 0, 1 and 2; the name `f` is not an operand.
      if (const auto* arrow = node.payload.as<ex::ArrowInvocation>()) {
        add(arrow->target);
        for (const sysml_parser::Argument& argument : arrow->arguments) add(argument.value);
      } else if (const auto* select = node.payload.as<ex::DotQuestionAccess>()) {
        add(select->target);
        const sysml_parser::ParseOutput* output = document_output(model, document);
        const auto view =
            output ? sysml_parser::qualified_reference_at(*output, select->member.record) : std::nullopt;
        if (!view) return LoweringError::InvalidParserReference;
        // The member is a reference and not an expression node, so it has no payload kind to map.
        // It is given the general expression kind and the span of its reference.
        operands.push_back({view->reference->span, ElementKind::KermlExpression});
      } else if (const auto* index = node.payload.as<ex::IndexAccess>()) {
        add(index->target);
        for (const sysml_parser::BracketedElement& element : index->arguments->elements) add(element.value);
      }
      model.tables.operand_lists.push_back(OperandList{expression, result, code != ExpressionKind::IndexAccess});
      // Start of this expression's slice of the shared entry table. The loop below creates
      // operands without lowering their inner structure, so no other expression's entries land
      // inside the slice.
      const std::size_t first_entry = model.tables.operand_entries.size();
      for (std::size_t position = 0; position < operands.size(); ++position) {
        // The position is stored in 32 bits, so it is checked before the cast below.
        if (position > limits::kCounterMax) return LoweringError::Capacity;
        const OperandSpec& spec = operands[position];
        auto operand = create_element(model, document, expression, spec.kind, std::nullopt, spec.span, {});
        if (!operand.ok()) return operand.error();
        if (Status s = record_membership(model, operand.value(), membership_kind::kOwned, 0, spec.span); !s.ok()) {
          return s;
        }
        auto operand_result =
            create_element(model, document, operand.value(), ElementKind::KermlFeature, std::nullopt, spec.span, {});
        if (!operand_result.ok()) return operand_result.error();
        if (Status s = record_membership(model, operand_result.value(), membership_kind::kFeature, 0, spec.span);
            !s.ok()) {
          return s;
        }
        // Gives the operand the same link to its result that `create_expression_element` sets, so
        // both ways of making an expression leave the same shape.
        model.tables.details.edit(operand.value()).result_feature = operand_result.value();
        model.tables.operand_entries.push_back(OperandEntry{expression, operand.value(), operand_result.value(),
                                                            static_cast<std::uint32_t>(position)});
      }
      // Tested before the casts below. `first_entry` can't exceed the final size, so this one
      // check covers both ends of the range.
      if (model.tables.operand_entries.size() > limits::kCounterMax) return LoweringError::Capacity;
      // The range is half open. With 10 entries in the table and three operands added, it is 10 to
      // 13. An expression without operands gets an empty range, not a missing one.
      model.operand_ranges[expression] = OperandRange{static_cast<std::uint32_t>(first_entry),
                                                      static_cast<std::uint32_t>(model.tables.operand_entries.size())};
      return Status::success();
    }
    case ExpressionKind::Invocation: {
      const auto* invocation = node.payload.as<ex::Invocation>();
      // Only a callee that is a plain name or a feature chain counts. With another callee, or with
      // none, no wrapped operand is left and the case adds nothing.
      const bool named_callee = invocation->callee && (invocation->callee->payload.kind() == ExpressionKind::NameReference ||
                                                       invocation->callee->payload.kind() ==
                                                           ExpressionKind::FeatureChainReference);
      const std::optional<ElementIdx> owner = model.tables.elements[expression].owner;
      if (named_callee && owner) {
        // Keyed by the owner and the node's span, which is what a later step knows when it meets
        // the same node. The expression itself fills both index slots here, while an instantiation
        // puts its result feature in the second. A second entry with the same key replaces the
        // first.
        model.wrapped_operands[{*owner, SpanKey(node.span)}] = WrappedOperand{node.span, expression, expression, false};
      }
      return Status::success();
    }
    case ExpressionKind::Instantiation: {
      // The body row is added whether or not the element has an owner; the wrapped operand needs
      // one, since the owner is part of its key.
      model.tables.body_expressions.push_back(ExpressionPair{expression, result});
      if (const std::optional<ElementIdx> owner = model.tables.elements[expression].owner) {
        model.wrapped_operands[{*owner, SpanKey(node.span)}] = WrappedOperand{node.span, expression, result, true};
      }
      return Status::success();
    }
    // The remaining kinds need no more than the element and result feature that already exist, so
    // this is success and not an unsupported case.
    default:
      return Status::success();
  }
}

// Finds or creates the element for a literal, null or metadata access. An empty optional means the
// node is of another kind, which is no error. Elements are reused in order: the owner itself, then
// one of its operands, and only then is a new one made, so that a node lowered before does not get
// a second element.
Lowered<std::optional<ElementIdx>> literal_expression_element(LoweredModel& model, DocumentIdx document,
                                                              ElementIdx owner, const ExpressionNode& node) {
  const ExpressionKind code = node.payload.kind();
  const bool applies = code == ExpressionKind::IntegerLiteral || code == ExpressionKind::RealLiteral ||
                       code == ExpressionKind::StringLiteral || code == ExpressionKind::BooleanLiteral ||
                       code == ExpressionKind::InfinityLiteral || code == ExpressionKind::Null ||
                       code == ExpressionKind::MetadataAccess;
  if (!applies) return std::optional<ElementIdx>();
  if (owner >= model.tables.elements.size()) return LoweringError::InvalidIdentity;
  const ElementKind kind = expression_element_kind(static_cast<std::uint8_t>(code));
  const ElementRow& owner_row = model.tables.elements[owner];
  // Same kind and same span mean that the owner is already the element for this very node.
  if (owner_row.kind == kind && owner_row.span == node.span) return std::optional<ElementIdx>(owner);
  // Only the owner's own operands are looked at.
  if (const auto range = model.operand_ranges.find(owner); range != model.operand_ranges.end()) {
    const auto& entries = model.tables.operand_entries;
    // The stored end is cut to the table's present size, so the loop can't read past the entries.
    const std::size_t end = std::min<std::size_t>(range->second.end, entries.size());
    for (std::size_t i = range->second.first; i < end; ++i) {
      const OperandEntry& entry = entries[i];
      // The match is by span alone; the operand's kind is not compared.
      if (entry.expression == owner && entry.operand < model.tables.elements.size() &&
          model.tables.elements[entry.operand].span == node.span) {
        return std::optional<ElementIdx>(entry.operand);
      }
    }
  }
  // The substitute is used only as parent of a new element. The two lookups above go by the owner
  // as given, because operand ranges are keyed by it.
  const ElementIdx effective_owner = substituted_owner(model, owner);
  auto element = create_element(model, document, effective_owner, kind, std::nullopt, node.span, {});
  if (!element.ok()) return element.error();
  if (Status s = record_membership(model, element.value(), membership_kind::kOwned, 0, node.span); !s.ok()) {
    return s.error();
  }
  return std::optional<ElementIdx>(element.value());
}

// True means that the node was handled and its target recorded. False covers another node kind, a
// missing target, and a target that is not a plain name; in these cases nothing has been added and
// the caller can try another way.
Lowered<bool> lower_metadata_access_expression(LoweredModel& model, DocumentIdx document, ElementIdx owner,
                                               const ExpressionNode& node) {
  const auto* access = node.payload.as<ex::MetadataAccess>();
  if (access == nullptr || !access->target) return false;
  const auto* name = access->target->payload.as<ex::NameReference>();
  if (name == nullptr) return false;
  auto element = literal_expression_element(model, document, owner, node);
  if (!element.ok()) return element.error();
  if (!element.value()) return false;
  // The reference hangs on the element found or made for the whole access, not on `owner`,
  // although the two may be the same.
  auto reference =
      record_qualified_reference(model, document, *element.value(), name->name.record, ReferenceKind::MetadataAccessTarget);
  if (!reference.ok()) return reference.error();
  return true;
}

// ---------------------------------------------------------------------------
// Clauses

Lowered<ReferenceIdx> record_qualified_reference(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                                 std::uint32_t qualified_reference, ReferenceKind kind,
                                                 CallerBytes caller) {
  // References that do not come from a typing or relation clause carry zeros as clause bytes.
  return record_with_bytes(model, document, element, qualified_reference, kind, {0, 0}, caller);
}

Lowered<ReferenceIdx> record_qualified_reference(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                                 std::uint32_t qualified_reference, ReferenceKind kind,
                                                 std::array<std::uint8_t, 2> clause_bytes, CallerBytes caller) {
  return record_with_bytes(model, document, element, qualified_reference, kind, clause_bytes, caller);
}

// Records a reference for a bare name token, which has no qualified reference record in the parser
// output. The path is built here from the one segment, with flag 0.
Lowered<ReferenceIdx> record_name_token_reference(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                                  const sysml_parser::NameToken& token, ReferenceKind kind) {
  if (element >= model.tables.elements.size()) return LoweringError::InvalidParserReference;
  auto name = intern_optional_name(model, document, token);
  if (!name.ok()) return name.error();
  // Empty text comes back as absent and not as an error. It has to be refused here, because a path
  // segment needs a real text id.
  if (name.value().state != NameState::Interned) return LoweringError::InvalidParserReference;
  const TextId segment = name.value().id;
  auto path = model.paths.intern(std::span<const TextId>(&segment, 1), 0);
  if (!path.ok()) return path.error();
  ReferenceRequest request;
  request.span = token.span;
  request.element = element;
  request.document = document;
  // Marks that there is no parser record to go back to; the token's span is the only link to the
  // source.
  request.qualified_reference = kNoParserRecord;
  request.kind = kind;
  return recording::append_reference(model, request, path.value(), {});
}

// Records one reference for each listed type, in source order: `: A, B` gives two. They share the
// same bytes, and a failure on a later type leaves the earlier references in place.
Status record_typing_clause(LoweredModel& model, DocumentIdx document, ElementIdx element,
                            const sysml_parser::TypingClause& clause, std::uint8_t caller0, std::uint8_t caller1,
                            bool specialization) {
  const ReferenceKind kind = specialization ? ReferenceKind::Specialization : ReferenceKind::FeatureTyping;
  // The first byte tells whether the clause is conjugated, the second which operator form was
  // written. Relation clauses use the same two bytes differently, so they can only be read
  // together with the reference kind.
  const std::array<std::uint8_t, 2> bytes{static_cast<std::uint8_t>(clause.conjugated ? 1 : 0),
                                          static_cast<std::uint8_t>(clause.op)};
  for (const sysml_parser::QualifiedNameRef& target : clause.types) {
    auto reference = record_with_bytes(model, document, element, target.record, kind, bytes,
                                       CallerBytes{caller0, caller1, kDefaultCallerBytes[2]});
    if (!reference.ok()) return reference.error();
  }
  return Status::success();
}

Status record_relation_clause(LoweredModel& model, DocumentIdx document, ElementIdx element,
                              const sysml_parser::FeatureRelationship& clause) {
  const ReferenceKind kind = relation_kind(clause.kind);
  // The first byte stays 0, as relations have no conjugation; the second is 1 for the keyword form
  // and 0 for the symbol form.
  const std::array<std::uint8_t, 2> bytes{0, static_cast<std::uint8_t>(clause.keyword_form ? 1 : 0)};
  for (const sysml_parser::QualifiedNameRef& target : clause.targets) {
    auto reference = record_with_bytes(model, document, element, target.record, kind, bytes, kDefaultCallerBytes);
    if (!reference.ok()) return reference.error();
  }
  return Status::success();
}

namespace {

// Shared by the two specialization types, whose clauses have the same names except that `subsets`
// is wrapped differently. The caller therefore unwraps that one and passes it as a pointer, null
// when absent.
template <class Part>
Status record_part_clauses(LoweredModel& model, DocumentIdx document, ElementIdx element, const Part& part,
                           const sysml_parser::FeatureRelationship* subsets, std::uint8_t caller0,
                           std::uint8_t caller1) {
  if (part.typing) {
    if (Status s = record_typing_clause(model, document, element, part.typing->payload, caller0, caller1); !s.ok()) {
      return s;
    }
  }
  // The order of this list is the order in which references are recorded: typing first, then
  // subsets, references, redefines, crosses, intersects. It does not follow the order in the
  // source text.
  for (const sysml_parser::FeatureRelationship* clause :
       {subsets, part.references ? &*part.references : nullptr, part.redefines ? &*part.redefines : nullptr,
        part.crosses ? &*part.crosses : nullptr, part.intersects ? &*part.intersects : nullptr}) {
    if (clause == nullptr) continue;
    if (Status s = record_relation_clause(model, document, element, *clause); !s.ok()) return s;
  }
  return Status::success();
}

}  // namespace

Status record_specialization_part(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                  const sysml_parser::FeatureSpecializationPart& part, std::uint8_t caller0,
                                  std::uint8_t caller1) {
  return record_part_clauses(model, document, element, part, part.subsets ? &*part.subsets : nullptr, caller0,
                             caller1);
}

// Here the subsets clause is one level deeper, inside `relationship`; otherwise this works like
// the overload above.
Status record_specialization_part(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                  const sysml_parser::FeatureSpecialization& part, std::uint8_t caller0,
                                  std::uint8_t caller1) {
  return record_part_clauses(model, document, element, part, part.subsets ? &part.subsets->relationship : nullptr,
                             caller0, caller1);
}

// The index of the new reference is dropped; callers learn only whether recording worked.
Status record_meta_cast_target(LoweredModel& model, DocumentIdx document, ElementIdx element,
                               std::uint32_t qualified_reference) {
  return record_qualified_reference(model, document, element, qualified_reference, ReferenceKind::MetaCastTarget)
      .status();
}

Status record_expression_operand(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                 std::uint32_t qualified_reference, std::uint8_t operand_kind) {
  // The operand kind travels in the third caller byte, while the first two keep their defaults.
  // Typing clauses do the reverse: they set the first two and keep the third.
  return record_qualified_reference(model, document, element, qualified_reference, ReferenceKind::ExpressionOperand,
                                    CallerBytes{kDefaultCallerBytes[0], kDefaultCallerBytes[1], operand_kind})
      .status();
}

// ---------------------------------------------------------------------------
// Chains

Lowered<ReferenceIdx> record_reference_chain(LoweredModel& model, DocumentIdx document, ElementIdx element,
                                             ReferenceKind kind, std::span<const std::uint32_t> qualified_references,
                                             const Span& span) {
  // An empty list is refused because `back()` below needs at least one entry.
  if (qualified_references.empty() || element >= model.tables.elements.size()) {
    return LoweringError::InvalidParserReference;
  }
  const sysml_parser::ParseOutput* output = document_output(model, document);
  if (output == nullptr) return LoweringError::InvalidParserReference;
  // The scratch list belongs to the model and is reused between calls to save allocations. It is
  // emptied here and again on each way out of the loop, so no segments leak into the next path.
  model.scratch_ids.clear();
  std::vector<std::uint32_t> marks;
  std::uint8_t flag = 0;
  for (std::size_t r = 0; r < qualified_references.size(); ++r) {
    const auto view = sysml_parser::qualified_reference_at(*output, qualified_references[r]);
    if (!view) {
      model.scratch_ids.clear();
      return LoweringError::InvalidParserReference;
    }
    // Only the first reference can make the joined path global; the flag of a later one is
    // ignored.
    if (r == 0) flag = view->reference->global ? 1 : 0;
    // The segments of all references are appended to one list, so `a.b` followed by `c` becomes a
    // single path. The third argument tells the first reference from those that continue the
    // chain, and `marks` is passed on with the finished reference.
    if (Status segments = recording::append_segment_ids(model, *view, r > 0, marks); !segments.ok()) {
      model.scratch_ids.clear();
      return segments.error();
    }
  }
  auto path = model.paths.intern(model.scratch_ids, flag);
  model.scratch_ids.clear();
  if (!path.ok()) return path.error();
  ReferenceRequest request;
  request.span = span;
  request.element = element;
  request.document = document;
  // The whole chain is one reference, but a request holds only one parser record; the last one is
  // used, which names the end of the chain.
  request.qualified_reference = qualified_references.back();
  request.kind = kind;
  return recording::append_reference(model, request, path.value(), std::move(marks));
}

// Records a chain such as `a.b.c` as one reference, with casts and a computed base kept as steps
// beside the path. An empty optional means that the node is not such a chain, or that its base
// doesn't fit `kind`; nothing has been written then.
Lowered<std::optional<ReferenceIdx>> lower_reference_expression(LoweredModel& model, DocumentIdx document,
                                                                ElementIdx element, ReferenceKind kind,
                                                                const ExpressionNode& node) {
  std::vector<std::uint32_t> ids;
  std::vector<ChainCast> casts;
  const ExpressionNode* base = nullptr;
  if (!flatten_reference_chain(node, ids, casts, base) || ids.empty()) return std::optional<ReferenceIdx>();
  // `base` is set when the chain starts from an expression and not from a name. Only a member
  // access operand may start that way.
  if (base != nullptr && kind != ReferenceKind::MemberAccessOperand) return std::optional<ReferenceIdx>();
  const sysml_parser::ParseOutput* output = document_output(model, document);
  if (output == nullptr) return LoweringError::InvalidParserReference;

  // When `element` has no chain features of its own, the whole node is lowered as a child and its
  // expression kept on `element`. Without this test, an element that already stands for a chain
  // would get a second copy of it.
  if (base != nullptr && !model.chain_feature_expressions.contains(element)) {
    auto whole = lower_expression_element(model, document, element, node, membership_role::kNone);
    if (!whole.ok()) return whole.error();
    LoweredExpression retained;
    // Under an open `TreeHandoverScope` this node may still be empty, so it must not be read here.
    // The tree stays intact until `finish`, which is why `node` and `base` can still be used
    // below.
    retained.expression = share_expression(node);
    retained.document = document;
    retain_expression(model, element, std::move(retained));
  }

  std::vector<ReferenceStep> steps;
  steps.reserve(casts.size() + (base != nullptr ? 1 : 0));
  if (base != nullptr) {
    auto operand = lower_expression_element(model, document, element, *base, membership_role::kNone);
    if (!operand.ok()) return operand.error();
    // Runs on the new operand's element, so that what lies inside the base hangs on it and not on
    // `element`.
    if (Status s = lower_operand_expression(model, document, operand.value().expression, *base); !s.ok()) {
      return s.error();
    }
    model.tables.operand_entries.push_back(OperandEntry{element, operand.value().expression, operand.value().result, 0});
    // The base's result is the first step, at segment count 0, so it stands ahead of the steps
    // added for casts.
    steps.push_back(ReferenceStep{StepKind::Element, operand.value().result, 0});
  }
  if (!casts.empty()) {
    // Segment totals of the listed references, as running sums.
    std::vector<std::uint64_t> totals(ids.size() + 1, 0);
    // With references of 2 and 1 segments the totals are 0, 2, 3: entry `i` counts the segments in
    // front of reference `i`. A cast at position 1 therefore gets 2.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto view = sysml_parser::qualified_reference_at(*output, ids[i]);
      if (!view) return LoweringError::InvalidParserReference;
      totals[i + 1] = totals[i] + view->segments.size();
    }
    for (const ChainCast& cast : casts) {
      // A cast position counts references, and the lookup turns it into a count of segments.
      // Positions beyond the list are cut to its end, so they get the full total.
      const std::uint64_t total = totals[std::min<std::uint64_t>(cast.position, ids.size())];
      if (total > limits::kCounterMax) return LoweringError::Capacity;
      // The cast's type is recorded as a reference of its own, before the chain; its index goes
      // into the step.
      auto check = record_qualified_reference(model, document, element, cast.type_reference,
                                              ReferenceKind::TypeCheckTarget);
      if (!check.ok()) return check.error();
      steps.push_back(ReferenceStep{StepKind::Reference, check.value(), static_cast<std::uint32_t>(total)});
    }
  }

  // Without a base the node's span already covers just the chain. With one, it would take in the
  // base expression too, so the span is rebuilt from the references alone.
  Span span = node.span;
  if (base != nullptr) {
    const auto first = sysml_parser::qualified_reference_at(*output, ids.front());
    const auto last = sysml_parser::qualified_reference_at(*output, ids.back());
    if (!first || !last) return LoweringError::InvalidParserReference;
    const Span& a = first->reference->span;
    const Span& b = last->reference->span;
    // The first and last reference are compared by offset, not trusted to be in source order. For
    // offset 10, length 3 and offset 20, length 4, the start is 10, the end 24 and the length 14.
    const Span& start = a.offset <= b.offset ? a : b;
    const std::uint64_t end = std::max(a.end(), b.end());
    span = start;
    span.len = end - start.offset;
  }
  auto reference = record_reference_chain(model, document, element, kind, ids, span);
  if (!reference.ok()) return reference.error();
  // Steps are attached after the fact, since `record_reference_chain` takes none and the
  // reference's index is known only now. Without casts or a base the list is empty.
  model.tables.references.edit(reference.value()).steps = std::move(steps);
  return std::optional<ReferenceIdx>(reference.value());
}

// Hands out a wrapped operand once: the entry is removed, so a second call with the same owner and
// span finds nothing. The value is copied before the erase, which ends the life of the map's own
// entry.
std::optional<WrappedOperand> take_wrapped_operand(LoweredModel& model, ElementIdx owner, const Span& span) {
  const auto it = model.wrapped_operands.find({owner, SpanKey(span)});
  if (it == model.wrapped_operands.end()) return std::nullopt;
  WrappedOperand taken = it->second;
  model.wrapped_operands.erase(it);
  return taken;
}

}  // namespace velmar::sysml_resolution::lower
