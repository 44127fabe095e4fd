/*
 * Turns a diagram product into JSON, either as text or as a JsonValue tree. A DiagramProduct first
 * goes through written_form, which converts references, incomplete reasons and the projection to
 * JsonValue and puts them in a ProductEnvelope. From there write_product streams the envelope
 * through TokenWriter into a string, while product_value moves it into one JsonValue object with
 * the same members in the same order. TokenWriter keeps the comma, indent and key state between
 * calls, so its calls must come in document order with each begin matched by its end. Text that is
 * not UTF-8 surfaces as a ProductWriteError, from the writer or from product_utf8_fault.
 */
#include "velmar/diagram/product/write.hpp"

#include <cmath>
#include <utility>

#include "velmar/common/utf8.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;

// "invalid UTF-8 byte at index <i>: 0x<HH>" for a text that is not UTF-8.
std::optional<std::string> utf8_fault(std::string_view text) {
  // A text without a fault gives nullopt. Only the first bad byte is reported, and the index
  // counts bytes from the start of this one text, not from the start of the whole output.
  const auto bad = common::find_utf8_error(text);
  if (!bad) return std::nullopt;
  static constexpr char hex[] = "0123456789ABCDEF";
  // The cast matters because plain char may be signed: a high byte could then be negative and the
  // shift below would index before the digit table. As unsigned, 0xC3 gives 12 and 3, so the
  // message ends in "0xC3".
  const auto byte = static_cast<unsigned char>(text[bad->index]);
  return "invalid UTF-8 byte at index " + std::to_string(bad->index) + ": 0x" + hex[byte >> 4] + hex[byte & 15];
}

// Writes JSON tokens into one buffer, indented or compact. Each open
// container remembers whether it has an item yet, so an empty one closes on
// its own line as "[]" or "{}" and the first item is not preceded by ",".
class TokenWriter {
 public:
  explicit TokenWriter(bool pretty) : pretty_(pretty) {}

  void begin_object() { begin('{'); }
  void end_object() { end('}'); }
  void begin_array() { begin('['); }
  void end_array() { end(']'); }

  // A key counts as the item of its object, so the comma and the line break are placed here. The
  // flag then tells the next value to follow on the same line. Exactly one value must come after
  // each key.
  void key(std::string_view name) {
    before_item();
    string_text(name);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
  }
  void string(std::string_view text) {
    before_value();
    string_text(text);
  }
  void unsigned_number(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
  }
  void signed_number(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
  }
  void double_number(double value) {
    before_value();
    // JSON has no spelling for NaN or the infinities, so such a value is written as null and does
    // not count as an error.
    out_ += std::isfinite(value) ? common::shortest_double_text(value) : "null";
  }
  void boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
  }
  void null() {
    before_value();
    out_ += "null";
  }
  void optional_string(const std::optional<std::string>& text) {
    if (text) {
      string(*text);
    } else {
      null();
    }
  }
  void index_list(const std::vector<std::uint64_t>& values) {
    begin_array();
    for (const std::uint64_t value : values) unsigned_number(value);
    end_array();
  }

  // Any JSON value, walked with a stack of the containers open.
  void value(const JsonValue& root);

  // Ends the writer's use, which is why it can only be called on an rvalue: either the message or
  // the buffer is moved out. A recorded fault wins over the text, so a caller never receives
  // output that holds a bad string.
  common::Result<std::string, ProductWriteError> finish() && {
    if (error_) return ProductWriteError{std::move(*error_)};
    return std::move(out_);
  }

 private:
  // before_value must run before the push, because the comma and the indent belong to the parent
  // container. Only afterwards does the new container get its own entry, which starts as "no item
  // yet".
  void begin(char bracket) {
    before_value();
    out_.push_back(bracket);
    has_items_.push_back(false);
  }
  // The entry is popped before the line break, so the closing bracket gets the indent of the
  // parent. For {"a":1} in indented form, "a" stands two spaces in and "}" stands at column zero.
  // Calling this with no container open is not allowed, since back() needs an entry.
  void end(char bracket) {
    const bool had = has_items_.back();
    has_items_.pop_back();
    if (had && pretty_) newline();
    out_.push_back(bracket);
  }
  // Separates items inside the innermost container. For [1,2] the first call finds false, writes
  // no comma and sets the entry to true; the second finds true and writes the comma. At the top
  // level nothing is open, so the root value gets neither a comma nor a leading line break.
  void before_item() {
    if (has_items_.empty()) return;
    if (has_items_.back()) out_.push_back(',');
    has_items_.back() = true;
    if (pretty_) newline();
  }
  // Called ahead of each value. A value that follows a key has had its comma and indent written by
  // key() already, so here the flag is only cleared. Without that, {"a":1} would come out with a
  // comma between the key and its value.
  void before_value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    before_item();
  }
  void newline() {
    out_.push_back('\n');
    // The depth is the number of containers open at this moment, at two spaces each: an item
    // inside an array inside the root object is indented by four.
    out_.append(2 * has_items_.size(), ' ');
  }
  // Both keys and string values come through here, so both are tested for UTF-8. Only the first
  // fault is kept. Writing goes on after a fault, which lets callers ignore errors until finish()
  // drops the buffer.
  void string_text(std::string_view text) {
    if (!error_) error_ = utf8_fault(text);
    common::append_json_string(out_, text);
  }

  std::string out_;
  bool pretty_;
  // True only between a key and the start of its value.
  bool after_key_ = false;
  // One entry for each open container, the innermost last; its size is therefore also the indent
  // depth.
  std::vector<bool> has_items_;
  std::optional<std::string> error_;
};

