#include "velmar/diagram/view/draw_input.hpp"

#include <utility>

namespace velmar::diagram {

using common::JsonFieldPresence;
using common::JsonFieldSpec;
using common::JsonValue;
using common::JsonValueRecordShape;
using common::JsonValueStatus;

namespace {
namespace reading {

constexpr auto kRequired = JsonFieldPresence::Required;
constexpr auto kOptional = JsonFieldPresence::Optional;
constexpr auto kDefaulted = JsonFieldPresence::Defaulted;

// The records' fields in declared order (the array form's positions).
constexpr JsonFieldSpec kPreparedViewFields[] = {
    {"title", kRequired}, {"view", kRequired}, {"nodes", kRequired}, {"edges", kRequired}, {"meta", kDefaulted}};
constexpr JsonFieldSpec kPreparedNodeFields[] = {
    {"id", kRequired}, {"label", kRequired}, {"kind", kDefaulted}, {"attributes", kDefaulted}};
constexpr JsonFieldSpec kPreparedEdgeFields[] = {{"id", kRequired},        {"source", kRequired},
                                                 {"target", kRequired},    {"label", kRequired},
                                                 {"edgeKind", kDefaulted}, {"attributes", kDefaulted}};
constexpr JsonFieldSpec kPointFields[] = {{"x", kRequired}, {"y", kRequired}};
constexpr JsonFieldSpec kEdgeSectionFields[] = {
    {"startPoint", kOptional}, {"bendPoints", kDefaulted}, {"endPoint", kOptional}};
constexpr JsonFieldSpec kEdgeLabelBoxFields[] = {
    {"x", kDefaulted}, {"y", kDefaulted}, {"width", kDefaulted}, {"height", kDefaulted}};
constexpr JsonFieldSpec kEdgeLayoutFields[] = {
    {"sections", kDefaulted}, {"edgeOwnerOffset", kDefaulted}, {"lcaOffset", kDefaulted}, {"labels", kDefaulted}};
constexpr JsonFieldSpec kLaidOutRectFields[] = {
    {"x", kRequired}, {"y", kRequired}, {"width", kRequired}, {"height", kRequired}};
constexpr JsonFieldSpec kDlkLabelBoxFields[] = {{"id", kRequired}, {"text", kRequired},  {"x", kRequired},
                                                {"y", kRequired},  {"width", kRequired}, {"height", kRequired}};
constexpr JsonFieldSpec kBehaviorLayoutResultFields[] = {{"positions", kRequired},
                                                         {"edgeSectionsById", kDefaulted},
                                                         {"edgeLabelsById", kDefaulted},
                                                         {"sharedLabelEdgeIds", kDefaulted}};
constexpr JsonFieldSpec kBehaviorDrawInputFields[] = {{"prepared", kRequired}, {"behaviorLayout", kRequired}};
constexpr JsonFieldSpec kDetailItemWireFields[] = {{"displayText", kRequired}, {"declaredIn", kDefaulted}};
constexpr JsonFieldSpec kSectionWireFields[] = {
    {"key", kRequired}, {"title", kRequired}, {"items", kDefaulted}, {"collapsed", kRequired}};
constexpr JsonFieldSpec kCompartmentsHeaderWireFields[] = {{"stereotype", kRequired}, {"name", kRequired}};
constexpr JsonFieldSpec kCompartmentsWireFields[] = {{"header", kRequired},   {"typedByName", kDefaulted},
                                                     {"multiplicity", kDefaulted}, {"attributes", kDefaulted},
                                                     {"parts", kDefaulted},   {"ports", kDefaulted},
                                                     {"collapsibleSections", kDefaulted}};
constexpr JsonFieldSpec kLaidOutNodeFields[] = {
    {"id", kRequired},  {"label", kRequired},  {"kind", kRequired},   {"attributes", kDefaulted},
    {"x", kDefaulted},  {"y", kDefaulted},     {"width", kDefaulted}, {"height", kDefaulted},
    {"compartments", kDefaulted}};
constexpr JsonFieldSpec kLaidOutEdgeFields[] = {{"id", kRequired},       {"source", kRequired},
                                                {"target", kRequired},   {"label", kRequired},
                                                {"edgeKind", kOptional}, {"attributes", kDefaulted},
                                                {"layout", kOptional}};
constexpr JsonFieldSpec kGeneralViewGraphFields[] = {
    {"title", kRequired}, {"meta", kDefaulted}, {"nodes", kRequired}, {"edges", kRequired}};
constexpr JsonFieldSpec kInterconnectionViewGraphFields[] = {{"title", kRequired},
                                                             {"meta", kDefaulted},
                                                             {"nodes", kRequired},
                                                             {"edges", kRequired},
                                                             {"interconnectionLayout", kDefaulted}};
constexpr JsonFieldSpec kInterconnectionLayoutDtoFields[] = {
    {"nodes", kDefaulted}, {"edges", kDefaulted}, {"containers", kDefaulted}};
constexpr JsonFieldSpec kInterconnectionLayoutNodeDtoFields[] = {
    {"id", kRequired},     {"x", kRequired},           {"y", kRequired},           {"width", kRequired},
    {"height", kRequired}, {"portAnchors", kDefaulted}, {"portDrawOrder", kDefaulted}};
constexpr JsonFieldSpec kInterconnectionLayoutEdgeDtoFields[] = {{"id", kRequired}, {"routePoints", kDefaulted}};
constexpr JsonFieldSpec kInterconnectionLayoutContainerDtoFields[] = {{"id", kRequired}, {"label", kRequired},
                                                                      {"x", kRequired},  {"y", kRequired},
                                                                      {"width", kRequired}, {"height", kRequired}};
constexpr JsonFieldSpec kInterconnectionLayoutPortAnchorFields[] = {
    {"x", kRequired}, {"y", kRequired}, {"side", kRequired}, {"label", kDefaulted}};
constexpr JsonFieldSpec kInterconnectionLayoutPortLabelFields[] = {
    {"x", kRequired}, {"y", kRequired}, {"width", kRequired}, {"height", kRequired}, {"text", kRequired}};
constexpr JsonFieldSpec kInterconnectionLayoutPortDrawOrderFields[] = {{"west", kDefaulted}, {"east", kDefaulted}};

constexpr JsonValueRecordShape kPreparedView{"PreparedView", kPreparedViewFields};
constexpr JsonValueRecordShape kPreparedNode{"PreparedNode", kPreparedNodeFields};
constexpr JsonValueRecordShape kPreparedEdge{"PreparedEdge", kPreparedEdgeFields};
constexpr JsonValueRecordShape kPoint{"Point", kPointFields};
constexpr JsonValueRecordShape kEdgeSection{"EdgeSection", kEdgeSectionFields};
constexpr JsonValueRecordShape kEdgeLabelBox{"EdgeLabelBox", kEdgeLabelBoxFields};
constexpr JsonValueRecordShape kEdgeLayout{"EdgeLayout", kEdgeLayoutFields};
constexpr JsonValueRecordShape kLaidOutRect{"LaidOutRect", kLaidOutRectFields};
constexpr JsonValueRecordShape kDlkLabelBox{"DlkLabelBox", kDlkLabelBoxFields};
constexpr JsonValueRecordShape kBehaviorLayoutResult{"BehaviorLayoutResult", kBehaviorLayoutResultFields};
constexpr JsonValueRecordShape kBehaviorDrawInput{"BehaviorDrawInput", kBehaviorDrawInputFields};
constexpr JsonValueRecordShape kDetailItemWire{"DetailItemWire", kDetailItemWireFields};
constexpr JsonValueRecordShape kSectionWire{"SectionWire", kSectionWireFields};
constexpr JsonValueRecordShape kCompartmentsHeaderWire{"CompartmentsHeaderWire", kCompartmentsHeaderWireFields};
constexpr JsonValueRecordShape kCompartmentsWire{"CompartmentsWire", kCompartmentsWireFields};
constexpr JsonValueRecordShape kLaidOutNode{"LaidOutNode", kLaidOutNodeFields};
constexpr JsonValueRecordShape kLaidOutEdge{"LaidOutEdge", kLaidOutEdgeFields};
constexpr JsonValueRecordShape kGeneralViewGraph{"GeneralViewGraph", kGeneralViewGraphFields};
constexpr JsonValueRecordShape kInterconnectionViewGraph{"InterconnectionViewGraph", kInterconnectionViewGraphFields};
constexpr JsonValueRecordShape kInterconnectionLayoutDto{"InterconnectionLayoutDto", kInterconnectionLayoutDtoFields};
constexpr JsonValueRecordShape kInterconnectionLayoutNodeDto{"InterconnectionLayoutNodeDto",
                                                             kInterconnectionLayoutNodeDtoFields};
constexpr JsonValueRecordShape kInterconnectionLayoutEdgeDto{"InterconnectionLayoutEdgeDto",
                                                             kInterconnectionLayoutEdgeDtoFields};
constexpr JsonValueRecordShape kInterconnectionLayoutContainerDto{"InterconnectionLayoutContainerDto",
                                                                  kInterconnectionLayoutContainerDtoFields};
constexpr JsonValueRecordShape kInterconnectionLayoutPortAnchor{"InterconnectionLayoutPortAnchor",
                                                                kInterconnectionLayoutPortAnchorFields};
constexpr JsonValueRecordShape kInterconnectionLayoutPortLabel{"InterconnectionLayoutPortLabel",
                                                               kInterconnectionLayoutPortLabelFields};
constexpr JsonValueRecordShape kInterconnectionLayoutPortDrawOrder{"InterconnectionLayoutPortDrawOrder",
                                                                   kInterconnectionLayoutPortDrawOrderFields};

JsonValueStatus into(JsonValue& value, PreparedView& out);
JsonValueStatus into(JsonValue& value, PreparedNode& out);
JsonValueStatus into(JsonValue& value, PreparedEdge& out);
JsonValueStatus into(JsonValue& value, Point& out);
JsonValueStatus into(JsonValue& value, EdgeSection& out);
JsonValueStatus into(JsonValue& value, EdgeLabelBox& out);
JsonValueStatus into(JsonValue& value, EdgeLayout& out);
JsonValueStatus into(JsonValue& value, LaidOutRect& out);
JsonValueStatus into(JsonValue& value, DlkLabelBox& out);
JsonValueStatus into(JsonValue& value, BehaviorLayoutResult& out);
JsonValueStatus into(JsonValue& value, BehaviorDrawInput& out);
JsonValueStatus into(JsonValue& value, DetailItemWire& out);
JsonValueStatus into(JsonValue& value, SectionWire& out);
JsonValueStatus into(JsonValue& value, CompartmentsHeaderWire& out);
JsonValueStatus into(JsonValue& value, CompartmentsWire& out);
JsonValueStatus into(JsonValue& value, LaidOutNode& out);
JsonValueStatus into(JsonValue& value, LaidOutEdge& out);
JsonValueStatus into(JsonValue& value, GeneralViewGraph& out);
JsonValueStatus into(JsonValue& value, InterconnectionViewGraph& out);
JsonValueStatus into(JsonValue& value, InterconnectionLayoutDto& out);
JsonValueStatus into(JsonValue& value, InterconnectionLayoutNodeDto& out);
JsonValueStatus into(JsonValue& value, InterconnectionLayoutEdgeDto& out);
JsonValueStatus into(JsonValue& value, InterconnectionLayoutContainerDto& out);
JsonValueStatus into(JsonValue& value, InterconnectionLayoutPortAnchor& out);
JsonValueStatus into(JsonValue& value, InterconnectionLayoutPortLabel& out);
JsonValueStatus into(JsonValue& value, InterconnectionLayoutPortDrawOrder& out);

JsonValueStatus into(JsonValue& value, std::string& out) { return common::read_json_value_text(value, out); }
JsonValueStatus into(JsonValue& value, double& out) { return common::read_json_value_double(value, out); }
JsonValueStatus into(JsonValue& value, bool& out) { return common::read_json_value_bool(value, out); }
// A JSON-value field: the value itself, whatever its kind.
JsonValueStatus into(JsonValue& value, JsonValue& out) {
  out = std::move(value);
  return {};
}

template <typename T>
JsonValueStatus into(JsonValue& value, std::vector<T>& out) {
  return common::read_json_value_list(value, out, [](JsonValue& element, T& read) { return into(element, read); });
}

template <typename T>
JsonValueStatus into(JsonValue& value, std::optional<T>& out) {
  return common::read_json_value_optional(value, out, [](JsonValue& inner, T& read) { return into(inner, read); });
}

template <typename T>
JsonValueStatus into(JsonValue& value, common::KeySortedMap<T>& out) {
  return common::read_json_value_map(value, out, [](JsonValue& member, T& read) { return into(member, read); });
}

JsonValueStatus into(JsonValue& value, common::KeySortedSet& out) { return common::read_json_value_text_set(value, out); }

// Reads a record: `field(i, member)` reads field i.
template <typename Field>
JsonValueStatus record(JsonValue& value, const JsonValueRecordShape& shape, Field&& field) {
  return common::read_json_value_record(value, shape, field);
}

JsonValueStatus into(JsonValue& value, PreparedView& out) {
  return record(value, kPreparedView, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.title);
      case 1: return into(member, out.view);
      case 2: return into(member, out.nodes);
      case 3: return into(member, out.edges);
      default: return into(member, out.meta);
    }
  });
}

