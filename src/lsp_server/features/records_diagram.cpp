/*
 * Reads the parameters of the diagram, drawing, layout and generation requests from ordered JSON
 * and writes their results. Most readers describe a record as a table of fields bound by reference
 * to a local record, run read_fields over it, and pass the error and the record to finish. Tagged
 * references get their table from the chosen alternative, and large held values such as a product
 * or graph are converted by a loop with its own stack, within a depth limit. Writers build members
 * in output order, and those that carry wide durations return an error when one does not fit a
 * u64.
 */
#include "velmar/lsp_server/features/records_diagram.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "record_reader.hpp"

namespace velmar::lsp_server::features {
namespace diagram_records_detail {

using nlohmann::ordered_json;
using records_detail::FieldError;
using records_detail::invalid_type;
using records_detail::invalid_value;
using records_detail::OrderedField;
using records_detail::UnknownKeys;

constexpr const auto& view_kind_texts = sysml_query::kDiagramViewKindLabels;

// The position in this list is the shared index of a reference kind: reference_of_tag and
// reference_variant_names use it on reading, and the writer looks up record.index() here. The
// alternatives of DiagramReferenceChoice therefore have to stand in the same order. For example,
// "source-anchor" is index 2, which gives a SourceAnchorReference.
constexpr std::array<std::string_view, 4> reference_tags = {"qualified-name", "tooling-element-id", "source-anchor",
                                                            "relationship"};

std::optional<DiagramViewKind> view_kind_of(std::string_view text) { return sysml_query::diagram_view_kind_of_label(text); }

// Joins the outcome of read_fields with the record it filled. The error wins, and a partly filled
// record is then dropped.
template <class Record>
RecordResult<Record> finish(std::optional<RecordError> error, Record record) {
  if (error) return std::move(*error);
  return record;
}

// These thin wrappers fix the JSON type and the output type of the shared readers, so the field
// builders below can call them without template arguments.
FieldError read_text_field(const ordered_json& v, std::string& out) { return records_detail::read_text(v, out); }
FieldError read_optional_text_field(const ordered_json& v, std::optional<std::string>& out) {
  return records_detail::read_optional_text(v, out);
}
FieldError read_list_field(const ordered_json& v, std::vector<std::string>& out) {
  return records_detail::read_text_list(v, out);
}

// A required text field, an optional text (null for absent) and a list of
// texts (missing: empty; null refused).
OrderedField text_field(std::string_view key, std::string& out) {
  // The lambda keeps a reference to out, so the string has to outlive the field and stay at the
  // same address until reading is done. The readers meet this by building the table over a local
  // record.
  return OrderedField{key, false, false, [&out](const ordered_json& v) { return read_text_field(v, out); }};
}
// The caller decides whether the array form may stop before this field. With array_may_end false,
// an array has to carry a null there to say the text is absent, while an object may simply leave
// out the key.
OrderedField optional_text_field(std::string_view key, std::optional<std::string>& out, bool array_may_end) {
  return OrderedField{key, true, array_may_end,
                      [&out](const ordered_json& v) { return read_optional_text_field(v, out); }};
}
// One flag sets both ways of being left out: required makes a missing key and a short array fail.
// The final true hands a null to the list reader, which answers "invalid type: null, expected a
// sequence" instead of treating the list as absent.
OrderedField list_field(std::string_view key, std::vector<std::string>& out, bool required = false) {
  return OrderedField{key, !required, !required, [&out](const ordered_json& v) { return read_list_field(v, out); },
                      true};
}

// Any JSON number (an integer to the nearest double), null for absent.
FieldError read_optional_double(const ordered_json& value, std::optional<double>& out) {
  // A null given for width or height does not get here, because read_fields skips it for an
  // optional field. An integer is accepted, so 640 is stored as 640.0.
  if (!value.is_number()) return invalid_type(value, "f64");
  out = value.get<double>();
  return std::nullopt;
}

// Numbers are not taken as truth values: 1 gives "invalid type: integer `1`, expected a boolean".
FieldError read_bool(const ordered_json& value, bool& out) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  out = value.get<bool>();
  return std::nullopt;
}

// Builds the field table for whichever alternative choice holds now. The fields point into that
// alternative, so choice must not be moved or given another alternative until they have been read.
// The order within each table is also the order of the array form after its tag.
std::vector<OrderedField> reference_fields(DiagramReferenceChoice& choice) {
  std::vector<OrderedField> fields;
  std::visit(
      [&](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, QualifiedNameReference>) {
          fields = {text_field("document", r.document), text_field("qualifiedName", r.qualified_name),
                    text_field("sourceDomain", r.source_domain)};
        } else if constexpr (std::is_same_v<R, ToolingElementIdReference>) {
          fields = {text_field("elementId", r.element_id), text_field("sourceDomain", r.source_domain)};
        } else if constexpr (std::is_same_v<R, SourceAnchorReference>) {
          // The owner is optional but may not be left off an array, so the array form of a source
          // anchor has five entries after the tag, with null for a missing owner.
          fields = {text_field("document", r.document), optional_text_field("ownerQualifiedName", r.owner_qualified_name, false),
                    text_field("metaclass", r.metaclass), text_field("sourceDomain", r.source_domain),
                    OrderedField{"range", false, false, [&r](const ordered_json& v) {
                                   return records_detail::nested(read_diagram_range_choice(v), r.range);
                                 }}};
        } else {
          // The remaining alternative is the relationship. A new alternative added to the variant
          // would land in this branch too unless it gets its own test above.
          fields = {text_field("document", r.document), text_field("sourceQualifiedName", r.source_qualified_name),
                    text_field("relationshipKind", r.relationship_kind),
                    OrderedField{"ordinal", false, false,
                                 [&r](const ordered_json& v) { return records_detail::read_u32(v, r.ordinal); }},
                    text_field("sourceDomain", r.source_domain)};
        }
      },
      choice);
  return fields;
}

