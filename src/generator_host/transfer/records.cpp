/*
 * Fixes the byte layout of the records exchanged with generators, on top of TransferWriter and
 * TransferReader. Each encode overload writes its fields in a set order, with no names or markers,
 * and nested records go through further encode calls. A choice between alternatives is written as
 * its number, followed by whatever that alternative carries. The decode functions take the same
 * layout apart for requests and results, stop at the first error and hand it on. Changing the
 * order of fields, enumerators or variant alternatives therefore changes the format for both
 * sides.
 */
#include "velmar/generator_host/transfer/records.hpp"

#include <type_traits>

namespace velmar::generator_host {

using api::MetaclassCode;
using api::RelationshipKindCode;

// The wire numbers are the declaration orders; a few landmarks of both
// tables are pinned here, and the tests compare every name with its number.
static_assert(static_cast<std::uint32_t>(MetaclassCode::ActionDefinition) == 0);
// The encoders cast these enumerators straight to wire numbers. An enumerator inserted ahead of
// Package would move it to 35 and stop the build here.
static_assert(static_cast<std::uint32_t>(MetaclassCode::Package) == 34);
static_assert(static_cast<std::uint32_t>(MetaclassCode::TransitionUsage) == 54);
static_assert(static_cast<std::uint32_t>(MetaclassCode::Namespace) == 110);
static_assert(static_cast<std::uint32_t>(MetaclassCode::Class) == 127);
static_assert(static_cast<std::uint32_t>(MetaclassCode::MetadataFeature) == 145);
// Other also has to come after the named codes: decode_metaclass treats every smaller index as a
// plain enumerator and reads a text only for this one.
static_assert(static_cast<std::uint32_t>(MetaclassCode::Other) == kOtherMetaclassIndex);
static_assert(static_cast<std::uint32_t>(RelationshipKindCode::Containment) == 0);
static_assert(static_cast<std::uint32_t>(RelationshipKindCode::Derivation) == 17);
static_assert(static_cast<std::uint32_t>(RelationshipKindCode::Annotation) == 31);
static_assert(static_cast<std::uint32_t>(RelationshipKindCode::VerifyRequirementTarget) == 73);
static_assert(static_cast<std::uint32_t>(RelationshipKindCode::Other) == kOtherRelationshipKindIndex);

// These enums are cast to their wire numbers too, so new enumerators belong after the existing
// ones.
static_assert(static_cast<std::uint32_t>(api::SourceDomain::External) == 3);
static_assert(static_cast<std::uint32_t>(api::DiagramViewKind::StateTransitionView) == 3);
static_assert(static_cast<std::uint32_t>(api::DiagramViewKind::GeometryView) == 7);

// Variant numbers of the records below.
static_assert(std::variant_size_v<api::GeneratorRelationshipTarget> == 4);
// The encoders write index() as the variant number, so the position of an alternative is part of
// the format. Several of them also pick payloads with std::get_if and a literal index, which would
// select another type after a reordering.
static_assert(std::is_same_v<std::variant_alternative_t<0, api::GeneratorRelationshipTarget>, api::GeneratorElement>);
static_assert(std::is_same_v<std::variant_alternative_t<3, api::GeneratorRelationshipTarget>, api::UnsupportedText>);
static_assert(std::variant_size_v<api::GeneratorEndReference> == 4);
static_assert(std::is_same_v<std::variant_alternative_t<1, api::GeneratorEndReference>,
                             std::vector<api::GeneratorElement>>);
static_assert(std::variant_size_v<api::GeneratorEndTarget> == 5);
static_assert(std::is_same_v<std::variant_alternative_t<1, api::GeneratorEndTarget>, api::GeneratorChainTarget>);
static_assert(std::is_same_v<std::variant_alternative_t<4, api::GeneratorEndTarget>, api::UnsupportedEnd>);
static_assert(std::variant_size_v<api::GeneratorConnectorEndTarget> == 3);
static_assert(std::is_same_v<std::variant_alternative_t<1, api::GeneratorConnectorEndTarget>, api::GeneratorEndChain>);
static_assert(std::variant_size_v<api::GeneratorLiteralValue> == 4);
static_assert(std::is_same_v<std::variant_alternative_t<1, api::GeneratorLiteralValue>, std::int64_t>);
static_assert(std::is_same_v<std::variant_alternative_t<3, api::GeneratorLiteralValue>, std::string>);
static_assert(std::is_same_v<std::variant_alternative_t<2, decltype(api::GeneratorExpressionNode::kind)>,
                             api::GeneratorOperatorNode>);
static_assert(std::variant_size_v<api::DiagramReference> == 4);
static_assert(std::is_same_v<std::variant_alternative_t<2, api::DiagramReference>, api::SourceAnchorReference>);
// This enum is not a std::variant, but its values go out as variant numbers in the same way and
// decide which payload follows.
static_assert(static_cast<std::uint8_t>(api::GeneratorRequirementTyping::Variant::TypedPartial) == 1);
static_assert(static_cast<std::uint8_t>(api::GeneratorRequirementTyping::Variant::MultiplePartial) == 4);
static_assert(static_cast<std::uint8_t>(api::GeneratorRequirementTyping::Variant::Multiple) == 8);

// Each number takes one byte while it is below 128, so a range near the top of a document costs
// four bytes.
void encode(TransferWriter& out, const api::SourceRange& value) {
  out.unsigned_integer(value.start_line);
  out.unsigned_integer(value.start_character);
  out.unsigned_integer(value.end_line);
  out.unsigned_integer(value.end_character);
}

void encode(TransferWriter& out, const api::SourceReference& value) {
  out.text(value.uri);
  encode(out, value.range);
}

void encode(TransferWriter& out, const api::Metaclass& value) {
  // Package goes out as the number 34 alone. The text follows for Other only, and decode_metaclass
  // relies on that: a text after a named code would be read as the next field.
  out.variant(static_cast<std::uint32_t>(value.code()));
  if (value.is_other()) out.text(value.other_text());
}

void encode(TransferWriter& out, const api::RelationshipKind& value) {
  // Same shape as a metaclass, but numbered from the table of relationship kinds; Derivation is 17
  // with no text behind it.
  out.variant(static_cast<std::uint32_t>(value.code()));
  if (value.is_other()) out.text(value.other_text());
}

void encode(TransferWriter& out, api::SourceDomain value) { out.variant(static_cast<std::uint32_t>(value)); }
void encode(TransferWriter& out, api::DiagramViewKind value) { out.variant(static_cast<std::uint32_t>(value)); }

// Elements are embedded whole wherever a record holds one, for instance as a relationship target
// or a requirement's definition. A field added here shifts the bytes of all those records as well.
void encode(TransferWriter& out, const api::GeneratorElement& value) {
  out.text(value.handle);
  out.text(value.identity);
  encode(out, value.metaclass);
  encode(out, value.name);
  out.text(value.qualified_name);
  out.boolean(value.library);
}

void encode(TransferWriter& out, const api::GeneratorModelInfo& value) {
  out.text(value.model_digest);
  out.text(value.velmar_version);
  out.text(value.generator_api_version);
}

void encode(TransferWriter& out, const api::GeneratorMultiplicity& value) {
  encode(out, value.lower);
  encode(out, value.upper);
  out.boolean(value.ordered);
  encode(out, value.unique);
  // Reserved fields are written like the others, because they hold their place in the layout;
  // leaving one out would shift what follows.
  out.boolean(value.reserved_flag);
}

// The order is the only thing that tells the fields apart. Swapping two neighbouring booleans
// would still compile and decode without an error, yet give each the other's meaning.
void encode(TransferWriter& out, const api::GeneratorElementDetail& value) {
  encode(out, value.element);
  encode(out, value.owner);
  encode(out, value.name);
  encode(out, value.reserved_text);
  out.text(value.document_uri);
  encode(out, value.range);
  out.boolean(value.is_definition);
  encode(out, value.documentation);
  encode(out, value.short_name);
  encode(out, value.direction);
  out.boolean(value.is_derived);
  out.boolean(value.is_constant);
  out.boolean(value.is_abstract);
  out.boolean(value.is_variation);
  out.boolean(value.is_individual);
  out.boolean(value.reserved_flag);
  encode(out, value.is_composite);
  encode(out, value.is_reference);
  out.boolean(value.is_end);
  encode(out, value.is_ordered);
  encode(out, value.is_unique);
  encode(out, value.multiplicity);
  encode(out, value.value);
}

void encode(TransferWriter& out, const api::GeneratorRelationship& value) {
  encode(out, value.kind);
  encode(out, value.source);
  // The number must come before the payload, since the reader needs it to know which payload to
  // expect.
  out.variant(static_cast<std::uint32_t>(value.target.index()));
  std::visit(
      [&](const auto& target) {
        using T = std::decay_t<decltype(target)>;
        // Both wrappers are reduced to their text, giving the two the same payload; only the
        // variant number written above keeps unresolved and unsupported targets apart.
        if constexpr (std::is_same_v<T, api::UnresolvedText> || std::is_same_v<T, api::UnsupportedText>) {
          encode(out, target.text);
        } else {
          encode(out, target);
        }
      },
      value.target);
  out.byte(value.provenance);
  encode(out, value.range);
}

// The variant decides the payload: one definition with a provenance byte, a list of types, or
// nothing beyond the number. TypedPartial, for example, is 1, then an element, then the byte.
void encode(TransferWriter& out, const api::GeneratorRequirementTyping& value) {
  using Variant = api::GeneratorRequirementTyping::Variant;
  out.variant(static_cast<std::uint32_t>(value.variant));
  switch (value.variant) {
    case Variant::Typed:
    case Variant::TypedPartial:
      // The number already promises an element, so an absent definition is written as a
      // default-constructed one; skipping it would make the provenance byte read as part of an
      // element.
      encode(out, value.definition.value_or(api::GeneratorElement{}));
      out.byte(value.provenance);
      break;
    case Variant::MultiplePartial:
    case Variant::Multiple:
      encode(out, value.types);
      break;
    // The other variants are complete with their number.
    default:
      break;
  }
}

void encode(TransferWriter& out, const api::GeneratorEndReference& value) {
  out.variant(static_cast<std::uint32_t>(value.index()));
  // At most one of these matches. Alternatives 2 and 3 carry nothing, so their number is the whole
  // encoding.
  if (const auto* element = std::get_if<0>(&value)) encode(out, *element);
  if (const auto* candidates = std::get_if<1>(&value)) encode(out, *candidates);
}

void encode(TransferWriter& out, const api::GeneratorEndTarget& value) {
  out.variant(static_cast<std::uint32_t>(value.index()));
  if (const auto* element = std::get_if<0>(&value)) encode(out, *element);
  // A chain keeps both its elements and its text, in that order. Alternative 2 carries a candidate
  // list, while 3 and 4 end after the number.
  if (const auto* chain = std::get_if<1>(&value)) {
    encode(out, chain->elements);
    out.text(chain->text);
  }
  if (const auto* ambiguous = std::get_if<2>(&value)) encode(out, ambiguous->candidates);
}

void encode(TransferWriter& out, const api::GeneratorSatisfyRelationship& value) {
  out.text(value.identity);
  encode(out, value.satisfied);
  encode(out, value.satisfier);
  // The three trailing fields go out as raw bytes rather than through boolean(), so a value other
  // than 0 or 1 reaches the reader unchanged.
  out.byte(value.satisfy_flag);
  out.byte(value.reserved_flag);
  out.byte(value.publication_flagged);
}

void encode(TransferWriter& out, const api::GeneratorRequirementVerification& value) {
  out.text(value.identity);
  encode(out, value.verification);
  encode(out, value.requirement);
  out.byte(value.reserved_flag);
  out.byte(value.reserved_kind);
  out.byte(value.publication_flagged);
}

void encode(TransferWriter& out, const api::GeneratorDerivationRelationship& value) {
  out.text(value.identity);
  // Three separate fields in a row, told apart only by their order: originals, derived
  // requirements, then the remaining ends.
  encode(out, value.original_requirements);
  encode(out, value.derived_requirements);
  encode(out, value.other_ends);
  out.byte(value.reserved_flag);
  out.byte(value.publication_flagged);
}

void encode(TransferWriter& out, const api::GeneratorConnectorEnd& value) {
  out.unsigned_integer(value.index);
  encode(out, value.feature);
  // Numbers 0 and 1 are followed by a reference or by a chain's steps and text; number 2 stands
  // alone.
  out.variant(static_cast<std::uint32_t>(value.target.index()));
  if (const auto* reference = std::get_if<0>(&value.target)) encode(out, *reference);
  if (const auto* chain = std::get_if<1>(&value.target)) {
    encode(out, chain->steps);
    out.text(chain->text);
  }
}

void encode(TransferWriter& out, const api::GeneratorExpression& value) {
  out.byte(value.expression_state);
  encode(out, value.root);
  // Nodes follow in the order of the vector, each as kind number, payload and range. The root is
  // written ahead of them, so a reader has it before the first node.
  out.count(value.nodes.size());
  for (const api::GeneratorExpressionNode& node : value.nodes) {
    out.variant(static_cast<std::uint32_t>(node.kind.index()));
    std::visit(
        [&](const auto& kind) {
          using T = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<T, api::GeneratorLiteralNode>) {
            // A literal carries a second number, for the type of its value, inside the one for the
            // node kind. The integer -3 gives value type 1 and then the zigzag form 5; the units
            // come last for all four types.
            out.variant(static_cast<std::uint32_t>(kind.value.index()));
            std::visit(
                [&](const auto& literal) {
                  using L = std::decay_t<decltype(literal)>;
                  if constexpr (std::is_same_v<L, bool>) {
                    out.boolean(literal);
                  } else if constexpr (std::is_same_v<L, std::int64_t>) {
                    out.signed_integer(literal);
                  } else if constexpr (std::is_same_v<L, double>) {
                    out.real(literal);
                  } else {
                    out.text(literal);
                  }
                },
                kind.value);
            encode(out, kind.units);
          } else if constexpr (std::is_same_v<T, api::GeneratorReferenceNode>) {
            encode(out, kind.element);
            out.text(kind.text);
          } else if constexpr (std::is_same_v<T, api::GeneratorOperatorNode>) {
            out.text(kind.op);
            encode(out, kind.operands);
          } else {
            // Takes the node kinds not named above, which must have children. A new kind without
            // that member fails to compile here, but one that has it is accepted and its other
            // fields are not written.
            encode(out, kind.children);
          }
        },
        node.kind);
    encode(out, node.range);
  }
}