JsonValueStatus into(JsonValue& value, PreparedNode& out) {
  return record(value, kPreparedNode, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.id);
      case 1: return into(member, out.label);
      case 2: return into(member, out.kind);
      default: return into(member, out.attributes);
    }
  });
}

JsonValueStatus into(JsonValue& value, PreparedEdge& out) {
  return record(value, kPreparedEdge, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.id);
      case 1: return into(member, out.source);
      case 2: return into(member, out.target);
      case 3: return into(member, out.label);
      case 4: return into(member, out.edge_kind);
      default: return into(member, out.attributes);
    }
  });
}

JsonValueStatus into(JsonValue& value, Point& out) {
  return record(value, kPoint, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    return into(member, field == 0 ? out.x : out.y);
  });
}

JsonValueStatus into(JsonValue& value, EdgeSection& out) {
  return record(value, kEdgeSection, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.start_point);
      case 1: return into(member, out.bend_points);
      default: return into(member, out.end_point);
    }
  });
}

JsonValueStatus into(JsonValue& value, EdgeLabelBox& out) {
  return record(value, kEdgeLabelBox, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    double* const fields[] = {&out.x, &out.y, &out.width, &out.height};
    return into(member, *fields[field]);
  });
}

JsonValueStatus into(JsonValue& value, EdgeLayout& out) {
  return record(value, kEdgeLayout, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.sections);
      case 1: return into(member, out.edge_owner_offset);
      case 2: return into(member, out.lca_offset);
      default: return into(member, out.labels);
    }
  });
}

