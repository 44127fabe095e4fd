// `velmar diagram PATH`: the diagram views of a model, listed as lines or
// as JSON, and the choice of one view by name (`--view`), kind (`--kind`)
// and document (`--document`). Drawing the chosen view is not part of this
// build yet.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "velmar/server/command_config.hpp"
#include "velmar/server/handlers.hpp"
#include "velmar/sysml_query/diagram_query.hpp"
#include "velmar/workspace_engine/load.hpp"

#include "../process_exit.hpp"
#include "../standard_output.hpp"

namespace velmar::server {

namespace {

namespace query = sysml_query;

struct ListedView {
  std::string display;   // the qualified name, else the label
  std::string name;      // the label: the declared name, else the qualified name
  std::string document;  // the declaring document's URI
  std::string_view kind;
};

std::vector<ListedView> listed_views(const query::SemanticPublication& publication,
                                     const query::DiagramViewCatalogue& catalogue) {
  std::vector<ListedView> out;
  for (const query::ViewCatalogEntry& entry : catalogue.views) {
    ListedView view;
    view.name = query::publication_element_label(publication, entry.view).value_or("");
    const auto* named = std::get_if<query::ViewQualifiedNameReference>(&entry.reference);
    view.display = named != nullptr && !named->qualified_name.empty() ? named->qualified_name : view.name;
    if (const auto uri = query::publication_document_uri(publication, entry.location.document)) {
      view.document = std::string(*uri);
    }
    view.kind = query::diagram_view_kind_label(entry.kind);
    out.push_back(std::move(view));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ListedView& a, const ListedView& b) { return a.display < b.display; });
  return out;
}

std::string listing_text(const std::vector<ListedView>& views) {
  std::string out;
  for (const ListedView& view : views) {
    out += view.kind;
    if (view.kind.size() < 22) out.append(22 - view.kind.size(), ' ');
    out += ' ';
    out += view.display;
    out += '\n';
  }
  return out;
}

common::Result<std::string, std::string> listing_json(const std::vector<ListedView>& views) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ListedView& view : views) {
    list.push_back({{"qualifiedName", view.display},
                    {"kind", std::string(view.kind)},
                    {"name", view.name},
                    {"document", view.document}});
  }
  try {
    return list.dump(2) + "\n";
  } catch (const nlohmann::json::exception& error) {
    return common::failure(std::string("could not serialize the view list: ") + error.what());
  }
}

// The `--document` text as the candidates' URIs are compared with it:
// backslashes as slashes, leading "./" removed.
std::string normalized_document(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\\', '/');
  while (out.starts_with("./")) out.erase(0, 2);
  return out;
}

std::string joined_candidates(const std::vector<const ListedView*>& views) {
  std::string out;
  for (const ListedView* view : views) {
    if (!out.empty()) out += "; ";
    out += std::string(view->kind) + " in " + view->document;
  }
  return out;
}

// The one view `--view`, `--kind` and `--document` name, or why there is
// none.
common::Result<const ListedView*, std::string> select_view(const std::vector<ListedView>& views,
                                                          const DiagramArgs& args) {
  const std::string& name = *args.view;
  std::vector<const ListedView*> named;
  for (const ListedView& view : views) {
    if (view.display == name) named.push_back(&view);
  }
  if (named.empty()) {
    if (views.empty()) return common::failure("`" + name + "` is not a diagram view: the model has no diagram views");
    std::string available;
    for (const ListedView& view : views) {
      if (!available.empty()) available += ", ";
      available += view.display;
    }
    return common::failure("`" + name + "` is not a diagram view; available views: " + available);
  }
  std::vector<const ListedView*> left;
  const std::string document = args.document ? normalized_document(*args.document) : std::string();
  for (const ListedView* view : named) {
    if (args.kind && view->kind != *args.kind) continue;
    if (args.document && view->document != document && !view->document.ends_with("/" + document)) continue;
    left.push_back(view);
  }
  if (left.empty()) {
    return common::failure("no `" + name + "` view matches the given --kind/--document; `" + name +
                           "` is: " + joined_candidates(named));
  }
  if (left.size() > 1) {
    std::set<std::string_view> kinds;
    std::set<std::string_view> documents;
    for (const ListedView* view : left) {
      kinds.insert(view->kind);
      documents.insert(view->document);
    }
    const char* advice = kinds.size() < 2 ? "--document" : documents.size() < 2 ? "--kind" : "--kind and --document";
    return common::failure("`" + name + "` names " + std::to_string(left.size()) + " diagram views (" +
                           joined_candidates(left) + "); select one with " + advice);
  }
  return left.front();
}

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
      auto json = listing_json(views);
      if (!json) return CommandOutcome::failure(std::move(json).error());
      text = std::move(json).value();
    } else {
      text = listing_text(views);
    }
    if (auto written = write_standard_output(text, "the view list"); !written) {
      return CommandOutcome::failure(std::move(written).error());
    }
    return CommandOutcome::success(0);
  }
  auto selected = select_view(views, args);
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
