// The product's envelope and its own records, read straight from the text;
// the elements of `references` and `reasons` and the `projection` are
// buffered and handed to read_projection.cpp.

#include "velmar/diagram/product/read.hpp"

#include <array>

#include "read_values.hpp"

namespace velmar::diagram {
namespace {

using common::JsonKind;
using common::JsonReader;
using common::JsonRecordShape;
using common::JsonStatus;
using common::JsonUnknownMembers;

// At most 127 arrays and objects open at once, the product's own first.
constexpr std::size_t kProductDepthLimit = 127;

constexpr std::array<std::string_view, 8> envelope_keys = {"schemaVersion", "modelDigest",  "documents",
                                                           "sources",       "references",   "selectedView",
                                                           "completeness",  "projection"};
constexpr std::array<std::string_view, 2> document_keys = {"uri", "sourceDomain"};
constexpr std::array<std::string_view, 2> source_keys = {"document", "range"};
constexpr std::array<std::string_view, 4> selected_view_keys = {"reference", "kind", "name", "source"};
constexpr std::array<std::string_view, 2> completeness_keys = {"status", "reasons"};
constexpr std::array<std::string_view, 4> reference_tags = {"qualified-name", "tooling-element-id", "source-anchor",
                                                            "relationship"};

constexpr JsonRecordShape closed(std::string_view name, std::span<const std::string_view> keys) {
  return JsonRecordShape{name, keys, keys.size(), JsonUnknownMembers::Refuse};
}

JsonStatus read_u64(JsonReader& reader, std::uint64_t& out) {
  auto read = reader.read_unsigned(std::numeric_limits<std::uint64_t>::max(), product_read::kU64);
  if (!read) return std::move(read).error();
  out = *read;
  return {};
}

template <class E>
JsonStatus read_name(JsonReader& reader, std::span<const std::string_view> names, E& out) {
  auto read = reader.read_enum(names);
  if (!read) return std::move(read).error();
  out = static_cast<E>(*read);
  return {};
}

JsonStatus read_document(JsonReader& reader, DiagramDocument& out) {
  return common::read_json_record(reader, closed("DiagramDocument", document_keys), [&](std::size_t field) {
    return field == 0 ? common::read_json_string(reader, out.uri)
                      : read_name(reader, source_domain_names(), out.source_domain);
  });
}

// Exactly four unsigned 32-bit numbers.
JsonStatus read_range(JsonReader& reader, std::array<std::uint32_t, 4>& out) {
  static constexpr std::string_view expected = "an array of length 4";
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  if (*kind != JsonKind::Array) return reader.invalid_type(expected);
  auto begun = reader.begin_array();
  if (!begun) return begun;
  for (std::size_t i = 0; i < 4; ++i) {
    auto more = reader.next_element();
    if (!more) return std::move(more).error();
    if (!*more) return reader.error("invalid length " + std::to_string(i) + ", expected " + std::string(expected));
    auto number = reader.read_unsigned(std::numeric_limits<std::uint32_t>::max(), product_read::kU32);
    if (!number) return std::move(number).error();
    out[i] = static_cast<std::uint32_t>(*number);
  }
  auto more = reader.next_element();
  if (!more) return std::move(more).error();
  if (*more) return reader.error_at_next("trailing characters");
  return {};
}

JsonStatus read_source(JsonReader& reader, DiagramSource& out) {
  return common::read_json_record(reader, closed("DiagramSource", source_keys), [&](std::size_t field) {
    return field == 0 ? read_u64(reader, out.document) : read_range(reader, out.range);
  });
}

JsonStatus read_selected_view(JsonReader& reader, SelectedView& out) {
  return common::read_json_record(reader, closed("SelectedView", selected_view_keys),
                                  [&](std::size_t field) -> JsonStatus {
                                    switch (field) {
                                      case 0: return read_u64(reader, out.reference);
                                      case 1: return read_name(reader, view_kind_names(), out.kind);
                                      case 2: return common::read_json_string(reader, out.name);
                                      default: return read_u64(reader, out.source);
                                    }
                                  });
}

JsonStatus read_reason(JsonReader& reader, IncompleteReason& out) {
  auto tagged = reader.read_tagged("code", "IncompleteReason", incomplete_reason_code_names());
  if (!tagged) return std::move(tagged).error();
  return product_read::read_reason_body(tagged->variant, tagged->rest.root(), out);
}

JsonStatus read_completeness(JsonReader& reader, Completeness& out) {
  return common::read_json_record(reader, closed("Completeness", completeness_keys),
                                  [&](std::size_t field) -> JsonStatus {
                                    if (field == 0) return read_name(reader, completeness_status_names(), out.status);
                                    out.reasons.clear();
                                    return common::read_json_list(reader, [&]() -> JsonStatus {
                                      IncompleteReason reason;
                                      auto read = read_reason(reader, reason);
                                      if (!read) return read;
                                      out.reasons.push_back(std::move(reason));
                                      return {};
                                    });
                                  });
}

JsonStatus read_reference(JsonReader& reader, SemanticReference& out) {
  auto tagged = reader.read_tagged("kind", "SemanticReference", reference_tags);
  if (!tagged) return std::move(tagged).error();
  return product_read::read_reference_body(tagged->variant, tagged->rest.root(), out);
}

JsonStatus read_projection(JsonReader& reader, Projection& out) {
  auto tagged = reader.read_tagged("kind", "Projection", view_kind_names());
  if (!tagged) return std::move(tagged).error();
  return product_read::read_projection_body(tagged->variant, tagged->rest.root(), out);
}

template <class T, class F>
JsonStatus read_list(JsonReader& reader, std::vector<T>& out, F&& read_one) {
  out.clear();
  return common::read_json_list(reader, [&]() -> JsonStatus {
    T item{};
    auto read = read_one(reader, item);
    if (!read) return read;
    out.push_back(std::move(item));
    return {};
  });
}

JsonStatus read_envelope(JsonReader& reader, DiagramProduct& out) {
  return common::read_json_record(reader, closed("DiagramProduct", envelope_keys), [&](std::size_t field) -> JsonStatus {
    switch (field) {
      case 0: {
        auto version = reader.read_unsigned(std::numeric_limits<std::uint32_t>::max(), product_read::kU32);
        if (!version) return std::move(version).error();
        out.schema_version = static_cast<std::uint32_t>(*version);
        return {};
      }
      case 1: return common::read_json_string(reader, out.model_digest);
      case 2: return read_list(reader, out.documents, read_document);
      case 3: return read_list(reader, out.sources, read_source);
      case 4: return read_list(reader, out.references, read_reference);
      case 5: return read_selected_view(reader, out.selected_view);
      case 6: return read_completeness(reader, out.completeness);
      default: return read_projection(reader, out.projection);
    }
  });
}

// One buffered part: copied, its tag read, its body read into `out`.
template <class T, class ReadBody>
JsonStatus check_part(const common::JsonValue& value, std::string_view tag, std::string_view enum_name,
                      std::span<const std::string_view> names, T& out, ReadBody read_body) {
  auto buffered = common::buffered_copy(value);
  if (!buffered) return common::JsonError::unplaced("value too large to hold");
  auto tagged = common::read_buffered_tagged(buffered->root(), tag, enum_name, names);
  if (!tagged) return std::move(tagged).error();
  return read_body(tagged->variant, tagged->rest, out);
}

}  // namespace

common::JsonStatus check_product_parts(std::span<const common::JsonValue> references,
                                       std::span<const common::JsonValue> reasons,
                                       const common::JsonValue& projection) {
  for (const common::JsonValue& reference : references) {
    SemanticReference read;
    auto checked = check_part(reference, "kind", "SemanticReference", reference_tags, read,
                              product_read::read_reference_body);
    if (!checked) return checked;
  }
  for (const common::JsonValue& reason : reasons) {
    IncompleteReason read;
    auto checked = check_part(reason, "code", "IncompleteReason", incomplete_reason_code_names(), read,
                              product_read::read_reason_body);
    if (!checked) return checked;
  }
  Projection read;
  return check_part(projection, "kind", "Projection", view_kind_names(), read, product_read::read_projection_body);
}

common::JsonResult<DiagramProduct> parse_diagram_product(std::string_view text) {
  JsonReader reader(text, kProductDepthLimit);
  DiagramProduct product;
  auto read = read_envelope(reader, product);
  if (!read) {
    common::JsonError error = std::move(read).error();
    if (!error.placed()) error = reader.error(std::move(error.message));
    return error;
  }
  auto finished = reader.finish();
  if (!finished) return std::move(finished).error();
  return product;
}

}  // namespace velmar::diagram