JsonValueStatus into(JsonValue& value, LaidOutRect& out) {
  return record(value, kLaidOutRect, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    double* const fields[] = {&out.x, &out.y, &out.width, &out.height};
    return into(member, *fields[field]);
  });
}

JsonValueStatus into(JsonValue& value, DlkLabelBox& out) {
  return record(value, kDlkLabelBox, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.id);
      case 1: return into(member, out.text);
      case 2: return into(member, out.x);
      case 3: return into(member, out.y);
      case 4: return into(member, out.width);
      default: return into(member, out.height);
    }
  });
}

JsonValueStatus into(JsonValue& value, BehaviorLayoutResult& out) {
  return record(value, kBehaviorLayoutResult, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.positions);
      case 1: return into(member, out.edge_sections_by_id);
      case 2: return into(member, out.edge_labels_by_id);
      default: return into(member, out.shared_label_edge_ids);
    }
  });
}

JsonValueStatus into(JsonValue& value, BehaviorDrawInput& out) {
  return record(value, kBehaviorDrawInput, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    return field == 0 ? into(member, out.prepared) : into(member, out.behavior_layout);
  });
}

JsonValueStatus into(JsonValue& value, DetailItemWire& out) {
  return record(value, kDetailItemWire, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    return field == 0 ? into(member, out.display_text) : into(member, out.declared_in);
  });
}

