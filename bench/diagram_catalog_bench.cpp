// The views their renderers lay out: milliseconds of draw_prepared_view for
// a sequence of 100 lifelines and 10,000 messages, a grid table of 10,000
// rows, a 300 by 300 relationship matrix of 10,000 cells, a browser of
// 100,000 rows nested 100,000 deep with one collapsed row and a geometry
// view of 10,000 cards. Beside them, the per-row walks that the renderers'
// tables replace, on the same inputs: the matrix matched by one pass over
// every cell per (row, column), browser visibility by a backward search
// per row (its recursion, for the chain, on 2,000 rows only), and a row's
// node by a walk over every node.

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/draw/catalog_views.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/draw_input.hpp"

#include "draw_json_road.hpp"

namespace {

using velmar::common::JsonValue;
namespace diagram = velmar::diagram;

JsonValue text(std::string value) { return JsonValue::string(std::move(value)); }

// Takes nodes and meta by value and moves them in, so a caller hands over its tree instead of
// copying it. Edges are left as an empty array; what a view draws comes from its nodes and from
// the records in meta.
JsonValue view_shell(std::string_view kind, JsonValue nodes, JsonValue meta) {
  JsonValue view = JsonValue::object();
  view.set("title", text("Bench"));
  view.set("view", text(std::string(kind)));
  view.set("nodes", std::move(nodes));
  view.set("edges", JsonValue::array());
  view.set("meta", std::move(meta));
  return view;
}

// Ids are the prefix plus a running index from 0, so they can be made to match ids built
// elsewhere: prefix "l" gives the lifeline ids of sequence_view, and "r" gives the first row ids
// of browser_rows. Labels are distinct as well, which BM_RowNodesByWalk depends on for its one
// match per row.
JsonValue named_nodes(std::size_t count, std::string_view prefix) {
  JsonValue nodes = JsonValue::array();
  for (std::size_t i = 0; i < count; ++i) {
    JsonValue node = JsonValue::object();
    node.set("id", text(std::string(prefix) + std::to_string(i)));
    node.set("label", text("element " + std::to_string(i)));
    node.set("kind", text("PartUsage"));
    JsonValue attributes = JsonValue::object();
    attributes.set("name", text("element " + std::to_string(i)));
    attributes.set("kind", text("part"));
    // Cycles through 0 to 6, so node 9 gets 2.
    attributes.set("attributeCount", JsonValue::unsigned_number(i % 7));
    node.set("attributes", std::move(attributes));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// Messages, activations and fragments refer to each other by id text only ("l5", "m30"). A change
// to one loop bound or id prefix has to be carried through the others, or references will point at
// nothing.
JsonValue sequence_view() {
  JsonValue lifelines = JsonValue::array();
  for (int i = 0; i < 100; ++i) {
    JsonValue lifeline = JsonValue::object();
    lifeline.set("id", text("l" + std::to_string(i)));
    lifeline.set("name", text("lifeline " + std::to_string(i)));
    lifelines.push_back(std::move(lifeline));
  }
  JsonValue messages = JsonValue::array();
  JsonValue activations = JsonValue::array();
  for (int i = 0; i < 10000; ++i) {
    JsonValue message = JsonValue::object();
    message.set("id", text("m" + std::to_string(i)));
    message.set("name", text("call " + std::to_string(i)));
    message.set("from", text("l" + std::to_string(i % 100)));
    // The step of 7 spreads targets over the lifelines: message 0 runs l0 to l1, message 1 runs l1
    // to l8, message 33 runs l33 to l32. Sender and receiver never coincide, since that would need
    // 6i + 1 to be a multiple of 100, and 6i + 1 is odd.
    message.set("to", text("l" + std::to_string((i * 7 + 1) % 100)));
    message.set("order", JsonValue::unsigned_number(static_cast<std::uint64_t>(i + 1)));
    messages.push_back(std::move(message));
    // Gives 1,000 activations. As i is a multiple of ten here, they fall on l0, l10 and so on up
    // to l90, 100 on each. The last one finishes at m9995, which is still an existing message.
    if (i % 10 == 0) {
      JsonValue activation = JsonValue::object();
      activation.set("on", text("l" + std::to_string(i % 100)));
      activation.set("start", text("m" + std::to_string(i)));
      activation.set("finish", text("m" + std::to_string(i + 5)));
      activations.push_back(std::move(activation));
    }
  }
  JsonValue fragments = JsonValue::array();
  for (int i = 0; i < 1000; ++i) {
    JsonValue ids = JsonValue::array();
    // Fragment i covers the first five messages of its block of ten: fragment 3 holds m30 to m34.
    // Fragments therefore never share a message, and the largest id used is m9994.
    for (int k = 0; k < 5; ++k) ids.push_back(text("m" + std::to_string(i * 10 + k)));
    JsonValue operand = JsonValue::object();
    operand.set("message_ids", std::move(ids));
    operand.set("guard", text("x > " + std::to_string(i)));
    JsonValue operands = JsonValue::array();
    operands.push_back(std::move(operand));
    JsonValue fragment = JsonValue::object();
    fragment.set("kind", text("alt"));
    fragment.set("operands", std::move(operands));
    fragments.push_back(std::move(fragment));
  }
  JsonValue record = JsonValue::object();
  record.set("lifelines", std::move(lifelines));
  record.set("messages", std::move(messages));
  record.set("activations", std::move(activations));
  record.set("fragments", std::move(fragments));
  JsonValue meta = JsonValue::object();
  meta.set("sequenceDiagram", std::move(record));
  return view_shell("sequence-view", named_nodes(100, "l"), std::move(meta));
}

// The cells name rows and columns by the same "P::row" and "P::col" texts as the two id lists,
// which is what lets a cell be matched to its place in the table.
JsonValue matrix_view() {
  JsonValue rows = JsonValue::array();
  JsonValue columns = JsonValue::array();
  for (int i = 0; i < 300; ++i) {
    rows.push_back(text("P::row" + std::to_string(i)));
    columns.push_back(text("P::col" + std::to_string(i)));
  }
  JsonValue cells = JsonValue::array();
  for (int i = 0; i < 10000; ++i) {
    JsonValue cell = JsonValue::object();
    cell.set("source", text("P::row" + std::to_string(i % 300)));
    // Each block of 300 cells visits every row once and shifts the column by 7 more than the block
    // before. Cell 9999 is in block 33 on row 99, so its column is (99 + 231) % 300 = 30. The
    // largest shift is 231, below 300, so no (row, column) pair occurs twice and the 10,000 cells
    // fill 10,000 different places.
    cell.set("target", text("P::col" + std::to_string((i % 300 + (i / 300) * 7) % 300)));
    cell.set("edgeId", text("e" + std::to_string(i)));
    cell.set("kind", text("k" + std::to_string(i % 5)));
    cells.push_back(std::move(cell));
  }
  JsonValue meta = JsonValue::object();
  meta.set("relationshipMatrix", JsonValue::boolean(true));
  meta.set("matrixRowIds", std::move(rows));
  meta.set("matrixColIds", std::move(columns));
  meta.set("matrixCells", std::move(cells));
  return view_shell("grid-view", named_nodes(1, "x"), std::move(meta));
}

// Builds a single chain: row i is the child of row i - 1 and sits at depth i. Row 0 gets no
// parentId, which makes it the root, and the last row is the one without children. Parents precede
// their children, as the backward search in visible_by_search requires.
JsonValue browser_rows(std::size_t count) {
  JsonValue rows = JsonValue::array();
  for (std::size_t i = 0; i < count; ++i) {
    JsonValue row = JsonValue::object();
    row.append_member("id", text("r" + std::to_string(i)));
    row.append_member("label", text("row " + std::to_string(i)));
    if (i > 0) row.append_member("parentId", text("r" + std::to_string(i - 1)));
    row.append_member("depth", JsonValue::unsigned_number(i));
    row.append_member("hasChildren", JsonValue::boolean(i + 1 < count));
    rows.push_back(std::move(row));
  }
  return rows;
}

JsonValue browser_view() {
  JsonValue meta = JsonValue::object();
  meta.set("hierarchyLayout", JsonValue::boolean(true));
  meta.set("rows", browser_rows(100000));
  JsonValue collapsed = JsonValue::array();
  // Hides everything below r60000 while that row itself still shows, so by the rule in
  // visible_by_search 60,001 of the 100,000 rows are visible. The nodes passed below carry ids for
  // r0 to r999 only.
  collapsed.push_back(text("r60000"));
  meta.set("collapsedRowIds", std::move(collapsed));
  return view_shell("browser-view", named_nodes(1000, "r"), std::move(meta));
}

// The input is built once, while the caller evaluates the argument, so the timed loop holds the
// drawing alone.
void draw(benchmark::State& state, const JsonValue& input) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto drawn = diagram::draw_prepared_view(input, diagram::LIGHT_THEME, 0, 0);
    // A failed drawing does not stop the run; it shows up as an MB counter of 0. Otherwise the
    // counter is the size from the last iteration, in units of 1,000,000 bytes.
    bytes = drawn.has_value() ? drawn->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_DrawSequence(benchmark::State& state) { draw(state, sequence_view()); }
void BM_DrawGridTable(benchmark::State& state) {
  draw(state, view_shell("grid-view", named_nodes(10000, "n"), JsonValue::object()));
}
void BM_DrawMatrix(benchmark::State& state) { draw(state, matrix_view()); }
void BM_DrawBrowser(benchmark::State& state) { draw(state, browser_view()); }
void BM_DrawGeometry(benchmark::State& state) {
  draw(state, view_shell("geometry-view", named_nodes(10000, "g"), JsonValue::object()));
}

// The matrix matches by one pass over every cell per (row, column).
void BM_MatrixMatchesByScan(benchmark::State& state) {
  const JsonValue view = matrix_view();
  // These references point into view, which has to stay alive and unchanged for the whole
  // benchmark.
  const JsonValue& meta = *view.find("meta");
  const JsonValue& cells = *meta.find("matrixCells");
  const JsonValue& rows = *meta.find("matrixRowIds");
  const JsonValue& columns = *meta.find("matrixColIds");
  for (auto _ : state) {
    std::size_t matches = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (std::size_t j = 0; j < columns.size(); ++j) {
        // Checks 300 * 300 * 10,000 = 900 million cells per iteration. The target text is read
        // only where the source already matched, about 3 million times. As the pairs in
        // matrix_view are distinct, matches ends at 10,000.
        for (std::size_t c = 0; c < cells.size(); ++c) {
          if (diagram::json_member_text(cells.at(c), "source") == rows.at(i).as_string() &&
              diagram::json_member_text(cells.at(c), "target") == columns.at(j).as_string()) {
            ++matches;
          }
        }
      }
    }
    benchmark::DoNotOptimize(matches);
  }
}

// Browser visibility by a backward search per row, recursing into the
// parent's visibility.
bool visible_by_search(const JsonValue& rows, std::size_t p, const std::unordered_set<std::string>& collapsed) {
  const std::string parent = diagram::json_member_text(rows.at(p), "parentId");
  // No parent means a root row, which is visible whatever is collapsed. This is what ends the
  // recursion.
  if (parent.empty()) return true;
  // The test compares q before the decrement, so the body sees p - 1 down to 0 and is skipped for
  // p = 0 without the unsigned index wrapping. A parent that is not found before p leaves the
  // decision to the collapsed check below.
  for (std::size_t q = p; q-- > 0;) {
    if (diagram::json_member_text(rows.at(q), "id") == parent) {
      // The recursion runs before the collapsed check, so each row climbs all the way to the root.
      // In a chain of 2,000 rows that is 1 + 2 + ... + 2,000 = 2,001,000 calls.
      if (!visible_by_search(rows, q, collapsed)) return false;
      break;
    }
  }
  // Only the parent's own id is looked up here; ancestors further up were covered by the
  // recursion. A collapsed row stays visible and its children do not.
  return !collapsed.contains(parent);
}

// With r1200 collapsed, rows r0 to r1200 are visible, so shown is 1,201 for any argument above
// 1,200.
void BM_BrowserVisibilityBySearch(benchmark::State& state) {
  const JsonValue rows = browser_rows(static_cast<std::size_t>(state.range(0)));
  const std::unordered_set<std::string> collapsed = {"r1200"};
  for (auto _ : state) {
    std::size_t shown = 0;
    for (std::size_t p = 0; p < rows.size(); ++p) shown += visible_by_search(rows, p, collapsed);
    benchmark::DoNotOptimize(shown);
  }
}

void BM_BrowserVisibilityOnePass(benchmark::State& state) {
  const JsonValue rows = browser_rows(static_cast<std::size_t>(state.range(0)));
  const std::unordered_set<std::string> collapsed = {"r1200"};
  std::vector<diagram::BrowserTreeRow> list;
  // The rows are read into structs ahead of the loop, so the timing covers the visibility pass
  // without the JSON access. The search benchmark reads its texts from JSON inside the loop.
  for (std::size_t p = 0; p < rows.size(); ++p) list.push_back(diagram::read_browser_row(rows.at(p)));
  for (auto _ : state) benchmark::DoNotOptimize(diagram::browser_row_visibility(list, true, collapsed));
}

// A row's node by a walk over every node, and through the index.
void BM_RowNodesByWalk(benchmark::State& state) {
  const diagram::PreparedView view =
      diagram::read_prepared_view(view_shell("grid-view", named_nodes(10000, "n"), JsonValue::object())).value();
  for (auto _ : state) {
    std::size_t found = 0;
    for (const diagram::PreparedNode& row : view.nodes) {
      for (const diagram::PreparedNode& node : view.nodes) {
        // Ids and labels are unique, so row i stops at node i after i + 1 steps. For 10,000 rows
        // that adds up to 50,005,000 steps, and found ends at 10,000.
        if (node.id == row.id || node.label == row.label) {
          ++found;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(found);
  }
}

void BM_RowNodesByIndex(benchmark::State& state) {
  const JsonValue input = view_shell("grid-view", named_nodes(10000, "n"), JsonValue::object());
  const diagram::PreparedView view = diagram::read_prepared_view(input).value();
  const std::vector<diagram::BrowserTreeRow> rows = diagram::browser_rows_of_nodes(view.nodes);
  for (auto _ : state) {
    // Built anew in each iteration, so the time includes making the index as well as the 10,000
    // lookups.
    const diagram::RowNodeIndex index(view.nodes);
    std::size_t length = 0;
    // Summing the sizes makes the result depend on every lookup, so none of them can be dropped as
    // unused.
    for (std::size_t i = 0; i < rows.size(); ++i) length += index.resolve(rows[i].row, "grid-row", i).size();
    benchmark::DoNotOptimize(length);
  }
}

}  // namespace

BENCHMARK(BM_DrawSequence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawGridTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawBrowser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawGeometry)->Unit(benchmark::kMillisecond);
// Fixed at one iteration because a single pass already makes 900 million checks; otherwise the
// library picks the count itself.
BENCHMARK(BM_MatrixMatchesByScan)->Unit(benchmark::kMillisecond)->Iterations(1);
// The recursion goes as deep as there are rows, so a larger argument costs stack as well as time.
BENCHMARK(BM_BrowserVisibilityBySearch)->Arg(2000)->Unit(benchmark::kMillisecond);
// The argument 2,000 compares directly with the search above; 100,000 shows how the pass grows.
BENCHMARK(BM_BrowserVisibilityOnePass)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowNodesByWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowNodesByIndex)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
