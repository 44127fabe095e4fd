#pragma once

// The transfer forms of the generator query records, the query requests
// and responses, and a generator's arguments and result. Records are the
// generator query API's structs written field by field in declaration
// order; a variant's number is its alternative's position, pinned here by
// static_assert against the numbers generators are built with.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "velmar/generator_api/diagram_publication.hpp"
#include "velmar/generator_api/operations.hpp"
#include "velmar/generator_host/transfer/encoding.hpp"

namespace velmar::generator_host {

namespace api = generator_api;

// The wire numbers of the named metaclasses and relationship kinds are
// their declaration order; `Other` is written as the number after the
// last named value, followed by its text.
inline constexpr std::uint32_t kOtherMetaclassIndex = 146;
inline constexpr std::uint32_t kOtherRelationshipKindIndex = 74;

void encode(TransferWriter& out, const api::SourceRange& value);
void encode(TransferWriter& out, const api::SourceReference& value);
void encode(TransferWriter& out, const api::Metaclass& value);
void encode(TransferWriter& out, const api::RelationshipKind& value);
void encode(TransferWriter& out, api::SourceDomain value);
void encode(TransferWriter& out, api::DiagramViewKind value);
void encode(TransferWriter& out, const api::GeneratorElement& value);
void encode(TransferWriter& out, const api::GeneratorModelInfo& value);
void encode(TransferWriter& out, const api::GeneratorMultiplicity& value);
void encode(TransferWriter& out, const api::GeneratorElementDetail& value);
void encode(TransferWriter& out, const api::GeneratorRelationship& value);
void encode(TransferWriter& out, const api::GeneratorRequirementTyping& value);
void encode(TransferWriter& out, const api::GeneratorEndReference& value);
void encode(TransferWriter& out, const api::GeneratorEndTarget& value);
void encode(TransferWriter& out, const api::GeneratorSatisfyRelationship& value);
void encode(TransferWriter& out, const api::GeneratorRequirementVerification& value);
void encode(TransferWriter& out, const api::GeneratorDerivationRelationship& value);
void encode(TransferWriter& out, const api::GeneratorConnectorEnd& value);
void encode(TransferWriter& out, const api::GeneratorExpression& value);
void encode(TransferWriter& out, const api::DiagramReference& value);
void encode(TransferWriter& out, const api::ViewCatalogEntry& value);
/// A view's diagram publication (diagram_records.cpp).
void encode(TransferWriter& out, const api::DiagramPublication& value);

/// A text, an optional value and a list by the rules of the encoding.
inline void encode(TransferWriter& out, const std::string& value) { out.text(value); }
inline void encode(TransferWriter& out, bool value) { out.boolean(value); }
inline void encode(TransferWriter& out, std::uint32_t value) { out.unsigned_integer(value); }
template <typename T>
void encode(TransferWriter& out, const std::optional<T>& value) {
  out.option_tag(value.has_value());
  if (value) encode(out, *value);
}
template <typename T>
void encode(TransferWriter& out, const std::vector<T>& value) {
  out.count(value.size());
  for (const T& item : value) encode(out, item);
}

/// Metaclass and relationship kind as read back (a generator may send
/// them; the tests read what was written).
[[nodiscard]] DecodeResult<api::Metaclass> decode_metaclass(TransferReader& in);
[[nodiscard]] DecodeResult<api::RelationshipKind> decode_relationship_kind(TransferReader& in);

/// The request of an operation: nothing, a handle text, or the optional
/// metaclass name of the elements-by-metaclass operation.
struct NoRequest {
  friend bool operator==(const NoRequest&, const NoRequest&) = default;
};
struct HandleRequest {
  std::string handle;
  friend bool operator==(const HandleRequest&, const HandleRequest&) = default;
};
struct MetaclassRequest {
  std::optional<std::string> metaclass;
  friend bool operator==(const MetaclassRequest&, const MetaclassRequest&) = default;
};
using QueryRequest = std::variant<NoRequest, HandleRequest, MetaclassRequest>;

/// Decodes the request record of `operation` from the front of `bytes`;
/// bytes after the record are ignored, and an operation without a request
/// does not look at them.
[[nodiscard]] DecodeResult<QueryRequest> decode_query_request(api::GeneratorQueryOperation operation,
                                                              std::span<const std::uint8_t> bytes);

/// A response: 0x00 and the success value, or 0x01 and the error text.
template <typename T>
[[nodiscard]] std::vector<std::uint8_t> encode_query_response(const api::QueryResult<T>& result) {
  TransferWriter out;
  if (result) {
    out.variant(0);
    encode(out, *result);
  } else {
    out.variant(1);
    out.text(api::fmt_generator_query_error(result.error()));
  }
  return std::move(out).take();
}

/// The generator's arguments: a list of texts.
[[nodiscard]] std::vector<std::uint8_t> encode_generator_arguments(std::span<const std::string> arguments);

struct GeneratedFile {
  std::string path;
  std::vector<std::uint8_t> content;
  friend bool operator==(const GeneratedFile&, const GeneratedFile&) = default;
};
/// What a generator returned: its files, or its own failure message.
using GeneratorOutput = std::variant<std::vector<GeneratedFile>, std::string>;

/// Reads a generator's result from the front of `in` (the caller refuses
/// bytes left after it). The result tag is a 32-bit index below 2. When
/// given, `copied` is told, as each file's content is copied out a few MiB
/// at a time, the reader positions [from, to) of the bytes just copied (so
/// a caller reading guest memory can give those pages back while the host's
/// copy grows, and never holds a large file twice).
[[nodiscard]] DecodeResult<GeneratorOutput> decode_generator_result(
    TransferReader& in, const std::function<void(std::size_t from, std::size_t to)>& copied = {});
/// The encoding a generator writes for `output` (for tests and fixtures).
[[nodiscard]] std::vector<std::uint8_t> encode_generator_result(const GeneratorOutput& output);

}  // namespace velmar::generator_host