JsonValueStatus into(JsonValue& value, SectionWire& out) {
  return record(value, kSectionWire, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.key);
      case 1: return into(member, out.title);
      case 2: return into(member, out.items);
      default: return into(member, out.collapsed);
    }
  });
}

JsonValueStatus into(JsonValue& value, CompartmentsHeaderWire& out) {
  return record(value, kCompartmentsHeaderWire, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    return into(member, field == 0 ? out.stereotype : out.name);
  });
}

JsonValueStatus into(JsonValue& value, CompartmentsWire& out) {
  return record(value, kCompartmentsWire, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.header);
      case 1: return into(member, out.typed_by_name);
      case 2: return into(member, out.multiplicity);
      case 3: return into(member, out.attributes);
      case 4: return into(member, out.parts);
      case 5: return into(member, out.ports);
      default: return into(member, out.collapsible_sections);
    }
  });
}

JsonValueStatus into(JsonValue& value, LaidOutNode& out) {
  return record(value, kLaidOutNode, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.id);
      case 1: return into(member, out.label);
      case 2: return into(member, out.kind);
      case 3: return into(member, out.attributes);
      case 4: return into(member, out.x);
      case 5: return into(member, out.y);
      case 6: return into(member, out.width);
      case 7: return into(member, out.height);
      default: {
        auto status = into(member, out.compartments);
        if (status && out.compartments) out.compartments = normalize_compartments_wire(std::move(*out.compartments));
        return status;
      }
    }
  });
}