void encode(TransferWriter& out, const api::DiagramReference& value) {
  // The number comes first because the four layouts differ: three of them end with the source
  // domain, while a source anchor puts its range after it.
  out.variant(static_cast<std::uint32_t>(value.index()));
  std::visit(
      [&](const auto& reference) {
        using T = std::decay_t<decltype(reference)>;
        if constexpr (std::is_same_v<T, api::QualifiedReference>) {
          out.text(reference.document);
          out.text(reference.qualified_name);
          encode(out, reference.source_domain);
        } else if constexpr (std::is_same_v<T, api::ToolingElementIdReference>) {
          out.text(reference.element_id);
          encode(out, reference.source_domain);
        } else if constexpr (std::is_same_v<T, api::SourceAnchorReference>) {
          out.text(reference.document);
          encode(out, reference.owner_qualified_name);
          encode(out, reference.metaclass);
          encode(out, reference.source_domain);
          encode(out, reference.range);
        } else {
          // Reached by the one remaining alternative, a reference to a relationship by its source,
          // kind and ordinal.
          out.text(reference.document);
          out.text(reference.source_qualified_name);
          encode(out, reference.relationship_kind);
          out.unsigned_integer(reference.ordinal);
          encode(out, reference.source_domain);
        }
      },
      value);
}

