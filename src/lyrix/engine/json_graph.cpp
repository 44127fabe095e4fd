#include "velmar/lyrix/engine/json_graph.hpp"

#include <stdexcept>

#include "velmar/lyrix/engine/engine.hpp"

namespace velmar::lyrix {

common::Result<common::JsonValue, std::string> layout_json_text(const LayoutService& service, std::string_view text) {
  auto parsed = common::parse_json_value(text);
  if (!parsed) return common::failure("invalid JSON: " + parsed.error().to_string());
  // A broken invariant anywhere in the run ends it with its text: no
  // partial output.
  try {
    auto graph = import_json_graph(service, *parsed);
    if (!graph) return common::failure(std::move(graph).error());
    LayoutStatus status = engine_layout(service.algorithms, *graph);
    if (!status) return common::failure(std::string(status.error().what()));
    return export_json_graph(service, *graph);
  } catch (const LayoutError& error) {
    return common::failure(std::string(error.what()));
  } catch (const std::logic_error& error) {
    return common::failure(std::string(error.what()));
  }
}

}  // namespace velmar::lyrix
