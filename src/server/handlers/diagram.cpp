// `velmar diagram PATH`: the diagram views of a model, listed as lines or
// as JSON, and the choice of one view by name (`--view`), kind (`--kind`)
// and document (`--document`), all through one generator query context.
// The chosen view's publication is built (browser views expanded level by
// level) and projected into its diagram product, which is printed as
// JSON or as its size report (`--stats`); the output replaces a file
// whole with `--output`. With `--format svg` the product is built as a
// value and drawn from it.

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "velmar/common/sha256.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/product/build.hpp"
#include "velmar/generator_api/diagram_publication.hpp"
#include "velmar/server/check_report.hpp"
#include "velmar/server/command_config.hpp"
#include "velmar/server/diagram_listing.hpp"
#include "velmar/server/handlers.hpp"
#include "velmar/sysml_query/client_diagnostics.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/workspace_engine/load.hpp"

#include "../process_exit.hpp"
#include "../standard_output.hpp"

namespace velmar::server {

namespace {

namespace ga = generator_api;

constexpr std::string_view kQueryVersion = "0.64.0";
constexpr std::uint64_t kQueryResultLimit = 50000;
constexpr std::uint64_t kBrowserPassLimit = 64;

// The publication of a browser view, opened pass by pass: each pass opens
// the rows that are closed but have children and were not opened before,
// until none is left or the pass limit is reached.
common::Result<ga::DiagramPublication, ga::GeneratorQueryError> expand_browser_view(
    const ga::GeneratorQueryContext& context, const std::string& handle, const DepthLimit& depth) {
  std::uint64_t passes = kBrowserPassLimit;
  if (depth.levels) passes = std::min<std::uint64_t>(*depth.levels == 0 ? 0 : *depth.levels - 1, kBrowserPassLimit);
  std::vector<std::string> expanded;
  auto publication = ga::query_diagram_view_unexpanded(context, handle);
  for (std::uint64_t pass = 0; pass < passes && publication; ++pass) {
    if (publication->metadata.kind != ga::DiagramViewKind::BrowserView) break;
    std::vector<std::string> fresh;
    for (const ga::DiagramBrowserRow& row : publication->metadata.rows) {
      if (row.members == 2 && std::find(expanded.begin(), expanded.end(), row.key) == expanded.end() &&
          std::find(fresh.begin(), fresh.end(), row.key) == fresh.end()) {
        fresh.push_back(row.key);
      }
    }
    if (fresh.empty()) break;
    expanded.insert(expanded.end(), fresh.begin(), fresh.end());
    publication = ga::query_diagram_view(context, handle, expanded);
  }
  return publication;
}

// The SVG document of a product, or the one message the command fails
// with: the draw entry's own text when the view kind has no renderer,
// "Native diagram export failed: " and the error's text otherwise.
common::Result<std::string, std::string> export_diagram_svg(diagram::DiagramProduct product, const DepthLimit& depth) {
  auto drawn = diagram::draw_svg_from_records(std::move(product), diagram::DrawLevelLimit{depth.levels});
  if (drawn) return std::move(drawn).value();
  const diagram::DrawError& error = drawn.error();
  if (error.kind == diagram::DrawError::Kind::Input &&
      error.input.kind == diagram::DrawInputError::Kind::UnsupportedView) {
    return common::failure(diagram::fmt_draw_error(error));
  }
  return common::failure("Native diagram export failed: " + diagram::fmt_draw_error(error));
}

// The output text on standard output, or whole into `--output`.
CommandOutcome emit(const std::string& text, const DiagramArgs& args, std::string_view what) {
  if (args.output) {
    if (auto written = write_named_output(*args.output, text); !written) {
      return CommandOutcome::failure(std::move(written).error());
    }
    return CommandOutcome::success(0);
  }
  if (auto written = write_standard_output(text, what); !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  return CommandOutcome::success(0);
}

CommandOutcome draw_selected_view(const ga::GeneratorQueryContext& context, const ListedView& view,
                                  const DiagramArgs& args, std::optional<std::size_t>& nodes);

// The listing, or the product of one view, of a loaded model.
CommandOutcome list_or_select(const sysml_query::SharedPublication& publication, const DiagramArgs& args) {
  const auto digest = sysml_query::publication_digest(*publication);
  auto built = ga::new_generator_query_context(publication, "blake3:" + common::lower_hex(digest), kQueryVersion,
                                               kQueryResultLimit);
  if (!built) {
    return CommandOutcome::failure("the model cannot be projected: " + ga::fmt_generator_query_error(built.error()));
  }
  const ga::SharedGeneratorQueryContext context = std::move(built).value();
  auto catalog = ga::query_diagram_view_catalog(*context);
  if (!catalog) {
    return CommandOutcome::failure("the diagram view catalog failed: " + ga::fmt_generator_query_error(catalog.error()));
  }
  const std::vector<ListedView> views = listed_views(*catalog);
  if (!args.view) {
    std::string text;
    if (args.format == DiagramFormat::Json) {
      auto json = view_listing_json(views);
      if (!json) return CommandOutcome::failure(std::move(json).error());
      text = std::move(json).value();
    } else {
      text = view_listing_text(views);
      if (views.empty()) {
        write_standard_error_line("velmar diagram: the model has no diagram views; declare one, for example "
                                  "`view v : StandardViewDefinitions::GeneralView { expose P::**; }`");
      }
    }
    return emit(text, args, "the view list");
  }
  auto selected = select_listed_view(views, args);
  if (!selected) return CommandOutcome::failure(std::move(selected).error());
  // A view too large for the memory the process may take is refused with
  // its size, not ended by the allocator.
  std::optional<std::size_t> nodes;
  try {
    return draw_selected_view(*context, *selected.value(), args, nodes);
  } catch (const std::bad_alloc&) {
    return CommandOutcome::failure("`" + *args.view + "` is too large to draw within the memory available" +
                                   (nodes ? " (" + std::to_string(*nodes) + " elements)" : std::string()) +
                                   "; expose fewer elements or draw it at a smaller --depth");
  }
}

// The product of the chosen view, as JSON, its size report or drawn.
// `nodes` is the projection's size once it is known.
CommandOutcome draw_selected_view(const ga::GeneratorQueryContext& context, const ListedView& view,
                                  const DiagramArgs& args, std::optional<std::size_t>& nodes) {
  auto projected = view.kind == ga::DiagramViewKind::BrowserView
                       ? expand_browser_view(context, view.handle, args.depth)
                       : ga::query_diagram_view_unexpanded(context, view.handle);
  if (!projected) {
    return CommandOutcome::failure("`" + *args.view + "` could not be projected: " +
                                   ga::fmt_generator_query_error(projected.error()));
  }
  nodes = projected->nodes.size();
  if (projected->exposed_roots.empty()) {
    write_standard_error_line("warning[empty_diagram]: `" + *args.view +
                              "` has no exposed roots; check its expose and filter declarations.");
  }
  if (args.stats || args.format == DiagramFormat::Json) {
    auto product = diagram::build_diagram_product(*projected);
    if (!product) return CommandOutcome::failure(std::move(product).error());
    if (!args.stats) return emit(*product, args, "the diagram product");
    auto report = render_diagram_stats(*product);
    if (!report) return CommandOutcome::failure(std::move(report).error());
    return emit(*report, args, "the diagram statistics");
  }
  // The drawing takes the product as built, never through its text. The
  // projection goes once the product holds it, the product once the drawing
  // has prepared it: the drawing's own forms are the largest.
  auto product = diagram::build_diagram_product_records(*projected);
  { const ga::DiagramPublication released = std::move(projected).value(); }
  if (!product) return CommandOutcome::failure(std::move(product).error());
  auto svg = export_diagram_svg(std::move(product).value(), args.depth);
  if (!svg) return CommandOutcome::failure(std::move(svg).error());
  return emit(*svg, args, "the diagram");
}

}  // namespace

CommandOutcome run_diagram(const Cli& cli, const DiagramArgs& args) {
  auto configuration = resolve_command_configuration(cli);
  if (!configuration) return CommandOutcome::failure(std::move(configuration).error());
  auto loaded = workspace_engine::load_workspace_for_command(configuration->engine, args.path, args.workspace_root);
  if (!loaded) return CommandOutcome::failure(loaded.error().to_string());
  const workspace_engine::SharedSnapshot snapshot = std::move(loaded).value();
  // Files the load could not take in are named as `check` names them; the
  // views of the others are listed and drawn.
  for (const workspace_engine::DocumentDiagnostics& document : snapshot->unreadable_documents) {
    for (const workspace_engine::ClientDiagnostic& finding : document.diagnostics) {
      write_standard_error_line(render_finding_line(document.uri, finding));
    }
  }
  if (const std::size_t unread = snapshot->unreadable_documents.size(); unread != 0) {
    write_standard_error_line("warning: " + std::to_string(unread) +
                              " file(s) could not be read; their views and elements are left out.");
  }
  // A view whose declaration does not parse is not in the model: say that
  // some may be missing rather than list or refuse without a word.
  std::size_t unparsed = 0;
  for (const sysml_source::Url& uri : snapshot->target_document_uris) {
    unparsed += sysml_query::document_has_parse_error(*snapshot->publication, uri.as_str()) ? 1 : 0;
  }
  if (unparsed != 0) {
    write_standard_error_line("warning: " + std::to_string(unparsed) +
                              " file(s) have syntax errors; views declared in them may be missing (`velmar check` "
                              "names the errors).");
  }
  CommandOutcome outcome = list_or_select(snapshot->publication, args);
  // The model outlives the command: the process exit gives its memory back
  // faster than freeing it would.
  release_at_exit(snapshot);
  release_at_exit(std::move(configuration->engine));
  return outcome;
}

}  // namespace velmar::server