JsonValueStatus into(JsonValue& value, LaidOutEdge& out) {
  return record(value, kLaidOutEdge, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.id);
      case 1: return into(member, out.source);
      case 2: return into(member, out.target);
      case 3: return into(member, out.label);
      case 4: return into(member, out.edge_kind);
      case 5: return into(member, out.attributes);
      default: return into(member, out.layout);
    }
  });
}

JsonValueStatus into(JsonValue& value, GeneralViewGraph& out) {
  return record(value, kGeneralViewGraph, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.title);
      case 1: return into(member, out.meta);
      case 2: return into(member, out.nodes);
      default: return into(member, out.edges);
    }
  });
}

JsonValueStatus into(JsonValue& value, InterconnectionViewGraph& out) {
  return record(value, kInterconnectionViewGraph, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.title);
      case 1: return into(member, out.meta);
      case 2: return into(member, out.nodes);
      case 3: return into(member, out.edges);
      default: return into(member, out.interconnection_layout);
    }
  });
}

JsonValueStatus into(JsonValue& value, InterconnectionLayoutDto& out) {
  return record(value, kInterconnectionLayoutDto, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.nodes);
      case 1: return into(member, out.edges);
      default: return into(member, out.containers);
    }
  });
}

JsonValueStatus into(JsonValue& value, InterconnectionLayoutNodeDto& out) {
  return record(value, kInterconnectionLayoutNodeDto, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.id);
      case 1: return into(member, out.x);
      case 2: return into(member, out.y);
      case 3: return into(member, out.width);
      case 4: return into(member, out.height);
      case 5: return into(member, out.port_anchors);
      default: return into(member, out.port_draw_order);
    }
  });
}

JsonValueStatus into(JsonValue& value, InterconnectionLayoutEdgeDto& out) {
  return record(value, kInterconnectionLayoutEdgeDto, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    return field == 0 ? into(member, out.id) : into(member, out.route_points);
  });
}

JsonValueStatus into(JsonValue& value, InterconnectionLayoutContainerDto& out) {
  return record(value, kInterconnectionLayoutContainerDto, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.id);
      case 1: return into(member, out.label);
      case 2: return into(member, out.x);
      case 3: return into(member, out.y);
      case 4: return into(member, out.width);
      default: return into(member, out.height);
    }
  });
}

JsonValueStatus into(JsonValue& value, InterconnectionLayoutPortAnchor& out) {
  return record(value, kInterconnectionLayoutPortAnchor, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.x);
      case 1: return into(member, out.y);
      case 2: return into(member, out.side);
      default: return into(member, out.label);
    }
  });
}

JsonValueStatus into(JsonValue& value, InterconnectionLayoutPortLabel& out) {
  return record(value, kInterconnectionLayoutPortLabel, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    switch (field) {
      case 0: return into(member, out.x);
      case 1: return into(member, out.y);
      case 2: return into(member, out.width);
      case 3: return into(member, out.height);
      default: return into(member, out.text);
    }
  });
}

JsonValueStatus into(JsonValue& value, InterconnectionLayoutPortDrawOrder& out) {
  return record(value, kInterconnectionLayoutPortDrawOrder, [&](std::size_t field, JsonValue& member) -> JsonValueStatus {
    return into(member, field == 0 ? out.west : out.east);
  });
}

// A public reader: the record read out of the value, or the error.
template <typename T>
DrawInputResult<T> read_whole(JsonValue value) {
  T out{};
  auto status = into(value, out);
  if (!status) return std::move(status).error();
  return out;
}

template <typename Enum>
std::optional<Enum> field_of(const JsonValueRecordShape& shape, std::string_view key) {
  const auto field = common::json_record_field(shape, key);
  if (!field) return std::nullopt;
  return static_cast<Enum>(*field);
}

}  // namespace reading
}  // namespace

