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

// The order is the field number that the switches of `read_envelope` and `read_buffered_envelope`
// work with: "schemaVersion" is 0, "completeness" is 6, and "projection" is 7, taken by `default`.
// A key added or moved here needs both switches changed alike.
constexpr std::array<std::string_view, 8> envelope_keys = {"schemaVersion", "modelDigest",  "documents",
                                                           "sources",       "references",   "selectedView",
                                                           "completeness",  "projection"};
constexpr std::array<std::string_view, 2> document_keys = {"uri", "sourceDomain"};
constexpr std::array<std::string_view, 2> source_keys = {"document", "range"};
constexpr std::array<std::string_view, 4> selected_view_keys = {"reference", "kind", "name", "source"};
constexpr std::array<std::string_view, 2> completeness_keys = {"status", "reasons"};
// The position of a tag is the variant handed to `read_reference_body`, so "source-anchor" reaches
// it as 2; the order has to agree with that function.
constexpr std::array<std::string_view, 4> reference_tags = {"qualified-name", "tooling-element-id", "source-anchor",
                                                            "relationship"};

// Shape of a record that takes its listed keys and refuses unknown members. The keys come in as a
// span, so they must outlive the shape; the callers pass the constant tables above.
constexpr JsonRecordShape closed(std::string_view name, std::span<const std::string_view> keys) {
  return JsonRecordShape{name, keys, keys.size(), JsonUnknownMembers::Refuse};
}

// The number may use the full 64-bit range. `out` is assigned after the read has succeeded, so a
// failure leaves its earlier value.
JsonStatus read_u64(JsonReader& reader, std::uint64_t& out) {
  auto read = reader.read_unsigned(std::numeric_limits<std::uint64_t>::max(), product_read::kU64);
  if (!read) return std::move(read).error();
  out = *read;
  return {};
}

// Turns a name into an enumerator by casting its position in `names`, which is right only while
// the table and the enumeration keep the same order. For the completeness names, "incomplete" is
// at position 1 and becomes the enumerator of value 1. On failure `out` is untouched.
template <class E>
JsonStatus read_name(JsonReader& reader, std::span<const std::string_view> names, E& out) {
  auto read = reader.read_enum(names);
  if (!read) return std::move(read).error();
  out = static_cast<E>(*read);
  return {};
}

// Field numbers are positions in `document_keys`: 0 is the uri, and the one remaining field is the
// source domain.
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
  // The kind is looked at before the array is begun, so that a value of another type is reported
  // with the expected length in its message.
  if (*kind != JsonKind::Array) return reader.invalid_type(expected);
  auto begun = reader.begin_array();
  if (!begun) return begun;
  for (std::size_t i = 0; i < 4; ++i) {
    auto more = reader.next_element();
    if (!more) return std::move(more).error();
    // An array that ends early is reported with the count read so far: for [7, 8] the loop stops
    // at i = 2 with "invalid length 2, expected an array of length 4". The two numbers are already
    // in `out` by then, so a caller must not use the range after a failure.
    if (!*more) return reader.error("invalid length " + std::to_string(i) + ", expected " + std::string(expected));
    auto number = reader.read_unsigned(std::numeric_limits<std::uint32_t>::max(), product_read::kU32);
    if (!number) return std::move(number).error();
    out[i] = static_cast<std::uint32_t>(*number);
  }
  // After four numbers the reader still has to be asked once more, to tell the array's end from a
  // further element. For [1, 2, 3, 4, 5] the answer is yes, and the error is placed at the 5.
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

// The case numbers are positions in `selected_view_keys`. `reference` and `source` are read as
// plain numbers here; nothing in this function compares them with the lengths of the product's
// lists.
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

// Reads in two stages: the "code" text picks the variant, then the remaining members, held in a
// buffer, go to the reader of that variant's body. `tagged` owns that buffer and has to live until
// the body reader returns, which it does as a local of this function.
JsonStatus read_reason(JsonReader& reader, IncompleteReason& out) {
  auto tagged = reader.read_tagged("code", "IncompleteReason", incomplete_reason_code_names());
  if (!tagged) return std::move(tagged).error();
  return product_read::read_reason_body(tagged->variant, tagged->rest.root(), out);
}