// Uses an explicit stack in place of recursion, so deep nesting does not use up the call stack.
// For {"a":[1]} the object is opened and pushed, "a" is written, the array is opened and pushed, 1
// is written, and then the array and the object are closed on two further rounds. The tree must
// not change during the walk, because the stack holds pointers into it.
void TokenWriter::value(const JsonValue& root) {
  struct Open {
    const JsonValue* container;
    // Index of the child to visit next; once it equals the container's size, the container is
    // ready to be closed.
    std::size_t next;
  };
  std::vector<Open> open;
  // The value to write on this round, or null when the round only has to carry on with the
  // innermost open container.
  const JsonValue* at = &root;
  while (true) {
    if (at != nullptr) {
      switch (at->kind()) {
        case JsonValue::Kind::Null: null(); break;
        case JsonValue::Kind::Bool: boolean(at->as_bool()); break;
        case JsonValue::Kind::Unsigned: unsigned_number(at->as_unsigned()); break;
        case JsonValue::Kind::Signed: signed_number(at->as_signed()); break;
        case JsonValue::Kind::Double: double_number(at->as_double()); break;
        case JsonValue::Kind::String: string(at->as_string()); break;
        case JsonValue::Kind::Array:
          begin_array();
          // The children are not written here. Pushing the container with index 0 leaves them to
          // the lower half of the loop, which also closes an empty container at once, since 0
          // already equals its size.
          open.push_back(Open{at, 0});
          break;
        case JsonValue::Kind::Object:
          begin_object();
          open.push_back(Open{at, 0});
          break;
      }
      // Has to be cleared, or a round that follows the closing of a container would write the same
      // value a second time.
      at = nullptr;
    }
    // With nothing left open the root is complete. A scalar root ends here on the first round, as
    // it never pushes anything.
    if (open.empty()) return;
    Open& top = open.back();
    const bool object = top.container->kind() == JsonValue::Kind::Object;
    if (top.next == top.container->size()) {
      if (object) {
        end_object();
      } else {
        end_array();
      }
      // After the pop, the reference to the top entry is dangling, so the loop starts over and
      // fetches the parent's entry anew.
      open.pop_back();
      continue;
    }
    if (object) key(top.container->key_at(top.next));
    at = &top.container->at(top.next);
    // The index moves on before the child is written. If the child is a container, its push may
    // reallocate the stack, and this entry is then reached only through a fresh back().
    ++top.next;
  }
}