DrawInputResult<PreparedView> read_prepared_view(JsonValue value) { return reading::read_whole<PreparedView>(std::move(value)); }
DrawInputResult<PreparedNode> read_prepared_node(JsonValue value) { return reading::read_whole<PreparedNode>(std::move(value)); }
DrawInputResult<PreparedEdge> read_prepared_edge(JsonValue value) { return reading::read_whole<PreparedEdge>(std::move(value)); }
DrawInputResult<std::vector<PreparedNode>> read_prepared_nodes(JsonValue value) {
  return reading::read_whole<std::vector<PreparedNode>>(std::move(value));
}
DrawInputResult<std::vector<PreparedEdge>> read_prepared_edges(JsonValue value) {
  return reading::read_whole<std::vector<PreparedEdge>>(std::move(value));
}

DrawInputResult<Point> read_point(JsonValue value) { return reading::read_whole<Point>(std::move(value)); }
std::optional<Point> read_point_attribute(const AttributeMap& attributes, std::string_view key) {
  const JsonValue* value = attributes.find(key);
  if (value == nullptr || value->kind() != JsonValue::Kind::Object) return std::nullopt;
  const JsonValue* x = value->find("x");
  const JsonValue* y = value->find("y");
  if (x == nullptr || y == nullptr || !x->is_number() || !y->is_number()) return std::nullopt;
  return Point{x->as_double(), y->as_double()};
}
DrawInputResult<std::vector<Point>> read_points(JsonValue value) {
  return reading::read_whole<std::vector<Point>>(std::move(value));
}
DrawInputResult<EdgeSection> read_edge_section(JsonValue value) { return reading::read_whole<EdgeSection>(std::move(value)); }
DrawInputResult<std::vector<EdgeSection>> read_edge_sections(JsonValue value) {
  return reading::read_whole<std::vector<EdgeSection>>(std::move(value));
}
DrawInputResult<EdgeLabelBox> read_edge_label_box(JsonValue value) {
  return reading::read_whole<EdgeLabelBox>(std::move(value));
}
DrawInputResult<std::vector<EdgeLabelBox>> read_edge_label_boxes(JsonValue value) {
  return reading::read_whole<std::vector<EdgeLabelBox>>(std::move(value));
}
DrawInputResult<EdgeLayout> read_edge_layout(JsonValue value) { return reading::read_whole<EdgeLayout>(std::move(value)); }

DrawInputResult<LaidOutRect> read_laid_out_rect(JsonValue value) { return reading::read_whole<LaidOutRect>(std::move(value)); }
DrawInputResult<DlkLabelBox> read_dlk_label_box(JsonValue value) { return reading::read_whole<DlkLabelBox>(std::move(value)); }
DrawInputResult<std::vector<DlkLabelBox>> read_dlk_label_boxes(JsonValue value) {
  return reading::read_whole<std::vector<DlkLabelBox>>(std::move(value));
}
DrawInputResult<BehaviorLayoutResult> read_behavior_layout_result(JsonValue value) {
  return reading::read_whole<BehaviorLayoutResult>(std::move(value));
}
DrawInputResult<BehaviorDrawInput> read_behavior_draw_input(JsonValue value) {
  return reading::read_whole<BehaviorDrawInput>(std::move(value));
}

DrawInputResult<DetailItemWire> read_detail_item_wire(JsonValue value) {
  return reading::read_whole<DetailItemWire>(std::move(value));
}
DrawInputResult<SectionWire> read_section_wire(JsonValue value) { return reading::read_whole<SectionWire>(std::move(value)); }
DrawInputResult<CompartmentsHeaderWire> read_compartments_header_wire(JsonValue value) {
  return reading::read_whole<CompartmentsHeaderWire>(std::move(value));
}
DrawInputResult<CompartmentsWire> read_compartments_wire(JsonValue value) {
  return reading::read_whole<CompartmentsWire>(std::move(value));
}