// Names used in messages, matched by index to reference_tags.
constexpr std::array<std::string_view, 4> reference_variant_names = {"QualifiedName", "ToolingElementId",
                                                                     "SourceAnchor", "Relationship"};

// Creates an empty alternative for the fields to fill. Callers pass an index found in
// reference_tags, so the default case stands for 3, the relationship.
DiagramReferenceChoice reference_of_tag(std::size_t index) {
  switch (index) {
    case 0:
      return QualifiedNameReference{};
    case 1:
      return ToolingElementIdReference{};
    case 2:
      return SourceAnchorReference{};
    default:
      return RelationshipReference{};
  }
}

}  // namespace diagram_records_detail

using namespace diagram_records_detail;

std::string_view diagram_view_kind_text(DiagramViewKind kind) noexcept { return sysml_query::diagram_view_kind_label(kind); }

// Accepts a kind in two forms: its label as a string, or an object whose single key is the label
// and whose value is null. Both give the same result.
RecordResult<DiagramViewKind> read_diagram_view_kind(const ordered_json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (auto kind = view_kind_of(text)) return *kind;
    return RecordError{records_detail::json_unknown_variant(text, view_kind_texts)};
  }
  if (value.is_object()) {
    // An empty object is refused here as well, which is what makes the use of begin() below valid.
    if (value.size() != 1) return RecordError{invalid_value(value, "map with a single key")};
    const auto member = value.begin();
    // The key is looked up before the value is checked, so an unknown label is reported even when
    // its value is also wrong.
    const auto kind = view_kind_of(member.key());
    if (!kind) return RecordError{records_detail::json_unknown_variant(member.key(), view_kind_texts)};
    if (!member.value().is_null()) return RecordError{invalid_type(member.value(), "unit variant")};
    return *kind;
  }
  return RecordError{invalid_type(value, "enum DiagramViewKind")};
}

RecordResult<DiagramRangeChoice> read_diagram_range_choice(const ordered_json& value) {
  DiagramRangeChoice record;
  std::array fields{
      OrderedField{"startLine", false, false,
                   [&](const ordered_json& v) { return records_detail::read_u32(v, record.start_line); }},
      OrderedField{"startCharacter", false, false,
                   [&](const ordered_json& v) { return records_detail::read_u32(v, record.start_character); }},
      OrderedField{"endLine", false, false,
                   [&](const ordered_json& v) { return records_detail::read_u32(v, record.end_line); }},
      OrderedField{"endCharacter", false, false,
                   [&](const ordered_json& v) { return records_detail::read_u32(v, record.end_character); }},
  };
  // The walk has to finish in its own statement before the record is moved below. The lambdas
  // write through references to this local, and the arguments of a single call have no fixed
  // order.
  auto error = records_detail::read_fields(value, "DiagramRangeChoice", "struct DiagramRangeChoice with 4 elements",
                                            std::span<OrderedField>(fields));
  return finish(std::move(error), std::move(record));
}

// Reads a reference whose alternative is named by a tag. In the array form the tag is the first
// element and the fields follow by position; in the object form it is the member kind, which may
// stand anywhere. Either way the tag picks an empty alternative, whose field table then reads the
// rest.
RecordResult<DiagramReferenceChoice> read_diagram_reference_choice(const ordered_json& value) {
  constexpr std::string_view expectation = "internally tagged enum DiagramReferenceChoice";
  if (value.is_array()) {
    // Without this test the tag lookup at index 0 would go past the end of the array.
    if (value.empty()) return RecordError{"invalid length 0, expected " + std::string(expectation)};
    const ordered_json& tag = value[0];
    if (!tag.is_string()) return RecordError{invalid_type(tag, "variant identifier")};
    const auto found = std::find(reference_tags.begin(), reference_tags.end(), tag.get_ref<const std::string&>());
    if (found == reference_tags.end()) {
      return RecordError{records_detail::json_unknown_variant(tag.get_ref<const std::string&>(), reference_tags)};
    }
    const auto index = static_cast<std::size_t>(found - reference_tags.begin());
    DiagramReferenceChoice choice = reference_of_tag(index);
    std::vector<OrderedField> fields = reference_fields(choice);
    const std::string variant_expectation = "struct variant DiagramReferenceChoice::" +
                                            std::string(reference_variant_names[index]) + " with " +
                                            std::to_string(fields.size()) + " elements";
    // The tag is not counted. The length has to match exactly and is checked before an element is
    // read. For example, ["tooling-element-id","e1"] has 1 of 2 fields and fails with "invalid
    // length 1, expected struct variant DiagramReferenceChoice::ToolingElementId with 2 elements".
    const std::size_t present = value.size() - 1;
    if (present != fields.size()) {
      return RecordError{"invalid length " + std::to_string(present) + ", expected " + variant_expectation};
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const ordered_json& element = value[i + 1];
      // A null leaves the optional owner text empty. Testing optional alone is enough, because no
      // field from reference_fields sets null_is_value.
      if (fields[i].optional && element.is_null()) continue;
      if (auto error = fields[i].read(element)) return RecordError{std::move(*error)};
    }
    return choice;
  }
  if (!value.is_object()) return RecordError{invalid_type(value, expectation)};
  // The table cannot be chosen until kind has been seen, and kind may come last. The other members
  // are therefore copied to rest in their order and read after the loop.
  std::optional<std::size_t> index;
  ordered_json rest = ordered_json::object();
  for (auto member = value.begin(); member != value.end(); ++member) {
    if (member.key() == "kind") {
      if (!member.value().is_string()) return RecordError{invalid_type(member.value(), "variant identifier")};
      const auto& tag = member.value().get_ref<const std::string&>();
      const auto found = std::find(reference_tags.begin(), reference_tags.end(), tag);
      if (found == reference_tags.end()) return RecordError{records_detail::json_unknown_variant(tag, reference_tags)};
      index = static_cast<std::size_t>(found - reference_tags.begin());
      continue;
    }
    rest[member.key()] = member.value();
  }
  // A missing tag is reported before anything about the other members, since without it there is
  // no table to check them against.
  if (!index) return RecordError{"missing field `kind`"};
  DiagramReferenceChoice choice = reference_of_tag(*index);
  std::vector<OrderedField> fields = reference_fields(choice);
  // rest is an object by construction, so the name and descriptor passed here do not reach a
  // message. Unknown keys are skipped, and the tag has already been taken out.
  if (auto error = records_detail::read_fields(rest, reference_variant_names[*index], reference_variant_names[*index],
                                               std::span<OrderedField>(fields), UnknownKeys::Skip)) {
    return std::move(*error);
  }
  return choice;
}