// Writes the envelope straight to text without building a tree for the whole of it. The member
// names and their order are spelled out here and again in product_value, so a change to one has to
// be made in the other too. Errors are not looked at on the way: the first UTF-8 fault waits in
// the writer until the last line.
common::Result<std::string, ProductWriteError> write_product(const ProductEnvelope& product, bool pretty) {
  TokenWriter w(pretty);
  w.begin_object();
  w.key("schemaVersion");
  w.unsigned_number(product.schema_version);
  w.key("modelDigest");
  w.string(product.model_digest);
  w.key("documents");
  w.begin_array();
  for (const DiagramDocument& document : product.documents) {
    w.begin_object();
    w.key("uri");
    w.string(document.uri);
    w.key("sourceDomain");
    // The enum value is used as an index into the name table, so the table must follow the order
    // of the enumerators and cover each of them. The same holds for the view kind and the
    // completeness status below.
    w.string(source_domain_names()[static_cast<std::size_t>(document.source_domain)]);
    w.end_object();
  }
  w.end_array();
  w.key("sources");
  w.begin_array();
  for (const DiagramSource& source : product.sources) {
    w.begin_object();
    w.key("document");
    w.unsigned_number(source.document);
    w.key("range");
    w.begin_array();
    for (const std::uint32_t number : source.range) w.unsigned_number(number);
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("references");
  w.begin_array();
  // References, reasons and the projection are already JsonValue trees at this point, so they are
  // walked as they stand. Their strings still pass the writer's UTF-8 test.
  for (const JsonValue& reference : product.references) w.value(reference);
  w.end_array();
  w.key("selectedView");
  w.begin_object();
  w.key("reference");
  w.unsigned_number(product.selected_view.reference);
  w.key("kind");
  w.string(view_kind_names()[static_cast<std::size_t>(product.selected_view.kind)]);
  w.key("name");
  w.string(product.selected_view.name);
  w.key("source");
  w.unsigned_number(product.selected_view.source);
  w.end_object();
  w.key("completeness");
  w.begin_object();
  w.key("status");
  w.string(completeness_status_names()[static_cast<std::size_t>(product.status)]);
  w.key("reasons");
  w.begin_array();
  for (const JsonValue& reason : product.reasons) w.value(reason);
  w.end_array();
  w.end_object();
  w.key("projection");
  w.value(product.projection);
  w.end_object();
  // finish() takes only an rvalue, hence the move; the writer is not used after it.
  return std::move(w).finish();
}

// ---- the written form of a read product -----------------------------------

JsonValue text(std::string_view value) { return JsonValue::string(std::string(value)); }
JsonValue number(std::uint64_t value) { return JsonValue::unsigned_number(value); }
// An absent text becomes an explicit null, so the member stays present in the object. A text that
// is set but empty is still written as a string.
JsonValue optional_text(const std::optional<std::string>& value) { return value ? text(*value) : JsonValue::null(); }
JsonValue optional_number(const std::optional<std::uint64_t>& value) {
  return value ? number(*value) : JsonValue::null();
}
JsonValue index_list(const std::vector<std::uint64_t>& values) {
  JsonValue out = JsonValue::array();
  out.reserve(values.size());
  for (const std::uint64_t value : values) out.push_back(number(value));
  return out;
}
// Converts each item with the given callable and keeps the order, so positions in the vector and
// in the JSON array agree. An empty vector gives an empty array, not null.
template <class T, class F>
JsonValue list_of(const std::vector<T>& items, F&& written) {
  JsonValue out = JsonValue::array();
  out.reserve(items.size());
  for (const T& item : items) out.push_back(written(item));
  return out;
}
// The enumerator's numeric value picks the name. It must be below names.size(), as indexing a span
// does no range check.
template <class E>
JsonValue name_of(std::span<const std::string_view> names, E value) {
  return text(names[static_cast<std::size_t>(value)]);
}
// Starts an object whose first member is the status; callers then add the members that belong to
// that status. The index has to be valid for the table, as in name_of.
JsonValue status_object(std::span<const std::string_view> names, std::size_t status) {
  JsonValue out = JsonValue::object();
  out.set("status", text(names[status]));
  return out;
}

JsonValue written_reference(const SemanticReference& reference) {
  // Indexed by SemanticReference::Kind, so the entries must stay in the order of its enumerators.
  static constexpr std::string_view kinds[] = {"qualified-name", "tooling-element-id", "source-anchor", "relationship"};
  JsonValue out = JsonValue::object();
  out.set("kind", text(kinds[static_cast<std::size_t>(reference.kind)]));
  // The kind decides which members exist at all. A reference of kind QualifiedName gets "document"
  // and "qualifiedName" but no "elementId", not even as null. Only "ownerQualifiedName" can be
  // null, and it is then still written.
  switch (reference.kind) {
    case SemanticReference::Kind::QualifiedName:
      out.set("document", number(reference.document));
      out.set("qualifiedName", text(reference.qualified_name));
      break;
    case SemanticReference::Kind::ToolingElementId:
      out.set("elementId", text(reference.element_id));
      out.set("sourceDomain", name_of(source_domain_names(), reference.source_domain));
      break;
    case SemanticReference::Kind::SourceAnchor:
      out.set("source", number(reference.source));
      out.set("ownerQualifiedName", optional_text(reference.owner_qualified_name));
      out.set("metaclass", text(reference.metaclass));
      out.set("sourceDomain", name_of(source_domain_names(), reference.source_domain));
      break;
    case SemanticReference::Kind::Relationship:
      out.set("source", number(reference.source));
      out.set("relationshipKind", text(reference.relationship_kind));
      out.set("ordinal", number(reference.ordinal));
      break;
  }
  return out;
}

JsonValue written_cycle_step(const SequenceCycleStep& step) {
  JsonValue out = JsonValue::object();
  out.set("source", number(step.source));
  out.set("target", number(step.target));
  out.set("events", index_list(step.events));
  out.set("provenance", name_of(provenance_names(), step.provenance));
  return out;
}

// Writes the code, followed by at most one member of detail chosen by that code. Fields of the
// reason that do not belong to its code are left out.
JsonValue written_reason(const IncompleteReason& reason) {
  using Code = IncompleteReason::Code;
  JsonValue out = JsonValue::object();
  out.set("code", name_of(incomplete_reason_code_names(), reason.code));
  switch (reason.code) {
    case Code::UnsupportedSyntax:
      out.set("diagnostics", list_of(reason.diagnostics, [](const SyntaxDiagnostic& diagnostic) {
                JsonValue item = JsonValue::object();
                item.set("code", text(diagnostic.code));
                item.set("message", text(diagnostic.message));
                item.set("source", number(diagnostic.source));
                return item;
              }));
      break;
    // The three exposure codes share one form, for example "code" followed by "exposure" with its
    // number. The three relationship codes below share theirs in the same way.
    case Code::ExposureUnresolved:
    case Code::ExposureAmbiguous:
    case Code::ExposureUnsupported: out.set("exposure", number(reason.exposure)); break;
    case Code::RelationshipUnresolved:
    case Code::RelationshipAmbiguous:
    case Code::RelationshipUnsupported: out.set("relationshipKind", text(reason.relationship_kind)); break;
    case Code::SequenceOrderingCycle: out.set("witness", list_of(reason.witness, written_cycle_step)); break;
    case Code::SequenceContentOmitted: out.set("elements", index_list(reason.elements)); break;
    // The remaining codes carry no detail, so the object holds "code" alone.
    default: break;
  }
  return out;
}

JsonValue written_type_reference(const TypeReference& type) {
  JsonValue out = JsonValue::object();
  out.set("reference", number(type.reference));
  out.set("label", text(type.label));
  return out;
}

// Resolved and Partial both list typed references under "types", so only the status tells them
// apart. Ambiguous lists plain indexes under "candidates" instead, and any other status is written
// without a list.
JsonValue written_typing(const NodeTyping& typing) {
  JsonValue out = status_object(node_typing_status_names(), static_cast<std::size_t>(typing.status));
  switch (typing.status) {
    case NodeTyping::Status::Resolved:
    case NodeTyping::Status::Partial: out.set("types", list_of(typing.types, written_type_reference)); break;
    case NodeTyping::Status::Ambiguous: out.set("candidates", index_list(typing.candidates)); break;
    default: break;
  }
  return out;
}

JsonValue written_node(const DiagramNode& node) {
  JsonValue out = JsonValue::object();
  // Fifteen members are set for each node and up to three more depend on its content, so the
  // object ends with 15 to 18 members.
  out.reserve(16);
  out.set("reference", number(node.reference));
  out.set("presentationKey", text(node.presentation_key));
  out.set("metaclass", text(node.metaclass));
  out.set("notationRole", name_of(notation_role_names(), node.notation_role));
  out.set("name", optional_text(node.name));
  out.set("typing", written_typing(node.typing));
  out.set("owner", optional_number(node.owner));
  out.set("source", number(node.source));
  out.set("compartments", list_of(node.compartments, [](const Compartment& compartment) {
            JsonValue item = JsonValue::object();
            item.set("kind", name_of(compartment_kind_names(), compartment.kind));
            item.set("provenance", name_of(membership_origin_names(), compartment.provenance));
            item.set("members", index_list(compartment.members));
            return item;
          }));
  out.set("multiplicity", optional_text(node.multiplicity));
  out.set("direction", optional_text(node.direction));
  out.set("conjugated", JsonValue::boolean(node.conjugated));
  out.set("stateSubaction", optional_text(node.state_subaction));
  out.set("successionGuard", optional_text(node.succession_guard));
  out.set("featureDirection", optional_text(node.feature_direction));
  // Unlike the members above, these three are left out when they do not apply. A node with is_end
  // false has no "isEnd" at all, whereas "conjugated" is written as false and a missing
  // "direction" as null. Readers must treat an absent flag as false.
  if (node.required_constraint_text) out.set("requiredConstraintText", text(*node.required_constraint_text));
  if (node.is_end) out.set("isEnd", JsonValue::boolean(true));
  if (node.is_reference) out.set("isReference", JsonValue::boolean(true));
  return out;
}

// Two forms share the status "resolved", and the member beside it says how to read the index:
// "node" or "reference". An ambiguous target lists its candidates, while the last two forms carry
// the status only.
JsonValue written_target(const RelationshipTarget& target) {
  using Form = RelationshipTarget::Form;
  JsonValue out = JsonValue::object();
  switch (target.form) {
    case Form::ResolvedNode:
      out.set("status", text("resolved"));
      out.set("node", number(target.index));
      break;
    case Form::ResolvedReference:
      out.set("status", text("resolved"));
      out.set("reference", number(target.index));
      break;
    case Form::Ambiguous:
      out.set("status", text("ambiguous"));
      out.set("candidates", index_list(target.candidates));
      break;
    case Form::Unresolved: out.set("status", text("unresolved")); break;
    case Form::Unsupported: out.set("status", text("unsupported")); break;
  }
  return out;
}

JsonValue written_relationship(const DiagramRelationship& relationship) {
  JsonValue out = JsonValue::object();
  out.set("reference", number(relationship.reference));
  out.set("source", number(relationship.source));
  out.set("kind", text(relationship.kind));
  out.set("target", written_target(relationship.target));
  out.set("provenance", name_of(provenance_names(), relationship.provenance));
  out.set("navigation", optional_number(relationship.navigation));
  return out;
}

JsonValue written_edge(const DiagramEdge& edge) {
  JsonValue out = JsonValue::object();
  out.set("reference", number(edge.reference));
  out.set("source", number(edge.source));
  out.set("target", number(edge.target));
  out.set("origin", number(edge.origin));
  out.set("kind", text(edge.kind));
  out.set("provenance", name_of(provenance_names(), edge.provenance));
  out.set("navigation", optional_number(edge.navigation));
  return out;
}

// The view kind alone selects what is written; metadata filled in for some other kind is dropped
// without notice. A new view kind needs its own case here, since without one the result is an
// empty object.
JsonValue written_metadata(DiagramViewKind kind, const ProjectionMetadata& metadata) {
  JsonValue out = JsonValue::object();
  switch (kind) {
    case DiagramViewKind::GeneralView: out.set("roots", index_list(metadata.roots)); break;
    case DiagramViewKind::InterconnectionView:
      out.set("parts", index_list(metadata.parts));
      out.set("ports", index_list(metadata.ports));
      out.set("connectors", index_list(metadata.connectors));
      out.set("portFamilies", list_of(metadata.port_families, [](const PortFamily& family) {
                JsonValue item = JsonValue::object();
                item.set("general", list_of(family.general, written_type_reference));
                item.set("types", list_of(family.types, written_type_reference));
                item.set("connectors", index_list(family.connectors));
                return item;
              }));
      break;
    case DiagramViewKind::ActionFlowView:
      out.set("actions", index_list(metadata.actions));
      out.set("controlNodes", index_list(metadata.control_nodes));
      break;
    case DiagramViewKind::StateTransitionView:
      out.set("states", index_list(metadata.states));
      out.set("initialNodes", index_list(metadata.initial_nodes));
      out.set("finalNodes", index_list(metadata.final_nodes));
      break;
    case DiagramViewKind::SequenceView:
      out.set("participants", index_list(metadata.participants));
      out.set("messages", index_list(metadata.messages));
      break;
    case DiagramViewKind::BrowserView:
      out.set("roots", index_list(metadata.roots));
      // "rows" has a different shape by kind: objects built from metadata.rows here, but a plain
      // list of indexes from metadata.grid_rows in the grid view.
      out.set("rows", list_of(metadata.rows, [](const BrowserRow& row) {
                JsonValue item = JsonValue::object();
                item.set("node", number(row.node));
                item.set("key", text(row.key));
                item.set("membership", name_of(membership_kind_names(), row.membership));
                item.set("members", name_of(load_status_names(), row.members));
                return item;
              }));
      break;
    case DiagramViewKind::GridView:
      out.set("layout", name_of(grid_layout_kind_names(), metadata.layout));
      out.set("rows", index_list(metadata.grid_rows));
      out.set("columns", index_list(metadata.columns));
      out.set("cells", list_of(metadata.cells, [](const GridCell& cell) {
                JsonValue item = JsonValue::object();
                item.set("row", number(cell.row));
                item.set("column", number(cell.column));
                item.set("edge", number(cell.edge));
                return item;
              }));
      break;
    case DiagramViewKind::GeometryView:
      out.set("elements", index_list(metadata.elements));
      out.set("primitives", index_list(metadata.primitives));
      break;
  }
  return out;
}

// Only a supported feature has a label and a navigation number, and only an unsupported one has a
// code and a message. Any other status stands alone in the object.
JsonValue written_feature(const ProjectionFeature& feature) {
  JsonValue out = status_object(projection_feature_status_names(), static_cast<std::size_t>(feature.status));
  if (feature.status == ProjectionFeature::Status::Supported) {
    out.set("label", text(feature.label));
    out.set("navigation", number(feature.navigation));
  } else if (feature.status == ProjectionFeature::Status::Unsupported) {
    out.set("code", text(feature.code));
    out.set("message", text(feature.message));
  }
  return out;
}

JsonValue written_trigger(const TransitionTrigger& trigger) {
  JsonValue out = status_object(transition_trigger_status_names(), static_cast<std::size_t>(trigger.status));
  if (trigger.status == TransitionTrigger::Status::Accept) {
    out.set("label", text(trigger.label));
    if (trigger.target) {
      JsonValue target = JsonValue::object();
      target.set("id", text(trigger.target->id));
      target.set("label", text(trigger.target->label));
      out.set("target", std::move(target));
    } else {
      // An accepted trigger without a target gets an explicit null, so "target" is present
      // whenever the status is Accept.
      out.set("target", JsonValue::null());
    }
    out.set("navigation", number(trigger.navigation));
  } else if (trigger.status == TransitionTrigger::Status::Unsupported) {
    out.set("code", text(trigger.code));
    out.set("message", text(trigger.message));
  }
  return out;
}

JsonValue written_endpoint(const SequenceEndpoint& endpoint) {
  JsonValue out = status_object(sequence_endpoint_status_names(), static_cast<std::size_t>(endpoint.status));
  // The lifeline number is written only when the endpoint is resolved. For other statuses the
  // field is left out, so its value never reaches the output.
  if (endpoint.status == SequenceEndpoint::Status::Resolved) out.set("lifeline", number(endpoint.lifeline));
  return out;
}

JsonValue written_order(const SequenceOrder& order) {
  JsonValue out = status_object(sequence_order_status_names(), static_cast<std::size_t>(order.status));
  if (order.status == SequenceOrder::Status::Resolved) out.set("value", number(order.value));
  return out;
}

// State transition and sequence views get a full scene; for the other kinds the object holds just
// its "kind" member. As with the metadata, scene data of a kind that is not selected is left out.
JsonValue written_scene(DiagramViewKind kind, const ProjectionScene& scene) {
  JsonValue out = projection_object(scene_kind_name(kind));
  if (kind == DiagramViewKind::StateTransitionView) {
    if (scene.frame) {
      JsonValue frame = JsonValue::object();
      frame.set("id", text(scene.frame->id));
      frame.set("label", text(scene.frame->label));
      frame.set("navigation", number(scene.frame->navigation));
      out.set("frame", std::move(frame));
    } else {
      // A missing frame is written as null, so a state transition scene always has the "frame"
      // member.
      out.set("frame", JsonValue::null());
    }
    out.set("vertices", list_of(scene.vertices, [](const StateVertex& vertex) {
              JsonValue item = JsonValue::object();
              item.set("id", text(vertex.id));
              item.set("label", text(vertex.label));
              item.set("kind", name_of(state_vertex_kind_names(), vertex.kind));
              item.set("navigation", number(vertex.navigation));
              return item;
            }));
    out.set("transitions", list_of(scene.transitions, [](const StateTransition& transition) {
              JsonValue item = JsonValue::object();
              item.set("id", text(transition.id));
              item.set("label", optional_text(transition.label));
              item.set("source", number(transition.source));
              item.set("target", number(transition.target));
              item.set("trigger", written_trigger(transition.trigger));
              item.set("guard", written_feature(transition.guard));
              item.set("effect", written_feature(transition.effect));
              item.set("provenance", name_of(provenance_names(), transition.provenance));
              item.set("navigation", number(transition.navigation));
              return item;
            }));
  } else if (kind == DiagramViewKind::SequenceView) {
    out.set("lifelines", index_list(scene.lifelines));
    out.set("messages", list_of(scene.messages, [](const SequenceMessage& message) {
              JsonValue item = JsonValue::object();
              item.set("node", number(message.node));
              item.set("label", optional_text(message.label));
              item.set("source", written_endpoint(message.source));
              item.set("target", written_endpoint(message.target));
              item.set("order", written_order(message.order));
              item.set("provenance", name_of(provenance_names(), message.provenance));
              item.set("navigation", number(message.navigation));
              return item;
            }));
  }
  return out;
}

}  // namespace