JsonStatus read_completeness(JsonReader& reader, Completeness& out) {
  return common::read_json_record(reader, closed("Completeness", completeness_keys),
                                  [&](std::size_t field) -> JsonStatus {
                                    if (field == 0) return read_name(reader, completeness_status_names(), out.status);
                                    // Emptied first, so the list holds the reasons of this read
                                    // alone. A reason is appended once it has been read whole; at
                                    // the first faulty one the reading stops, with the earlier
                                    // reasons left in place.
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

// Works in the same two stages as `read_reason`, with "kind" as the tag.
JsonStatus read_reference(JsonReader& reader, SemanticReference& out) {
  auto tagged = reader.read_tagged("kind", "SemanticReference", reference_tags);
  if (!tagged) return std::move(tagged).error();
  return product_read::read_reference_body(tagged->variant, tagged->rest.root(), out);
}

// The view kind names serve as the tags, so the variant given to `read_projection_body` is
// numbered as in `view_kind_names`. The projection's own kind is not compared here with the kind
// of the selected view.
JsonStatus read_projection(JsonReader& reader, Projection& out) {
  auto tagged = reader.read_tagged("kind", "Projection", view_kind_names());
  if (!tagged) return std::move(tagged).error();
  return product_read::read_projection_body(tagged->variant, tagged->rest.root(), out);
}

// Reads a list into `out`, replacing what it held. Each item starts value-initialized and is moved
// in after its reader succeeded, so a fault in the third item leaves the first two in `out` and
// ends the reading.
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

// Reads the product straight from the text, dispatching on the position of the key in
// `envelope_keys`. `read_buffered_envelope` does the same for a value already in memory, so the
// two must accept the same members.
JsonStatus read_envelope(JsonReader& reader, DiagramProduct& out) {
  return common::read_json_record(reader, closed("DiagramProduct", envelope_keys), [&](std::size_t field) -> JsonStatus {
    switch (field) {
      case 0: {
        // Checked for fitting 32 bits and stored as it is; no comparison with a supported version
        // is made at this point. `read_product_payload` makes that comparison before it reads a
        // product.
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

// One buffered part: its tag read, its body read into `out`.
template <class T, class ReadBody>
JsonStatus read_buffered_part(common::BufferedRef value, std::string_view tag, std::string_view enum_name,
                              std::span<const std::string_view> names, T& out, ReadBody read_body) {
  // Matches the tag against `names` and passes its position on as the variant. `rest` is handed
  // over directly, where the readers on text first take the root of a buffer.
  auto tagged = common::read_buffered_tagged(value, tag, enum_name, names);
  if (!tagged) return std::move(tagged).error();
  return read_body(tagged->variant, tagged->rest, out);
}

// The same over a value the builder holds, read in place.
template <class T, class ReadBody>
JsonStatus read_value_part(const common::JsonValue& value, std::string_view tag, std::string_view enum_name,
                           std::span<const std::string_view> names, T& out, ReadBody read_body) {
  // The reference wraps the caller's value, which therefore has to stay alive and unchanged until
  // the call returns.
  return read_buffered_part(common::BufferedRef(value), tag, enum_name, names, out, read_body);
}

JsonStatus read_buffered_reference(common::BufferedRef value, SemanticReference& out) {
  return read_buffered_part(value, "kind", "SemanticReference", reference_tags, out, product_read::read_reference_body);
}

JsonStatus read_buffered_reason(common::BufferedRef value, IncompleteReason& out) {
  return read_buffered_part(value, "code", "IncompleteReason", incomplete_reason_code_names(), out,
                            product_read::read_reason_body);
}

// ---- the envelope of a buffered value ---------------------------------------

JsonStatus read_buffered_range(common::BufferedRef value, std::array<std::uint32_t, 4>& out) {
  static constexpr std::string_view expected = "an array of length 4";
  if (!value.is_array()) return common::buffered_invalid_type(value, expected);
  // The length is known before any element is read, so a wrong one is reported up front in both
  // directions: five numbers give "invalid length 5", where `read_range` says "trailing
  // characters". The error is made without a place, since a value in memory has no line or column.
  if (value.size() != 4) {
    return common::JsonError::unplaced("invalid length " + std::to_string(value.size()) + ", expected " +
                                       std::string(expected));
  }
  // Counts the elements to find each one's slot. The length check above keeps it below 4 whenever
  // `out` is indexed, so it must stay ahead of this loop.
  std::size_t at = 0;
  return common::read_buffered_list(value, [&](common::BufferedRef element) {
    return product_read::get_u32(element, out[at++]);
  });
}

// The counterpart of `read_envelope` for a value in memory. `document` and `source` fill the
// record they are given, as `get_list` needs for its elements, while `selected` and `completeness`
// write into `out` directly because a product has one of each.
JsonStatus read_buffered_envelope(common::BufferedRef value, DiagramProduct& out) {
  using product_read::get_enum;
  using product_read::get_list;
  using product_read::get_string;
  using product_read::get_u32;
  using product_read::get_u64;
  const auto document = [](common::BufferedRef v, DiagramDocument& document) {
    return common::read_buffered_record(v, closed("DiagramDocument", document_keys),
                                        [&](std::size_t field, common::BufferedRef m) {
                                          return field == 0 ? get_string(m, document.uri)
                                                            : get_enum(m, source_domain_names(), document.source_domain);
                                        });
  };
  const auto source = [](common::BufferedRef v, DiagramSource& source) {
    return common::read_buffered_record(v, closed("DiagramSource", source_keys),
                                        [&](std::size_t field, common::BufferedRef m) {
                                          return field == 0 ? get_u64(m, source.document)
                                                            : read_buffered_range(m, source.range);
                                        });
  };
  const auto selected = [&](common::BufferedRef v) {
    SelectedView& view = out.selected_view;
    return common::read_buffered_record(v, closed("SelectedView", selected_view_keys),
                                        [&](std::size_t field, common::BufferedRef m) -> JsonStatus {
                                          switch (field) {
                                            case 0: return get_u64(m, view.reference);
                                            case 1: return get_enum(m, view_kind_names(), view.kind);
                                            case 2: return get_string(m, view.name);
                                            default: return get_u64(m, view.source);
                                          }
                                        });
  };
  const auto completeness = [&](common::BufferedRef v) {
    return common::read_buffered_record(v, closed("Completeness", completeness_keys),
                                        [&](std::size_t field, common::BufferedRef m) -> JsonStatus {
                                          if (field == 0) {
                                            return get_enum(m, completeness_status_names(), out.completeness.status);
                                          }
                                          return get_list(m, out.completeness.reasons, read_buffered_reason);
                                        });
  };
  // The numbers below are positions in `envelope_keys`, the same as in `read_envelope`; the
  // `default` case is the projection.
  return common::read_buffered_record(value, closed("DiagramProduct", envelope_keys),
                                      [&](std::size_t field, common::BufferedRef m) -> JsonStatus {
                                        switch (field) {
                                          case 0: return get_u32(m, out.schema_version);
                                          case 1: return get_string(m, out.model_digest);
                                          case 2: return get_list(m, out.documents, document);
                                          case 3: return get_list(m, out.sources, source);
                                          case 4: return get_list(m, out.references, read_buffered_reference);
                                          case 5: return selected(m);
                                          case 6: return completeness(m);
                                          default:
                                            return read_buffered_part(m, "kind", "Projection", view_kind_names(),
                                                                      out.projection,
                                                                      product_read::read_projection_body);
                                        }
                                      });
}

}  // namespace

// Fills the references, the reasons and the projection of `out` and leaves its other members as
// they were. The parts are read in that order and the first fault is returned, so a bad reference
// hides a bad projection.
common::JsonStatus read_product_parts(std::span<const common::JsonValue> references,
                                      std::span<const common::JsonValue> reasons, const common::JsonValue& projection,
                                      DiagramProduct& out) {
  out.references.clear();
  out.references.reserve(references.size());
  for (const common::JsonValue& reference : references) {
    // The record is appended first and read in place, unlike in `read_list`. After a failure the
    // list therefore ends with the record that could not be read, and `out` should be dropped. The
    // reason loop below works the same way.
    auto checked = read_value_part(reference, "kind", "SemanticReference", reference_tags, out.references.emplace_back(),
                                   product_read::read_reference_body);
    if (!checked) return checked;
  }
  out.completeness.reasons.clear();
  out.completeness.reasons.reserve(reasons.size());
  for (const common::JsonValue& reason : reasons) {
    auto checked = read_value_part(reason, "code", "IncompleteReason", incomplete_reason_code_names(),
                                   out.completeness.reasons.emplace_back(), product_read::read_reason_body);
    if (!checked) return checked;
  }
  return read_value_part(projection, "kind", "Projection", view_kind_names(), out.projection,
                         product_read::read_projection_body);
}

// Checks by doing the full read into a product that is then thrown away, so it accepts exactly
// what `read_product_parts` accepts, at the same cost. A caller that needs the records as well can
// call that function once instead.
common::JsonStatus check_product_parts(std::span<const common::JsonValue> references,
                                       std::span<const common::JsonValue> reasons,
                                       const common::JsonValue& projection) {
  DiagramProduct read;
  return read_product_parts(references, reasons, projection, read);
}

// Gives either a whole product or the error: the partly filled `product` of a failed read stays
// local and is never returned.
common::JsonResult<DiagramProduct> read_diagram_product(const common::JsonValue& value) {
  DiagramProduct product;
  auto read = read_buffered_envelope(common::BufferedRef(value), product);
  if (!read) return std::move(read).error();
  return product;
}

common::JsonResult<DiagramProduct> parse_diagram_product(std::string_view text) {
  JsonReader reader(text, kProductDepthLimit);
  DiagramProduct product;
  auto read = read_envelope(reader, product);
  if (!read) {
    common::JsonError error = std::move(read).error();
    // The bodies of references, reasons and the projection are read from buffers, where an error
    // may carry no line and column. Such an error gets the reader's current position, which the
    // buffering has already moved past the tagged value's start. An error that has a place keeps
    // it.
    if (!error.placed()) error = reader.error(std::move(error.message));
    return error;
  }
  // Reading the envelope is not enough: the reader must also accept the end of the text, or the
  // product already read is given up for that error.
  auto finished = reader.finish();
  if (!finished) return std::move(finished).error();
  return product;
}

// Sorts a payload into three outcomes. With version 13, "selectedView" and "projection" it is read
// as a product, giving `Product` or, on a fault, `Failed` with a message. With both members but
// another version it is `Failed`. Otherwise the payload record is returned as it was made, without
// an error, so that the caller can treat the input as view data.
ProductPayload read_product_payload(const common::JsonValue& input) {
  constexpr std::uint64_t kProductSchemaVersion = 13;
  using Kind = common::JsonValue::Kind;
  // Members are looked up on objects only. An array, text or null input gives no version and no
  // product members, and so ends in the outcome without an error.
  const common::JsonValue* version = input.kind() == Kind::Object ? input.find("schemaVersion") : nullptr;
  const bool product_members =
      input.kind() == Kind::Object && input.find("selectedView") != nullptr && input.find("projection") != nullptr;
  ProductPayload out;
  // The kind is tested before `as_unsigned` is called, so a version of another type counts as a
  // wrong one. The text "13" with both members present fails as version "13", quotes included,
  // because the message shows the value as JSON; an absent version is shown as null.
  if (version == nullptr || version->kind() != Kind::Unsigned || version->as_unsigned() != kProductSchemaVersion) {
    if (product_members) {
      out.status = ProductPayload::Status::Failed;
      out.error = "unsupported diagram product schema version " +
                  (version != nullptr ? common::write_json_compact(*version) : std::string("null")) + "; expected " +
                  std::to_string(kProductSchemaVersion);
    }
    return out;
  }
  // The right version number alone does not make a product: {"schemaVersion": 13} comes back
  // without an error, like any other input that is not one.
  if (!product_members) return out;
  auto product = read_diagram_product(input);
  if (!product) {
    out.status = ProductPayload::Status::Failed;
    out.error = "invalid diagram product: " + product.error().to_string();
    return out;
  }
  out.status = ProductPayload::Status::Product;
  out.product = std::move(*product);
  return out;
}

}  // namespace velmar::diagram