// Unknown keys are refused at this level, but the reference and the range inside it skip theirs.
// The reference is read by its own rules and its message comes back without the key in front.
RecordResult<DiagramSelection> read_diagram_selection(const ordered_json& value) {
  DiagramSelection record;
  std::array fields{
      OrderedField{"kind", false, false,
                   [&](const ordered_json& v) { return records_detail::nested(read_diagram_view_kind(v), record.kind); }},
      OrderedField{"reference", false, false,
                   [&](const ordered_json& v) {
                     return records_detail::nested(read_diagram_reference_choice(v), record.reference);
                   }},
  };
  auto error = records_detail::read_fields(value, "DiagramSelection", "struct DiagramSelection with 2 elements",
                                            std::span<OrderedField>(fields), UnknownKeys::Refuse);
  return finish(std::move(error), std::move(record));
}

// The object form may leave out args and expectedModelDigest. The array form needs four entries,
// because the last one may not be left off: ["g","m"] fails with "invalid length 3", the index of
// that field, and ["g","m",[],null] passes.
RecordResult<GenerateParams> read_generate_params(const ordered_json& value) {
  GenerateParams record;
  std::array fields{
      text_field("generatorBase64", record.generator_base64),
      text_field("modelUri", record.model_uri),
      list_field("args", record.args),
      optional_text_field("expectedModelDigest", record.expected_model_digest, false),
  };
  auto error = records_detail::read_fields(value, "GenerateParams", "struct GenerateParams with 4 elements",
                                            std::span<OrderedField>(fields), UnknownKeys::Refuse);
  return finish(std::move(error), std::move(record));
}

// Here the list comes last and may be left off, so ["m","h",null] is a complete array and leaves
// expanded as the default record has it. The null for the digest still has to be written.
RecordResult<DiagramParams> read_diagram_params(const ordered_json& value) {
  DiagramParams record;
  std::array fields{
      text_field("modelUri", record.model_uri),
      text_field("handle", record.handle),
      optional_text_field("expectedModelDigest", record.expected_model_digest, false),
      list_field("expanded", record.expanded),
  };
  auto error = records_detail::read_fields(value, "DiagramParams", "struct DiagramParams with 4 elements",
                                            std::span<OrderedField>(fields), UnknownKeys::Refuse);
  return finish(std::move(error), std::move(record));
}

// The object form has one key and refuses others; the array form is a single string in brackets.
RecordResult<StateTransitionViewsParams> read_state_transition_views_params(const ordered_json& value) {
  StateTransitionViewsParams record;
  std::array fields{text_field("modelUri", record.model_uri)};
  auto error = records_detail::read_fields(value, "StateTransitionViewsParams",
                                            "struct StateTransitionViewsParams with 1 element",
                                            std::span<OrderedField>(fields), UnknownKeys::Refuse);
  return finish(std::move(error), std::move(record));
}

// Here the expanded list is required, unlike in the request records: leaving it out gives "missing
// field `expanded`", and an empty list has to be written as [].
RecordResult<KnownDiagramProduct> read_known_diagram_product(const ordered_json& value) {
  KnownDiagramProduct record;
  std::array fields{
      text_field("modelDigest", record.model_digest),
      OrderedField{"selection", false, false,
                   [&](const ordered_json& v) {
                     return records_detail::nested(read_diagram_selection(v), record.selection);
                   }},
      list_field("expanded", record.expanded, true),
  };
  auto error = records_detail::read_fields(value, "KnownDiagramProduct", "struct KnownDiagramProduct with 3 elements",
                                            std::span<OrderedField>(fields), UnknownKeys::Refuse);
  return finish(std::move(error), std::move(record));
}

