/*
 * Runs a graph given as JSON through import, layout and export, and answers the laid-out graph as
 * JSON or a single failure text. The text entry only parses, then hands its value to the value
 * entry, which owns the graph for the whole run. The first step to fail ends the run, so the
 * export sees only a graph whose layout succeeded.
 */
#include "velmar/lyrix/engine/json_graph.hpp"

#include <stdexcept>

#include "velmar/lyrix/engine/engine.hpp"

namespace velmar::lyrix {

common::Result<common::JsonValue, std::string> layout_json_text(const LayoutService& service, std::string_view text,
                                                                JsonExportFacts* facts) {
  auto parsed = common::parse_json_value(text);
  if (!parsed) return common::failure("invalid JSON: " + parsed.error().to_string());
  return layout_json_value(service, *parsed, facts);
}

common::Result<common::JsonValue, std::string> layout_json_value(const LayoutService& service,
                                                                 const common::JsonValue& graph,
                                                                 JsonExportFacts* facts,
                                                                 JsonImportWatcher* watcher) {
  // A broken invariant anywhere in the run ends it with its text: no
  // partial output.
  try {
    auto imported = import_json_graph(service, graph, watcher);
    if (!imported) return common::failure(std::move(imported).error());
    // The layout works on the imported graph itself, so the export below reads the same object.
    LayoutStatus status = engine_layout(service.algorithms, *imported);
    if (!status) return common::failure(std::string(status.error().what()));
    return export_json_graph(service, *imported, facts);
  } catch (const LayoutError& error) {
    return common::failure(std::string(error.what()));
  } catch (const std::logic_error& error) {
    return common::failure(std::string(error.what()));
  }
}

}  // namespace velmar::lyrix