void encode(TransferWriter& out, const api::ViewCatalogEntry& value) {
  out.text(value.handle);
  encode(out, value.reference);
  encode(out, value.kind);
  out.text(value.name);
  encode(out, value.source);
}

DecodeResult<api::Metaclass> decode_metaclass(TransferReader& in) {
  // The limit is one above Other, so Other itself is accepted and anything larger fails as an
  // invalid variant before the cast below.
  auto index = in.variant(kOtherMetaclassIndex + 1);
  if (!index) return common::failure(index.error());
  if (*index < kOtherMetaclassIndex) return api::Metaclass(static_cast<MetaclassCode>(*index));
  // If this fails, the reader stands after the variant number, since text() goes back only to its
  // own start. Callers should not go on reading from there.
  auto text = in.text();
  if (!text) return common::failure(text.error());
  return api::Metaclass::other(std::move(text).value());
}

// Follows decode_metaclass step by step with its own table and limit, so the two need to change
// together.
DecodeResult<api::RelationshipKind> decode_relationship_kind(TransferReader& in) {
  auto index = in.variant(kOtherRelationshipKindIndex + 1);
  if (!index) return common::failure(index.error());
  if (*index < kOtherRelationshipKindIndex) return api::RelationshipKind(static_cast<RelationshipKindCode>(*index));
  auto text = in.text();
  if (!text) return common::failure(text.error());
  return api::RelationshipKind::other(std::move(text).value());
}