// An object needs just projectUri. An array needs all five places, since knownProduct may not be
// left off; null there, or for selection and preferredDocumentUri, means absent, while expanded
// has to be a list even when it is empty.
RecordResult<DiagramPresentationParams> read_diagram_presentation_params(const ordered_json& value) {
  DiagramPresentationParams record;
  std::array fields{
      text_field("projectUri", record.project_uri),
      OrderedField{"selection", true, false,
                   [&](const ordered_json& v) {
                     return records_detail::nested(read_diagram_selection(v), record.selection);
                   }},
      optional_text_field("preferredDocumentUri", record.preferred_document_uri, false),
      list_field("expanded", record.expanded),
      OrderedField{"knownProduct", true, false,
                   [&](const ordered_json& v) {
                     return records_detail::nested(read_known_diagram_product(v), record.known_product);
                   }},
  };
  auto error = records_detail::read_fields(value, "DiagramPresentationParams",
                                            "struct DiagramPresentationParams with 5 elements",
                                            std::span<OrderedField>(fields), UnknownKeys::Refuse);
  return finish(std::move(error), std::move(record));
}

// Unknown keys are skipped in the disclosure records, so an extra member does not fail the
// request. The same member directly under the draw parameters would be refused.
RecordResult<SectionState> read_section_state(const ordered_json& value) {
  SectionState record;
  std::array fields{
      text_field("nodeId", record.node_id),
      text_field("sectionKey", record.section_key),
      OrderedField{"expanded", false, false, [&](const ordered_json& v) { return read_bool(v, record.expanded); }},
  };
  auto error = records_detail::read_fields(value, "SectionState", "struct SectionState with 3 elements",
                                            std::span<OrderedField>(fields), UnknownKeys::Skip);
  return finish(std::move(error), std::move(record));
}

// Both fields may be missing, so {} and [] give a default record. A null for either list is
// refused, because both fields hand it to their reader.
RecordResult<DisclosureState> read_disclosure_state(const ordered_json& value) {
  DisclosureState record;
  std::array fields{
      list_field("expandedNodeIds", record.expanded_node_ids),
      OrderedField{"sectionStates", true, true,
                   [&](const ordered_json& v) -> FieldError {
                     if (!v.is_array()) return invalid_type(v, "a sequence");
                     // The list is collected aside and stored after the last element has been
                     // read. The first bad element ends the walk with its own message, which does
                     // not give the element's position.
                     std::vector<SectionState> states;
                     for (const ordered_json& element : v) {
                       SectionState state;
                       if (auto error = records_detail::nested(read_section_state(element), state)) return error;
                       states.push_back(std::move(state));
                     }
                     record.section_states = std::move(states);
                     return std::nullopt;
                   },
                   true},
  };
  auto error = records_detail::read_fields(value, "DisclosureState", "struct DisclosureState",
                                            std::span<OrderedField>(fields), UnknownKeys::Skip);
  return finish(std::move(error), std::move(record));
}

namespace diagram_records_detail {

// One number or scalar as the strict reader reads its compact text: a
// non-negative integer unsigned, a negative one signed, a non-finite double
// null (nlohmann writes it so).
common::JsonValue held_scalar(const ordered_json& value) {
  using common::JsonValue;
  // The stored kind is not enough for integers: a tree built in code can hold 3 as a signed
  // integer, which has to come out unsigned as it would from text. So 3 becomes unsigned whichever
  // way it was stored, and -3 stays signed.
  switch (value.type()) {
    case ordered_json::value_t::boolean: return JsonValue::boolean(value.get<bool>());
    case ordered_json::value_t::number_unsigned: return JsonValue::unsigned_number(value.get<std::uint64_t>());
    case ordered_json::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      return number < 0 ? JsonValue::signed_number(number)
                        : JsonValue::unsigned_number(static_cast<std::uint64_t>(number));
    }
    case ordered_json::value_t::number_float: return JsonValue::number(value.get<double>());
    case ordered_json::value_t::string: return JsonValue::string(value.get<std::string>());
    // Containers are handled by held_value before this call, so this branch takes null and the
    // kinds JSON text has no form for.
    default: return JsonValue::null();
  }
}

// A held value (a product, a graph) as the strict reader would read its
// compact text, members in written order, walked with a stack of the
// containers open; nothing when more than `depth_limit` containers nest.
std::optional<common::JsonValue> held_value(const ordered_json& value, std::size_t depth_limit) {
  using common::JsonValue;
  // Makes the empty counterpart of a container with room for its members; the loop below fills it.
  const auto container_of = [](const ordered_json& json) {
    JsonValue out = json.is_object() ? JsonValue::object() : JsonValue::array();
    out.reserve(json.size());
    return out;
  };
  // A scalar opens no container, so it passes even with a limit of zero.
  if (!value.is_structured()) return held_scalar(value);
  if (depth_limit == 0) return std::nullopt;
  // One container being copied: where its walk stands, where it ends, and the new container that
  // takes its elements. The kind is kept because members need a key and array elements do not.
  struct Open {
    ordered_json::const_iterator next;
    ordered_json::const_iterator end;
    bool object;
    JsonValue* into;
  };
  JsonValue root = container_of(value);
  std::vector<Open> open{{value.cbegin(), value.cend(), value.is_object(), &root}};
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.end) {
      open.pop_back();
      continue;
    }
    const ordered_json& element = *top.next;
    const bool object = top.object;
    const std::string key = object ? top.next.key() : std::string();
    // The position moves on before a child is pushed. The push may move the stack's storage and
    // leave top dangling, and when the child is done the walk has to resume at its next sibling.
    ++top.next;
    JsonValue* into = top.into;
    // A nested container is added empty and filled later through a pointer to its place in the
    // parent.
    JsonValue made = element.is_structured() ? container_of(element) : held_scalar(element);
    if (object) {
      into->append_member(key, std::move(made));
    } else {
      into->push_back(std::move(made));
    }
    if (!element.is_structured()) continue;
    // The stack holds the open containers, root included, so this refuses one more than the limit.
    // With a limit of 2, [[1]] passes and [[[]]] gives nothing; an empty container counts too.
    if (open.size() >= depth_limit) return std::nullopt;
    // The pointer stays valid while it is in use, because the parent receives nothing more until
    // this child has been popped. Filling several children of one parent at the same time would
    // break that.
    JsonValue* child = &into->at(into->size() - 1);
    open.push_back(Open{element.cbegin(), element.cend(), element.is_object(), child});
  }
  return root;
}

