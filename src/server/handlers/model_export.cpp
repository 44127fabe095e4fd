/*
 * Validates a workspace and writes its model either as a short text summary or as streamed JSON.
 * run_model_export keeps the root and the counts of the validation report in a header, then walks
 * the publication under the node limit and the library scope. The text form needs only the totals
 * of that walk, while the JSON form hands the walk itself to stream_model_export. Both end a
 * successful run by leaving the publication and the engine to the process exit, which has to
 * follow their last use.
 */
#include "velmar/server/model_export.hpp"

#include <string>

#include "velmar/server/check_validation.hpp"
#include "velmar/server/command_config.hpp"
#include "velmar/server/handlers.hpp"

#include "../process_exit.hpp"
#include "../standard_output.hpp"

namespace velmar::server {

projection::LibraryElementScope projection_scope(LibraryElements elements) noexcept {
  switch (elements) {
    case LibraryElements::None: return projection::LibraryElementScope::None;
    case LibraryElements::Referenced: return projection::LibraryElementScope::Referenced;
    // All leaves the switch for the final return, which also serves a value outside the
    // enumerators; without a default label, a compiler can warn about an unhandled enumerator.
    case LibraryElements::All: break;
  }
  return projection::LibraryElementScope::All;
}

std::string render_model_export_text(const workspace_engine::SummaryCounts& summary,
                                     const projection::ModelProjectionSummary& projection,
                                     std::size_t connector_count) {
  std::string obstacles;
  for (const std::string_view label : completeness_obstacles(projection.completeness_flags)) {
    // The first label opens the parenthesis and later ones add a comma: labels "a" and "b" give "
    // (a,b)", and no labels leave the string empty.
    obstacles += obstacles.empty() ? " (" : ",";
    obstacles += label;
  }
  if (!obstacles.empty()) obstacles += ')';
  using std::to_string;
  std::string out;
  out += "summary: " + to_string(summary.error_count) + " error(s), " + to_string(summary.warning_count) +
         " warning(s), " + to_string(summary.information_count) + " info\n";
  // The word depends on the flags being zero, while the parenthesis depends on the labels found
  // for them.
  out += std::string("publication: ") + (projection.completeness_flags == 0 ? "complete" : "incomplete") + obstacles +
         ", evaluation " + (projection.has_evaluation ? "on" : "off") + "\n";
  out += "elements: " + to_string(projection.elements_returned) + "/" + to_string(projection.elements_total) +
         ", incomplete: " + to_string(projection.elements_incomplete) + ", connectors: " + to_string(connector_count) +
         " (projection schema v" + to_string(projection.schema_version) + ")\n";
  out += "admitted libraries: standard " + to_string(projection.standard_library_documents) + " / library " +
         to_string(projection.library_documents) + " / external " + to_string(projection.external_documents) + "\n";
  return out;
}

CommandOutcome run_model_export(const Cli& cli, const ModelExportArgs& args) {
  CheckArgs check;
  check.path = args.path;
  check.workspace_root = args.workspace_root;
  auto configuration = resolve_command_configuration(cli);
  if (!configuration) return CommandOutcome::failure(std::move(configuration).error());
  auto validated = run_check_validation(*configuration, check);
  // The model and the library outlive the export: the process exit gives
  // their memory back faster than freeing them would.
  const auto leave_to_exit = [&](const workspace_engine::SharedPublication& publication) {
    release_at_exit(publication);
    // Moves the engine out of the captured configuration, so this may run once only and nothing
    // may use the engine afterwards.
    release_at_exit(std::move(configuration->engine));
  };
  if (!validated) return CommandOutcome::failure(std::move(validated).error());
  // Comes after validation, so a workspace that cannot be validated reports that failure first,
  // whatever the format.
  if (args.format != OutputFormat::Text && args.format != OutputFormat::Json) {
    return CommandOutcome::failure("model-export supports text and json output, not " +
                                   std::string(display_name(args.format)) + ".");
  }
  ModelExportHeader header;
  header.workspace_root = validated->report.workspace_root;
  header.summary = validated->report.summary;
  // The root and the summary are copied by now; emptying the report drops its findings before the
  // walk starts.
  validated->report = {};
  const workspace_engine::SharedPublication publication = std::move(validated->publication);
  const auto scope = projection_scope(args.library_elements);

  if (args.format == OutputFormat::Text) {
    std::vector<projection::ConnectorProjectionRecord> connectors;
    // Each element record is discarded as it arrives; only the returned totals and the number of
    // collected connectors are printed.
    const auto summary = projection::walk_model_projection(
        *publication, args.max_nodes, scope, [](projection::ElementProjectionRecord&&) {}, connectors);
    const std::string text = render_model_export_text(header.summary, summary, connectors.size());
    if (auto written = write_standard_output(text, "the export"); !written) {
      return CommandOutcome::failure(std::move(written).error());
    }
    leave_to_exit(publication);
    // Validation errors do not fail the export: they show in the summary, and the status is still
    // 0.
    return CommandOutcome::success(0);
  }

  const PublicationLookups lookups(*publication);
  // Captures locals by reference, which holds because stream_model_export is called while they are
  // all in scope.
  const auto walk = [&](const std::function<void(projection::ElementProjectionRecord&&)>& sink,
                        std::vector<projection::ConnectorProjectionRecord>& connectors) {
    return projection::walk_model_projection(*publication, args.max_nodes, scope, sink, connectors);
  };
  // Returns the result of each write, so that a failed one can reach the caller through
  // stream_model_export.
  const auto sink = [](std::string_view text) { return write_standard_output(text, "the export"); };
  if (auto written = stream_model_export(lookups, header, projection::model_projection_envelope(*publication), walk,
                                         sink);
      !written) {
    return CommandOutcome::failure(std::move(written).error());
  }
  leave_to_exit(publication);
  return CommandOutcome::success(0);
}

}  // namespace velmar::server