// The bytes do not say which request they hold; the operation decides, so both sides must agree on
// it beforehand. The switch has no default label, which lets compilers warn when a new operation
// is not handled.
DecodeResult<QueryRequest> decode_query_request(api::GeneratorQueryOperation operation,
                                                std::span<const std::uint8_t> bytes) {
  using Op = api::GeneratorQueryOperation;
  TransferReader in(bytes);
  switch (operation) {
    case Op::ElementsByMetaclass: {
      auto present = in.option_tag();
      if (!present) return common::failure(present.error());
      // A missing name is a valid request and gives a default MetaclassRequest: the single byte 0.
      // For "Package" the bytes are 1, 7 and the seven letters.
      if (!*present) return QueryRequest(MetaclassRequest{});
      auto name = in.text();
      if (!name) return common::failure(name.error());
      return QueryRequest(MetaclassRequest{std::move(name).value()});
    }
    case Op::ChildElements:
    case Op::ElementInspection:
    case Op::DirectTyping:
    case Op::ElementRelationships:
    case Op::EffectiveFeatures:
    case Op::RequirementTyping:
    case Op::DiagramView:
    case Op::ElementExpression:
    case Op::ElementConnectors: {
      auto handle = in.text();
      if (!handle) return common::failure(handle.error());
      return QueryRequest(HandleRequest{std::move(handle).value()});
    }
    case Op::ModelInfo:
    case Op::RootElements:
    case Op::SatisfyRelationships:
    case Op::RequirementVerifications:
    case Op::DiagramViewCatalog:
    case Op::DerivationRelationships:
      break;
  }
  // Operations without parameters end here, and their bytes are not read.
  return QueryRequest(NoRequest{});
}