// The product as the strict reader would read its compact text. One
// nested deeper than any product reader takes is no product: held as
// null, which draws as none (and a value that deep would be freed by a
// recursion as deep as it).
common::JsonValue draw_product_value(const ordered_json& value) {
  std::optional<common::JsonValue> held = held_value(value, common::kJsonValueDepthLimit);
  return held ? std::move(*held) : common::JsonValue::null();
}

// The strict reader's tree as nlohmann's parser builds it from the same
// text (numbers of the same kinds, members in order).
ordered_json draw_params_tree(const common::JsonValue& value) {
  using Kind = common::JsonValue::Kind;
  // Calls itself once for each level of nesting, so the depth of the value decides how much call
  // stack this takes. It serves both the draw parameters, after the product has been taken out,
  // and the layout written in a result.
  switch (value.kind()) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return value.as_bool();
    case Kind::Unsigned: return value.as_unsigned();
    case Kind::Signed: return value.as_signed();
    case Kind::Double: return value.as_double();
    case Kind::String: return value.as_string();
    case Kind::Array: {
      ordered_json out = ordered_json::array();
      for (std::size_t i = 0; i < value.size(); ++i) out.push_back(draw_params_tree(value.at(i)));
      return out;
    }
    case Kind::Object: {
      ordered_json out = ordered_json::object();
      for (std::size_t i = 0; i < value.size(); ++i) out.emplace(value.key_at(i), draw_params_tree(value.at(i)));
      return out;
    }
  }
  return nullptr;
}

}  // namespace diagram_records_detail

// The first four fields are required and the last four may be left off, so ["m","v",1,null] is a
// complete array. The product has to be present but may have any shape: its lambda converts it and
// reports no failure.
RecordResult<DrawParams> read_draw_params(const ordered_json& value) {
  DrawParams record;
  std::array fields{
      text_field("modelDigest", record.model_digest),
      text_field("viewHandle", record.view_handle),
      OrderedField{"presentationRevision", false, false,
                   [&](const ordered_json& v) { return records_detail::read_u64(v, record.presentation_revision); }},
      OrderedField{"product", false, false,
                   [&](const ordered_json& v) -> FieldError {
                     record.product = draw_product_value(v);
                     return std::nullopt;
                   },
                   true},
      OrderedField{"width", true, true, [&](const ordered_json& v) { return read_optional_double(v, record.width); }},
      OrderedField{"height", true, true, [&](const ordered_json& v) { return read_optional_double(v, record.height); }},
      optional_text_field("colorScheme", record.color_scheme, true),
      OrderedField{"disclosure", true, true,
                   [&](const ordered_json& v) {
                     return records_detail::nested(read_disclosure_state(v), record.disclosure);
                   }},
  };
  auto error = records_detail::read_fields(value, "DrawParams", "struct DrawParams with 8 elements",
                                            std::span<OrderedField>(fields), UnknownKeys::Refuse);
  return finish(std::move(error), std::move(record));
}

// Reads the parameters straight from their text on a short path that keeps the product out of the
// ordered tree. When the strict parser refuses the text, or the record read from it fails, the
// whole text is read again through nlohmann's tree and that outcome is returned.
RecordResult<DrawParams> read_draw_params_text(std::string_view text) {
  // The tree nlohmann's parser makes of the text: a text it refuses reads
  // as null.
  const auto read_as_tree = [text] {
    // Not copied: a copy recurses as deep as the text nests.
    const ordered_json value = ordered_json::parse(text.begin(), text.end(), nullptr, false);
    // A null here leads to "invalid type: null, expected struct DrawParams", so a text that does
    // not parse is still reported as a record error.
    if (value.is_discarded()) return read_draw_params(ordered_json());
    return read_draw_params(value);
  };
  auto parsed = common::parse_json_value(text);
  if (!parsed) return read_as_tree();
  // The product (a member by key, or the fourth element) is taken out and
  // a null left in its place, so the other members are checked, in their
  // order, on a small tree and the product is never copied.
  common::JsonValue product;
  common::JsonValue* held = nullptr;
  if (parsed->kind() == common::JsonValue::Kind::Object) {
    held = parsed->find("product");
  } else if (parsed->kind() == common::JsonValue::Kind::Array && parsed->size() >= 4) {
    // Index 3 is the place of product in the table of read_draw_params. If the fields there change
    // order, this index has to follow.
    held = &parsed->at(3);
  }
  if (held != nullptr) product = std::move(*held);
  // The tree built here has a null where the product was, which read_draw_params accepts, so the
  // short path checks the other fields in the usual way.
  RecordResult<DrawParams> read = read_draw_params(draw_params_tree(*parsed));
  // The refusal found on the short path is dropped, and the answer comes from a second parse of
  // the text. A failing request therefore costs two parses.
  if (std::holds_alternative<RecordError>(read)) return read_as_tree();
  // A missing product has already failed as a missing field or a short array, so on reaching this
  // line there is a real product to put back in place of the null.
  std::get<DrawParams>(read).product = std::move(product);
  return read;
}