// Each item and each closing bracket of a non-empty container gets its own line, with no line
// break after the last bracket. The compact form below has the same tokens and differs only in
// white space.
common::Result<std::string, ProductWriteError> write_diagram_product_pretty(const ProductEnvelope& product) {
  return write_product(product, true);
}

common::Result<std::string, ProductWriteError> write_diagram_product_compact(const ProductEnvelope& product) {
  return write_product(product, false);
}

// Finds a bad text in a product before any JSON is built, and returns the same message the writer
// would form from that text. It tests by hand each text field, so a text added to the written form
// needs a check here as well, placed where it is written; otherwise the first fault reported may
// be a different one.
std::optional<ProductWriteError> product_utf8_fault(const DiagramProduct& product) {
  std::optional<std::string> fault;
  // Each text the written form holds, in written order, until one fails.
  const auto check = [&](std::string_view text) {
    // Once a fault is held, later calls do nothing, so the first one is the one returned and the
    // loops below need no exit of their own.
    if (!fault) fault = utf8_fault(text);
  };
  const auto check_optional = [&](const std::optional<std::string>& text) {
    if (text) check(*text);
  };
  const auto check_types = [&](const std::vector<TypeReference>& types) {
    for (const TypeReference& type : types) check(type.label);
  };
  check(product.model_digest);
  for (const DiagramDocument& document : product.documents) check(document.uri);
  for (const SemanticReference& reference : product.references) {
    // The kind is not consulted: all text fields of a reference are tested, including those its
    // written form leaves out. Reasons, triggers and features below are treated likewise.
    check(reference.qualified_name);
    check(reference.element_id);
    check_optional(reference.owner_qualified_name);
    check(reference.metaclass);
    check(reference.relationship_kind);
  }
  check(product.selected_view.name);
  for (const IncompleteReason& reason : product.completeness.reasons) {
    for (const SyntaxDiagnostic& diagnostic : reason.diagnostics) {
      check(diagnostic.code);
      check(diagnostic.message);
    }
    check(reason.relationship_kind);
  }
  const Projection& projection = product.projection;
  for (const DiagramNode& node : projection.nodes) {
    // Saves going through the remaining nodes when the outcome is already settled.
    if (fault) break;
    check(node.presentation_key);
    check(node.metaclass);
    check_optional(node.name);
    check_types(node.typing.types);
    check_optional(node.multiplicity);
    check_optional(node.direction);
    check_optional(node.state_subaction);
    check_optional(node.succession_guard);
    check_optional(node.feature_direction);
    check_optional(node.required_constraint_text);
  }
  for (const DiagramRelationship& relationship : projection.relationships) check(relationship.kind);
  for (const DiagramEdge& edge : projection.edges) check(edge.kind);
  for (const PortFamily& family : projection.metadata.port_families) {
    check_types(family.general);
    check_types(family.types);
  }
  for (const BrowserRow& row : projection.metadata.rows) check(row.key);
  const ProjectionScene& scene = projection.scene;
  if (scene.frame) {
    check(scene.frame->id);
    check(scene.frame->label);
  }
  for (const StateVertex& vertex : scene.vertices) {
    check(vertex.id);
    check(vertex.label);
  }
  const auto check_feature = [&](const ProjectionFeature& feature) {
    check(feature.label);
    check(feature.code);
    check(feature.message);
  };
  for (const StateTransition& transition : scene.transitions) {
    check(transition.id);
    check_optional(transition.label);
    check(transition.trigger.label);
    if (transition.trigger.target) {
      check(transition.trigger.target->id);
      check(transition.trigger.target->label);
    }
    check(transition.trigger.code);
    check(transition.trigger.message);
    check_feature(transition.guard);
    check_feature(transition.effect);
  }
  for (const SequenceMessage& message : scene.messages) check_optional(message.label);
  if (!fault) return std::nullopt;
  return ProductWriteError{std::move(*fault)};
}