DrawInputResult<LaidOutNode> read_laid_out_node(JsonValue value) { return reading::read_whole<LaidOutNode>(std::move(value)); }
DrawInputResult<std::vector<LaidOutNode>> read_laid_out_nodes(JsonValue value) {
  return reading::read_whole<std::vector<LaidOutNode>>(std::move(value));
}
DrawInputResult<LaidOutEdge> read_laid_out_edge(JsonValue value) { return reading::read_whole<LaidOutEdge>(std::move(value)); }
DrawInputResult<std::vector<LaidOutEdge>> read_laid_out_edges(JsonValue value) {
  return reading::read_whole<std::vector<LaidOutEdge>>(std::move(value));
}
DrawInputResult<GeneralViewGraph> read_general_view_graph(JsonValue value) {
  return reading::read_whole<GeneralViewGraph>(std::move(value));
}

DrawInputResult<InterconnectionViewGraph> read_interconnection_view_graph(JsonValue value) {
  return reading::read_whole<InterconnectionViewGraph>(std::move(value));
}
DrawInputResult<InterconnectionLayoutDto> read_interconnection_layout(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutDto>(std::move(value));
}
DrawInputResult<std::vector<InterconnectionLayoutNodeDto>> read_interconnection_layout_nodes(JsonValue value) {
  return reading::read_whole<std::vector<InterconnectionLayoutNodeDto>>(std::move(value));
}
DrawInputResult<InterconnectionLayoutNodeDto> read_interconnection_layout_node(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutNodeDto>(std::move(value));
}
DrawInputResult<std::vector<InterconnectionLayoutEdgeDto>> read_interconnection_layout_edges(JsonValue value) {
  return reading::read_whole<std::vector<InterconnectionLayoutEdgeDto>>(std::move(value));
}
DrawInputResult<InterconnectionLayoutEdgeDto> read_interconnection_layout_edge(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutEdgeDto>(std::move(value));
}
DrawInputResult<std::vector<InterconnectionLayoutContainerDto>> read_interconnection_layout_containers(
    JsonValue value) {
  return reading::read_whole<std::vector<InterconnectionLayoutContainerDto>>(std::move(value));
}
DrawInputResult<InterconnectionLayoutContainerDto> read_interconnection_layout_container(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutContainerDto>(std::move(value));
}
DrawInputResult<common::KeySortedMap<InterconnectionLayoutPortAnchor>> read_port_anchors(JsonValue value) {
  return reading::read_whole<common::KeySortedMap<InterconnectionLayoutPortAnchor>>(std::move(value));
}
DrawInputResult<InterconnectionLayoutPortAnchor> read_port_anchor(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutPortAnchor>(std::move(value));
}
DrawInputResult<InterconnectionLayoutPortLabel> read_port_label(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutPortLabel>(std::move(value));
}
DrawInputResult<InterconnectionLayoutPortDrawOrder> read_port_draw_order(JsonValue value) {
  return reading::read_whole<InterconnectionLayoutPortDrawOrder>(std::move(value));
}
DrawInputResult<std::vector<std::string>> read_text_list(JsonValue value) {
  return reading::read_whole<std::vector<std::string>>(std::move(value));
}

std::optional<LaidOutNodeField> laid_out_node_field(std::string_view key) {
  return reading::field_of<LaidOutNodeField>(reading::kLaidOutNode, key);
}
std::optional<LaidOutEdgeField> laid_out_edge_field(std::string_view key) {
  return reading::field_of<LaidOutEdgeField>(reading::kLaidOutEdge, key);
}
std::optional<InterconnectionNodeDtoField> interconnection_node_dto_field(std::string_view key) {
  return reading::field_of<InterconnectionNodeDtoField>(reading::kInterconnectionLayoutNodeDto, key);
}

void normalise_detail_items(std::vector<DetailItemWire>& items) {
  for (DetailItemWire& item : items) {
    if (item.declared_in && item.declared_in->empty()) item.declared_in.reset();
  }
}

void normalise_sections(std::vector<SectionWire>& sections) {
  for (SectionWire& section : sections) normalise_detail_items(section.items);
}

CompartmentsWire normalize_compartments_wire(CompartmentsWire compartments) {
  if (compartments.typed_by_name && compartments.typed_by_name->empty()) compartments.typed_by_name.reset();
  if (compartments.multiplicity && compartments.multiplicity->empty()) compartments.multiplicity.reset();
  normalise_detail_items(compartments.attributes);
  normalise_detail_items(compartments.parts);
  normalise_detail_items(compartments.ports);
  normalise_sections(compartments.collapsible_sections);
  return compartments;
}

}  // namespace velmar::diagram