// All four fields are required and unknown keys are refused. The graph is converted like a draw
// product, but one that nests too deep leaves a message in the record instead of becoming null.
RecordResult<LayoutParams> read_layout_params(const ordered_json& value) {
  LayoutParams record;
  std::array fields{
      text_field("modelDigest", record.model_digest),
      text_field("viewHandle", record.view_handle),
      OrderedField{"presentationRevision", false, false,
                   [&](const ordered_json& v) { return records_detail::read_u64(v, record.presentation_revision); }},
      OrderedField{"graph", false, false,
                   [&](const ordered_json& v) -> FieldError {
                     // A graph nested deeper than the strict reader reads
                     // is refused as reading its text refuses it.
                     if (auto held = held_value(v, common::kJsonValueDepthLimit)) {
                       record.graph = std::move(*held);
                     } else if (auto read = common::parse_json_value(v.dump()); !read) {
                       // The value is written out and parsed again just to get the strict parser's
                       // message. It is stored, not returned, so the read itself succeeds and the
                       // problem shows in graph_error alone.
                       record.graph_error = read.error().to_string();
                     }
                     return std::nullopt;
                   },
                   true},
  };
  auto error = records_detail::read_fields(value, "LayoutParams", "struct LayoutParams with 4 elements",
                                            std::span<OrderedField>(fields), UnknownKeys::Refuse);
  return finish(std::move(error), std::move(record));
}

// ---- writers ----

namespace diagram_records_detail {

// Writes null for an absent text and keeps the key; the optional text fields of the readers take
// that null as absent.
ordered_json optional_text_or_null(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Keeps the order and any duplicates; an empty list gives [].
ordered_json text_list(const std::vector<std::string>& texts) {
  ordered_json out = ordered_json::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

// Held in the wide type, so that the comparison in duration_json happens before anything is
// narrowed.
constexpr WideDuration largest_u64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view number_out_of_range = "number out of range";

}  // namespace diagram_records_detail

// Writes the string form, which read_diagram_view_kind accepts beside the single-key object.
ordered_json write_diagram_view_kind(DiagramViewKind kind) { return std::string(diagram_view_kind_text(kind)); }

ordered_json write_diagram_range_choice(const DiagramRangeChoice& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "startLine", record.start_line);
  insert_json_object_field(out, "startCharacter", record.start_character);
  insert_json_object_field(out, "endLine", record.end_line);
  insert_json_object_field(out, "endCharacter", record.end_character);
  return out;
}

// Writes the object form that read_diagram_reference_choice reads, with the tag first and then the
// members in the order of reference_fields. A key changed here has to be changed in that table as
// well.
ordered_json write_diagram_reference_choice(const DiagramReferenceChoice& record) {
  ordered_json out = ordered_json::object();
  // The alternative's index picks the tag, so no tag is stored in the record itself.
  insert_json_object_field(out, "kind", std::string(reference_tags[record.index()]));
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, QualifiedNameReference>) {
          insert_json_object_field(out, "document", r.document);
          insert_json_object_field(out, "qualifiedName", r.qualified_name);
          insert_json_object_field(out, "sourceDomain", r.source_domain);
        } else if constexpr (std::is_same_v<R, ToolingElementIdReference>) {
          insert_json_object_field(out, "elementId", r.element_id);
          insert_json_object_field(out, "sourceDomain", r.source_domain);
        } else if constexpr (std::is_same_v<R, SourceAnchorReference>) {
          insert_json_object_field(out, "document", r.document);
          insert_json_object_field(out, "ownerQualifiedName", optional_text_or_null(r.owner_qualified_name));
          insert_json_object_field(out, "metaclass", r.metaclass);
          insert_json_object_field(out, "sourceDomain", r.source_domain);
          insert_json_object_field(out, "range", write_diagram_range_choice(r.range));
        } else {
          insert_json_object_field(out, "document", r.document);
          insert_json_object_field(out, "sourceQualifiedName", r.source_qualified_name);
          insert_json_object_field(out, "relationshipKind", r.relationship_kind);
          insert_json_object_field(out, "ordinal", r.ordinal);
          insert_json_object_field(out, "sourceDomain", r.source_domain);
        }
      },
      record);
  return out;
}

// Gives exactly the two members read_diagram_selection allows. A third one would make that reader
// refuse the object, since it does not accept unknown keys.
ordered_json write_diagram_selection(const DiagramSelection& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "kind", write_diagram_view_kind(record.kind));
  insert_json_object_field(out, "reference", write_diagram_reference_choice(record.reference));
  return out;
}

// Turns the three lowest bits into a list of obstacles, in bit order, and ignores higher bits. For
// example, 5 has bits 1 and 4 set and gives ParseRecovery and NonConverged. The status is marked
// available whatever the flags, even with none set.
SemanticResultStatus list_enabled_flags3(std::uint8_t flags) {
  SemanticResultStatus status;
  status.available = true;
  if ((flags & 1U) != 0) status.obstacles.push_back(SemanticObstacle::ParseRecovery);
  if ((flags & 2U) != 0) status.obstacles.push_back(SemanticObstacle::UnsupportedSyntax);
  if ((flags & 4U) != 0) status.obstacles.push_back(SemanticObstacle::NonConverged);
  return status;
}

