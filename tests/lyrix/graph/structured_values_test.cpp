/*
 * Checks the text, equality and copying of the structured values a property map can hold, and the
 * small helpers that select, join and copy id lists. Values go through box_value, which gives them
 * one interface: to_text and debug_text for printing, eq_dyn for comparing two boxes. The copy
 * tests change one side and then look at the other, so a shared nested list would show up as a
 * change in the untouched original.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "velmar/lyrix/graph/collections.hpp"
#include "velmar/lyrix/graph/property_map.hpp"
#include "velmar/lyrix/graph/structured_values.hpp"

namespace velmar::lyrix {
namespace {

TEST(StructuredValues, Texts) {
  EXPECT_EQ(box_value(Origin(LPortId(4)))->to_text(), "LPort(LPortId(4))");
  EXPECT_EQ(box_value(Origin(NodeId(0)))->to_text(), "Node(NodeId(0))");
  // Both hold the number 4, but as a port and as a node, so the kind of id takes part in the
  // comparison.
  EXPECT_FALSE(box_value(Origin(LPortId(4)))->eq_dyn(*box_value(Origin(LNodeId(4)))));
  EXPECT_EQ(optional_origin_text(std::nullopt), "None");
  EXPECT_EQ(optional_origin_text(Origin(LNodeId(5))), "Some(LNode(LNodeId(5)))");

  TargetNodeModelOrder orders;
  // This type prints bare braces in to_text and adds its name only in debug_text, whereas
  // CrossHierarchyMap below carries its name in to_text already.
  EXPECT_EQ(box_value(orders)->to_text(), "{}");
  orders.set(LNodeId(3), 0);
  orders.set(LNodeId(5), 1);
  EXPECT_EQ(box_value(orders)->to_text(), "{LNodeId(3): 0, LNodeId(5): 1}");
  EXPECT_EQ(box_value(orders)->debug_text(), "TargetNodeModelOrder({LNodeId(3): 0, LNodeId(5): 1})");

  CrossHierarchyMap cross;
  EXPECT_EQ(box_value(cross)->to_text(), "CrossHierarchyMap({})");
  cross.entries.push_back({LEdgeId(2), {CrossHierarchyEdge{LEdgeId(7), LGraphId(1), PortType::OUTPUT}}});
  EXPECT_EQ(box_value(cross)->to_text(),
            "CrossHierarchyMap({LEdgeId(2): [CrossHierarchyEdge { edge: LEdgeId(7), graph: LGraphId(1), port_type: OUTPUT }]})");

  BPInfoStore store;
  // The initializer is positional, so a reordered field changes its meaning. Ids of the same type
  // get different numbers here, which makes two swapped fields visible in the expected text.
  store.infos.push_back(BPInfo{LNodeId(1), LNodeId(2), LEdgeId(3), LEdgeId(4), LEdgeId(5), std::nullopt, LEdgeId(6),
                               std::nullopt, std::nullopt, std::nullopt, BPInfoId(1)});
  EXPECT_EQ(box_value(store)->to_text(),
            "BPInfoStore { infos: [BPInfo { start: LNodeId(1), end: LNodeId(2), node_start_edge: LEdgeId(3), "
            "start_end_edge: LEdgeId(4), original_edge: LEdgeId(5), start_in_layer_dummy: None, "
            "start_in_layer_edge: Some(LEdgeId(6)), end_in_layer_dummy: None, end_in_layer_edge: None, prev: None, "
            "next: Some(BPInfoId(1)) }] }");

  EndLabelCells cells;
  cells.cells.push_back({LPortId(2), LabelCell{true, HorizontalLabelAlignment::Center, VerticalLabelAlignment::Bottom,
                                               2.5, {LLabelId(1)}, KVector{1, 2}, DlkRectangle{0, 0, 3, 4}}});
  EXPECT_EQ(box_value(cells)->to_text(),
            "EndLabelCells([(LPortId(2), LabelCell { horizontal_layout_mode: true, horizontal_alignment: Center, "
            "vertical_alignment: Bottom, gap: 2.5, labels: [LLabelId(1)], min_content_area_size: (1.0,2.0), "
            "rect: DlkRectangle { x: 0.0, y: 0.0, width: 3.0, height: 4.0 } })])");
}

// Entries are set in opposite orders and still compare equal; only keys and values count.
TEST(StructuredValues, MapsCompareWithoutOrder) {
  TargetNodeModelOrder a;
  a.set(LNodeId(1), 1);
  a.set(LNodeId(2), 2);
  TargetNodeModelOrder b;
  b.set(LNodeId(2), 2);
  b.set(LNodeId(1), 1);
  EXPECT_TRUE(box_value(a)->eq_dyn(*box_value(b)));
  // Setting an existing key replaces its value: both maps still hold keys 1 and 2, and only the
  // value 3 against 1 makes them differ.
  b.set(LNodeId(1), 3);
  EXPECT_FALSE(box_value(a)->eq_dyn(*box_value(b)));
}

TEST(StructuredValues, DeepCopiesShareNothing) {
  BPInfoStore store;
  store.infos.push_back(BPInfo{});
  BPInfoStore copy = clone_bp_info_store(store);
  EXPECT_EQ(copy, store);
  copy.infos[0].prev = BPInfoId(0);
  EXPECT_NE(copy, store);
  EXPECT_FALSE(store.infos[0].prev);

  SplineSegmentStore segments;
  segments.segments.push_back(SplineSegment{});
  segments.segments[0].left_ports = {LPortId(1)};
  SplineSegmentStore segment_copy = clone_spline_segment_store(segments);
  // Grows a list nested inside a copied segment. Copying only the outer list's handles would make
  // the original report two ports.
  segment_copy.segments[0].left_ports.push_back(LPortId(2));
  EXPECT_EQ(segments.segments[0].left_ports.size(), 1u);
  // NaN is unequal to itself, so even a fresh clone compares as different once a field holds it.
  segments.segments[0].x_delta = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(box_value(segments)->eq_dyn(*box_value(clone_spline_segment_store(segments))));

  EndLabelCells cells;
  cells.cells.push_back({LPortId(0), LabelCell{}});
  EndLabelCells cells_copy = clone_end_label_cells(cells);
  cells_copy.cells[0].second.labels.push_back(LLabelId(9));
  EXPECT_TRUE(cells.cells[0].second.labels.empty());

  // Inside a map: changing a read copy and writing it back leaves the
  // original map as it was.
  PropertyMap map;
  const Property<BPInfoStore> key{"breakingPoint.store.rs"};
  map.set(key, store);
  const PropertyMap before = map;
  PropertyMap other = map;
  // The value is taken out as a separate object, so the push changes nothing in either map until
  // set writes it back to other. Then other holds two infos and map still one.
  BPInfoStore read = other.get_if_set(key).value();
  read.infos.push_back(BPInfo{});
  other.set(key, read);
  EXPECT_EQ(map, before);
  EXPECT_NE(other, before);
}

TEST(Collections, SelectionsAndCopies) {
  // The numbers are bounds, not a start and a count: seven indices from 2 would also have yielded
  // 8.
  EXPECT_EQ(select_indices(2, 7, [](std::size_t i) { return i % 2 == 0; }), (std::vector<std::size_t>{2, 4, 6}));
  const std::vector<LNodeId> ids = {LNodeId(1), LNodeId(2), LNodeId(3)};
  EXPECT_EQ(select_ids<LNodeId>(ids, [](LNodeId id) { return id.value != 2; }), (std::vector<LNodeId>{LNodeId(1), LNodeId(3)}));
  EXPECT_EQ(reverse_id_list(ids), (std::vector<LNodeId>{LNodeId(3), LNodeId(2), LNodeId(1)}));
  // A missing list on either side adds nothing, and the present one comes back unchanged.
  EXPECT_EQ(concat_optional_id_lists<LNodeId>(std::nullopt, ids), ids);
  EXPECT_EQ(concat_optional_id_lists<LNodeId>(ids, std::nullopt), ids);
  EXPECT_EQ(concat_optional_id_lists<LNodeId>(std::vector<LNodeId>{LNodeId(9)}, std::vector<LNodeId>{LNodeId(8)}),
            (std::vector<LNodeId>{LNodeId(9), LNodeId(8)}));
  const std::vector<std::pair<LEdgeId, int>> pairs = {{LEdgeId(4), 0}, {LEdgeId(2), 1}};
  const auto firsts = first_of_pairs<LEdgeId, int>(pairs);
  // The order of the pairs is kept, 4 before 2, without sorting by id.
  EXPECT_EQ(firsts, (std::vector<LEdgeId>{LEdgeId(4), LEdgeId(2)}));
  const std::vector<LNodeId> second = {LNodeId(7)};
  EXPECT_EQ(chain_id_sets<LNodeId>(std::span<const LNodeId>(ids), second).size(), 4u);
  EXPECT_EQ(chain_id_sets<LNodeId>(std::nullopt, second), second);

  PropertyMap map;
  map.set(Property<std::vector<LNodeId>>{"hiddenNodes"}, ids);
  auto entries = copy_property_entries(map);
  // Stops the test here on a wrong count, because the lines below index the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].key, "hiddenNodes");
  EXPECT_TRUE(entries[0].value->eq_dyn(map.value_at(0)));
  // Equal content at a different address shows that the boxed value itself was copied.
  EXPECT_NE(entries[0].value.get(), &map.value_at(0));
}

}  // namespace
}  // namespace velmar::lyrix