// Consumes the envelope: references, reasons and the projection are moved into the result, so the
// caller must not rely on them afterwards. There is no error result here, and no UTF-8 test is
// made by this function. Members are appended in the order write_product uses.
JsonValue product_value(ProductEnvelope&& product) {
  const auto text = [](std::string_view value) { return JsonValue::string(std::string(value)); };
  // Moves the elements one by one, which spares copying whole trees. The source vector keeps its
  // length but its elements are left moved-from.
  const auto array_of = [](std::vector<JsonValue>&& values) {
    JsonValue out = JsonValue::array();
    out.reserve(values.size());
    for (JsonValue& value : values) out.push_back(std::move(value));
    return out;
  };
  JsonValue out = JsonValue::object();
  // Matches the eight top-level members appended below, from "schemaVersion" to "projection".
  out.reserve(8);
  out.append_member("schemaVersion", JsonValue::unsigned_number(product.schema_version));
  out.append_member("modelDigest", text(product.model_digest));
  JsonValue documents = JsonValue::array();
  documents.reserve(product.documents.size());
  for (const DiagramDocument& document : product.documents) {
    JsonValue item = JsonValue::object();
    item.append_member("uri", text(document.uri));
    item.append_member("sourceDomain", text(source_domain_names()[static_cast<std::size_t>(document.source_domain)]));
    documents.push_back(std::move(item));
  }
  out.append_member("documents", std::move(documents));
  JsonValue sources = JsonValue::array();
  sources.reserve(product.sources.size());
  for (const DiagramSource& source : product.sources) {
    JsonValue item = JsonValue::object();
    item.append_member("document", JsonValue::unsigned_number(source.document));
    JsonValue range = JsonValue::array();
    range.reserve(source.range.size());
    for (const std::uint32_t number : source.range) range.push_back(JsonValue::unsigned_number(number));
    item.append_member("range", std::move(range));
    sources.push_back(std::move(item));
  }
  out.append_member("sources", std::move(sources));
  out.append_member("references", array_of(std::move(product.references)));
  JsonValue selected = JsonValue::object();
  selected.append_member("reference", JsonValue::unsigned_number(product.selected_view.reference));
  selected.append_member("kind", text(view_kind_names()[static_cast<std::size_t>(product.selected_view.kind)]));
  selected.append_member("name", text(product.selected_view.name));
  selected.append_member("source", JsonValue::unsigned_number(product.selected_view.source));
  out.append_member("selectedView", std::move(selected));
  JsonValue completeness = JsonValue::object();
  completeness.append_member("status",
                             text(completeness_status_names()[static_cast<std::size_t>(product.status)]));
  completeness.append_member("reasons", array_of(std::move(product.reasons)));
  out.append_member("completeness", std::move(completeness));
  out.append_member("projection", std::move(product.projection));
  return out;
}