SemanticResultStatus unavailable_semantic_status() { return SemanticResultStatus{}; }

ordered_json write_semantic_result_status(const SemanticResultStatus& record) {
  // The numeric value of an obstacle is the index into this list, so the names have to follow the
  // order of the enum, and a new obstacle needs a name here before it can be written.
  constexpr std::array<std::string_view, 3> names = {"ParseRecovery", "UnsupportedSyntax", "NonConverged"};
  ordered_json obstacles = ordered_json::array();
  for (SemanticObstacle obstacle : record.obstacles) obstacles.push_back(std::string(names[static_cast<std::size_t>(obstacle)]));
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "available", record.available);
  insert_json_object_field(out, "obstacles", std::move(obstacles));
  // This key is in snake case, unlike the camel case of the records that contain the status.
  // Readers look for it in exactly this form.
  insert_json_object_field(out, "predates_source", record.predates_source);
  return out;
}

ordered_json write_draw_result(const DrawResult& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "modelDigest", record.model_digest);
  insert_json_object_field(out, "viewHandle", record.view_handle);
  insert_json_object_field(out, "presentationRevision", record.presentation_revision);
  insert_json_object_field(out, "svg", record.svg);
  insert_json_object_field(out, "engine", "native");
  return out;
}

// The layout is held as a JsonValue and has to be turned into an ordered tree first; members keep
// their order on the way.
ordered_json write_layout_result(const LayoutResult& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "modelDigest", record.model_digest);
  insert_json_object_field(out, "viewHandle", record.view_handle);
  insert_json_object_field(out, "presentationRevision", record.presentation_revision);
  insert_json_object_field(out, "layout", draw_params_tree(record.layout));
  insert_json_object_field(out, "engine", "native");
  return out;
}

ordered_json write_position_dto(const PositionDto& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "line", record.line);
  insert_json_object_field(out, "character", record.character);
  return out;
}

// Nests two positions under start and end, unlike the diagram range, which puts its four numbers
// side by side in one object.
ordered_json write_range_dto(const RangeDto& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "start", write_position_dto(record.start));
  insert_json_object_field(out, "end", write_position_dto(record.end));
  return out;
}

// The source object is put together first but inserted last, so it ends up as the last member. An
// absent namespace is written as null.
ordered_json write_diagram_view_choice(const DiagramViewChoice& record) {
  ordered_json source = ordered_json::object();
  insert_json_object_field(source, "uri", record.source.uri);
  insert_json_object_field(source, "range", write_diagram_range_choice(record.source.range));
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "handle", record.handle);
  insert_json_object_field(out, "kind", write_diagram_view_kind(record.kind));
  insert_json_object_field(out, "reference", write_diagram_reference_choice(record.reference));
  insert_json_object_field(out, "name", record.name);
  insert_json_object_field(out, "namespace", optional_text_or_null(record.namespace_name));
  insert_json_object_field(out, "source", std::move(source));
  return out;
}

namespace diagram_records_detail {

ordered_json view_list(const std::vector<DiagramViewChoice>& views) {
  ordered_json out = ordered_json::array();
  for (const DiagramViewChoice& view : views) out.push_back(write_diagram_view_choice(view));
  return out;
}

// A duration as a JSON integer, or the failure of one past the largest u64.
std::optional<ordered_json> duration_json(WideDuration duration) {
  // The test has to come before the cast, since a u64 cannot hold a larger value. The largest u64
  // itself still passes, and one more gives nothing, which the callers turn into a WriteError.
  if (duration > largest_u64) return std::nullopt;
  return ordered_json(static_cast<std::uint64_t>(duration));
}

}  // namespace diagram_records_detail

ordered_json write_diagram_views_result(const DiagramViewsResult& record) {
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "modelDigest", record.model_digest);
  insert_json_object_field(out, "semanticStatus", write_semantic_result_status(record.semantic_status));
  insert_json_object_field(out, "views", view_list(record.views));
  return out;
}

// Builds each entry from the inside out: the machine and the source are finished first and then
// moved into the entry. The source holds just a uri here, without the range that a diagram view
// choice writes.
ordered_json write_state_transition_views_result(const StateTransitionViewsResult& record) {
  ordered_json views = ordered_json::array();
  for (const StateTransitionViewChoice& view : record.views) {
    ordered_json machine = ordered_json::object();
    insert_json_object_field(machine, "semanticId", view.exposed_machine.semantic_id);
    insert_json_object_field(machine, "label", view.exposed_machine.label);
    ordered_json source = ordered_json::object();
    insert_json_object_field(source, "uri", view.source.uri);
    ordered_json entry = ordered_json::object();
    insert_json_object_field(entry, "handle", view.handle);
    insert_json_object_field(entry, "semanticId", view.semantic_id);
    insert_json_object_field(entry, "name", view.name);
    insert_json_object_field(entry, "exposedMachine", std::move(machine));
    insert_json_object_field(entry, "source", std::move(source));
    views.push_back(std::move(entry));
  }
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "modelDigest", record.model_digest);
  insert_json_object_field(out, "views", std::move(views));
  return out;
}

