// `velmar diagram PATH`: the diagram views of a model, listed as lines or
// as JSON, and the choice of one view by name (`--view`), kind (`--kind`)
// and document (`--document`). Drawing the chosen view is not part of this
// build yet.

#include <string>
#include <vector>

#include "velmar/server/command_config.hpp"
#include "velmar/server/diagram_listing.hpp"
#include "velmar/server/handlers.hpp"
#include "velmar/sysml_query/diagram_query.hpp"
#include "velmar/workspace_engine/load.hpp"

#include "../process_exit.hpp"
#include "../standard_output.hpp"

namespace velmar::server {

namespace {

namespace query = sysml_query;

std::string catalogue_failure_text(const query::DiagramQueryFailure& failure) {
  using Kind = query::DiagramQueryFailure::Kind;
  switch (failure.kind) {
    case Kind::Ambiguous:
      return "immutable semantic query is ambiguous: diagram view catalog returned " +
             std::to_string(failure.candidates.size()) + " candidates";
    case Kind::Unsupported: return "immutable semantic query is unsupported: diagram view catalog";
    case Kind::Incomplete: return "immutable semantic publication is incomplete";
    case Kind::ParserRecovery: return "immutable semantic query is unresolved: diagram view catalog is in parser recovery";
    default: return "immutable semantic query is unresolved: diagram view catalog";
  }
}

// The listing, or the choice of one view, of a loaded model.
CommandOutcome list_or_select(const query::SemanticPublication& publication, const DiagramArgs& args) {
  const query::DiagramViewCatalogue catalogue = query::publication_diagram_views(publication);
  if (catalogue.failure) {
    return CommandOutcome::failure("the diagram view catalog failed: " + catalogue_failure_text(*catalogue.failure));
  }
  const std::vector<ListedView> views = listed_views(publication, catalogue);
  if (!args.view) {
    std::string text;
    if (args.format == DiagramFormat::Json) {
      auto json = view_listing_json(views);
      if (!json) return CommandOutcome::failure(std::move(json).error());
      text = std::move(json).value();
    } else {
      text = view_listing_text(views);
    }
    if (auto written = write_standard_output(text, "the view list"); !written) {
      return CommandOutcome::failure(std::move(written).error());
    }
    return CommandOutcome::success(0);
  }
  auto selected = select_listed_view(views, args);
  if (!selected) return CommandOutcome::failure(std::move(selected).error());
  return not_available("diagram");
}

}  // namespace

CommandOutcome run_diagram(const Cli& cli, const DiagramArgs& args) {
  auto configuration = resolve_command_configuration(cli);
  if (!configuration) return CommandOutcome::failure(std::move(configuration).error());
  auto loaded = workspace_engine::load_workspace_for_command(configuration->engine, args.path, args.workspace_root);
  if (!loaded) return CommandOutcome::failure(loaded.error().to_string());
  const workspace_engine::SharedSnapshot snapshot = std::move(loaded).value();
  CommandOutcome outcome = list_or_select(*snapshot->publication, args);
  // The model outlives the command: the process exit gives its memory back
  // faster than freeing it would.
  release_at_exit(snapshot);
  release_at_exit(std::move(configuration->engine));
  return outcome;
}

}  // namespace velmar::server