// Puts the context in front of the writer's message, for example "could not serialize diagram
// product: invalid UTF-8 byte at index 3: 0xFF". The message does not say which field held the
// text.
std::string serialization_error_text(const ProductWriteError& error) {
  return "could not serialize diagram product: " + error.message;
}

std::string schema_violation_text(const common::JsonError& error) {
  // The version named is the constant this code is built with, not the schema_version of the
  // product that failed.
  return "diagram product violates the schema-" + std::to_string(kDiagramProductSchemaVersion) +
         " wire contract: " + error.to_string();
}

// Sets "kind" first, and the caller adds further members behind it, as written_scene does.
JsonValue projection_object(std::string_view kind) {
  JsonValue out = JsonValue::object();
  out.set("kind", text(kind));
  return out;
}

// Builds the envelope without changing the product. Lists keep their order and length, so an index
// stored in one part, such as a node's "reference", still points to the same entry in the written
// form. No UTF-8 test happens here; product_utf8_fault or the writer does that.
ProductEnvelope written_form(const DiagramProduct& product) {
  ProductEnvelope out;
  out.schema_version = product.schema_version;
  out.model_digest = product.model_digest;
  out.documents = product.documents;
  out.sources = product.sources;
  out.references.reserve(product.references.size());
  for (const SemanticReference& reference : product.references) out.references.push_back(written_reference(reference));
  out.selected_view = product.selected_view;
  out.status = product.completeness.status;
  out.reasons.reserve(product.completeness.reasons.size());
  for (const IncompleteReason& reason : product.completeness.reasons) out.reasons.push_back(written_reason(reason));
  const Projection& projection = product.projection;
  JsonValue written = JsonValue::object();
  written.set("kind", name_of(view_kind_names(), projection.kind));
  written.set("exposedRoots", index_list(projection.exposed_roots));
  written.set("nodes", list_of(projection.nodes, written_node));
  written.set("relationships", list_of(projection.relationships, written_relationship));
  written.set("edges", list_of(projection.edges, written_edge));
  // Metadata and scene are both selected by the projection's own kind, not by that of the selected
  // view, so they always agree with the "kind" written above.
  written.set("metadata", written_metadata(projection.kind, projection.metadata));
  written.set("scene", written_scene(projection.kind, projection.scene));
  out.projection = std::move(written);
  return out;
}

// These overloads expose the conversions that written_form uses, so a part written by itself has
// the same form as that part inside a whole product.
JsonValue written_value(const SemanticReference& reference) { return written_reference(reference); }
JsonValue written_value(const IncompleteReason& reason) { return written_reason(reason); }
JsonValue written_reference(const DiagramProduct& product, std::uint64_t index) {
  // An index past the end gives null instead of an error: with three references, 2 is the last
  // valid index and 3 yields null. The comparison comes before the cast, so narrowing to size_t
  // cannot change the index where size_t is smaller than 64 bits.
  return index < product.references.size() ? written_value(product.references[static_cast<std::size_t>(index)])
                                           : JsonValue::null();
}

JsonValue written_value(DiagramViewKind kind, const ProjectionMetadata& metadata) {
  return written_metadata(kind, metadata);
}

}  // namespace velmar::diagram