std::vector<std::uint8_t> encode_generator_arguments(std::span<const std::string> arguments) {
  TransferWriter out;
  out.count(arguments.size());
  // Each argument has its own length prefix, so empty ones and ones with spaces keep their
  // boundaries: "a" and "bc" follow the count as 1, a, 2, b, c.
  for (const std::string& argument : arguments) out.text(argument);
  return std::move(out).take();
}

// Reads either a list of files or a message. The listener is passed on for each file's content,
// and its offsets refer to the reader's whole input, so they keep rising from one file to the
// next.
DecodeResult<GeneratorOutput> decode_generator_result(TransferReader& in,
                                                      const std::function<void(std::size_t, std::size_t)>& copied) {
  auto tag = in.variant(2);
  if (!tag) return common::failure(tag.error());
  // variant(2) has already refused anything above 1, so what passes this test is 0, the file list.
  if (*tag == 1) {
    auto message = in.text();
    if (!message) return common::failure(message.error());
    return GeneratorOutput(std::move(message).value());
  }
  auto count = in.count();
  if (!count) return common::failure(count.error());
  std::vector<GeneratedFile> files;
  // count() has compared the number with the bytes left, and each file needs at least two, one for
  // each of its length prefixes.
  files.reserve(*count);
  for (std::size_t i = 0; i < *count; ++i) {
    auto path = in.text();
    // An error in any file drops those read before it; the caller gets the error and no partial
    // list.
    if (!path) return common::failure(path.error());
    auto content = in.byte_string(copied);
    if (!content) return common::failure(content.error());
    files.push_back({std::move(path).value(), std::move(content).value()});
  }
  return GeneratorOutput(std::move(files));
}

std::vector<std::uint8_t> encode_generator_result(const GeneratorOutput& output) {
  TransferWriter out;
  // Writes what decode_generator_result reads: alternative 0 holds the files and 1 the message, so
  // the order of the alternatives in GeneratorOutput has to match the tags tested there.
  out.variant(static_cast<std::uint32_t>(output.index()));
  if (const auto* files = std::get_if<0>(&output)) {
    out.count(files->size());
    for (const GeneratedFile& file : *files) {
      out.text(file.path);
      // Content goes out as raw bytes and need not be UTF-8, unlike the path, which the reader
      // checks.
      out.byte_string(file.content);
    }
  } else {
    out.text(std::get<1>(output));
  }
  return std::move(out).take();
}

}  // namespace velmar::generator_host