WriteResult<ordered_json> write_diagram_result(const DiagramResult& record) {
  // Checked before a member is written, so a duration that is out of range ends the call without
  // building the result.
  auto duration = duration_json(record.duration_us);
  if (!duration) return WriteError{std::string(number_out_of_range)};
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "modelDigest", record.model_digest);
  insert_json_object_field(out, "semanticStatus", write_semantic_result_status(record.semantic_status));
  insert_json_object_field(out, "productJson", record.product_json);
  insert_json_object_field(out, "durationUs", std::move(*duration));
  return out;
}

WriteResult<ordered_json> write_diagram_presentation_result(const DiagramPresentationResult& record) {
  // Looked up by the index of the variant's alternative, so the eight names have to follow the
  // order of the alternatives in DiagramPresentationResult. Index 3, for example, is
  // "unavailable".
  constexpr std::array<std::string_view, 8> states = {"updating",   "cancelled", "failed", "unavailable",
                                                      "superseded", "unchanged", "empty",  "ready"};
  ordered_json out = ordered_json::object();
  insert_json_object_field(out, "state", std::string(states[record.index()]));
  // A return inside the visitor leaves just the lambda, so a failure is kept here and turned into
  // the function's result after the visit. The partly built object is then dropped.
  std::optional<WriteError> failure;
  std::visit(
      [&](const auto& r) {
        using R = std::decay_t<decltype(r)>;
        // The members depend on the state. An unavailable result has a message and no
        // semanticStateVersion, and a superseded one has the state alone. The others carry the
        // version, to which failed adds a message, empty a digest, and ready the views, selection,
        // product and duration.
        if constexpr (std::is_same_v<R, PresentationUnavailable>) {
          insert_json_object_field(out, "message", r.message);
        } else if constexpr (std::is_same_v<R, PresentationSuperseded>) {
        } else {
          insert_json_object_field(out, "semanticStateVersion", r.semantic_state_version);
          if constexpr (std::is_same_v<R, PresentationFailed>) insert_json_object_field(out, "message", r.message);
          if constexpr (std::is_same_v<R, PresentationEmpty>) insert_json_object_field(out, "modelDigest", r.model_digest);
          if constexpr (std::is_same_v<R, PresentationReady>) {
            insert_json_object_field(out, "modelDigest", r.model_digest);
            insert_json_object_field(out, "views", view_list(r.views));
            insert_json_object_field(out, "selectedHandle", r.selected_handle);
            insert_json_object_field(out, "selection", write_diagram_selection(r.selection));
            insert_json_object_field(out, "productJson", r.product_json);
            insert_json_object_field(out, "expanded", text_list(r.expanded));
            auto duration = duration_json(r.duration_us);
            if (!duration) {
              failure = WriteError{std::string(number_out_of_range)};
              return;
            }
            insert_json_object_field(out, "durationUs", std::move(*duration));
          }
        }
      },
      record);
  if (failure) return std::move(*failure);
  return out;
}

// Writes JSON text directly instead of a tree, so the content of an artifact does not need a JSON
// node for each byte. Commas and brackets are therefore placed by hand and have to stay balanced,
// while the small parts, the status and the timings, are still built as trees and dumped into the
// text.
WriteResult<std::string> write_generate_result(const GenerateResult& record) {
  const auto prepare = duration_json(record.timings.module_prepare_ms);
  const auto guest = duration_json(record.timings.guest_execution_us);
  // Either duration being too large fails the whole result, and this is known before any text has
  // been built.
  if (!prepare || !guest) return WriteError{std::string(number_out_of_range)};
  std::string out = "{\"modelDigest\":";
  append_json_string(record.model_digest, out);
  out += ",\"semanticStatus\":";
  out += write_semantic_result_status(record.semantic_status).dump();
  out += ",\"generatorDigest\":";
  append_json_string(record.generator_digest, out);
  out += ",\"artifacts\":[";
  for (std::size_t i = 0; i < record.artifacts.size(); ++i) {
    const GeneratedArtifact& artifact = record.artifacts[i];
    if (i > 0) out.push_back(',');
    // The content is written as a list of byte values: an artifact with path "a" and content "Hi"
    // becomes {"path":"a","content":[72,105]}, and empty content gives [].
    out += "{\"path\":";
    append_json_string(artifact.path, out);
    out += ",\"content\":[";
    for (std::size_t b = 0; b < artifact.content.size(); ++b) {
      if (b > 0) out.push_back(',');
      // The step through unsigned char keeps values within 0 to 255. Where char is signed, the
      // byte 0xFF would otherwise be widened from -1 and print as 4294967295.
      out += std::to_string(static_cast<unsigned>(static_cast<unsigned char>(artifact.content[b])));
    }
    out += "]}";
  }
  const GenerationTimings& t = record.timings;
  ordered_json timings = ordered_json::object();
  insert_json_object_field(timings, "modulePrepareMs", *prepare);
  insert_json_object_field(timings, "guestExecutionUs", *guest);
  insert_json_object_field(timings, "preparedReused", t.prepared_reused);
  insert_json_object_field(timings, "compilationCacheEnabled", t.compilation_cache_enabled);
  insert_json_object_field(timings, "compilationCacheHits", t.compilation_cache_hits);
  insert_json_object_field(timings, "compilationCacheMisses", t.compilation_cache_misses);
  insert_json_object_field(timings, "compilationCacheError", optional_text_or_null(t.compilation_cache_error));
  // The leading bracket closes the artifacts list opened above, also when there were no artifacts,
  // and the brace pushed after the timings closes the whole object.
  out += "],\"timings\":";
  out += timings.dump();
  out.push_back('}');
  return out;
}

}  // namespace velmar::lsp_server::features
