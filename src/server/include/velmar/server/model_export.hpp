#pragma once

// `model-export`: the check's validation, then the model projection of the
// validated publication written as a JSON document (or four summary
// lines). The JSON document is written element by element as the
// projection yields them; its bytes are those of the whole document
// pretty-printed with two spaces, then a line feed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/server/cli.hpp"
#include "velmar/sysml_query/model_queries.hpp"
#include "velmar/workspace_engine/snapshot.hpp"

namespace velmar::server {

namespace projection = sysml_query;

// The texts the export looks up by key: element identities and qualified
// names by ordinal, document URIs by handle, pooled texts by name id (all
// 1-based). None where the key names nothing.
class ProjectionLookups {
 public:
  virtual ~ProjectionLookups() = default;
  [[nodiscard]] virtual std::optional<std::string> identity(std::uint32_t ordinal) const = 0;
  [[nodiscard]] virtual std::optional<std::string> qualified_name(std::uint32_t ordinal) const = 0;
  [[nodiscard]] virtual std::optional<std::string> document_uri(std::uint32_t handle) const = 0;
  [[nodiscard]] virtual std::optional<std::string> name_text(std::uint32_t id) const = 0;
};

// The lookups of one publication.
class PublicationLookups final : public ProjectionLookups {
 public:
  explicit PublicationLookups(const sysml_resolution::publication::SemanticPublication& publication)
      : publication_(publication) {}
  [[nodiscard]] std::optional<std::string> identity(std::uint32_t ordinal) const override;
  [[nodiscard]] std::optional<std::string> qualified_name(std::uint32_t ordinal) const override;
  [[nodiscard]] std::optional<std::string> document_uri(std::uint32_t handle) const override;
  [[nodiscard]] std::optional<std::string> name_text(std::uint32_t id) const override;

 private:
  const sysml_resolution::publication::SemanticPublication& publication_;
};

// What the document says besides the projection.
struct ModelExportHeader {
  std::optional<std::string> workspace_root;
  workspace_engine::SummaryCounts summary;
};

// The labels of the set completeness flags, in flag order:
// "parse-recovery" (1), "unsupported-syntax" (2), "non-converged" (4).
std::vector<std::string_view> completeness_obstacles(std::uint8_t flags);

// Each object alone, pretty-printed with two spaces as the document holds
// it at the top level (no trailing line feed).
std::string dump_element_object(const ProjectionLookups& lookups, const projection::ElementProjectionRecord& record);
std::string dump_connector_object(const ProjectionLookups& lookups,
                                  const projection::ConnectorProjectionRecord& record);
std::string dump_contextual_evaluation(const ProjectionLookups& lookups,
                                       const projection::ContextualEvaluationEntry& entry);
std::string dump_expression_object(const ProjectionLookups& lookups, const projection::ProjectedExpression& expression);
std::string dump_value(const sysml_resolution::evaluate::EvaluatedValue& value);

// The whole document built as one tree and written at once, ending in a
// line feed: the form the streamed writer must equal byte for byte.
std::string render_model_export_tree(const ProjectionLookups& lookups, const ModelExportHeader& header,
                                     const projection::ModelProjectionAnswer& answer);

// Produces the records: hands each element record to the callback, fills
// the connectors and answers the counts.
using ProjectionWalk = std::function<projection::ModelProjectionSummary(
    const std::function<void(projection::ElementProjectionRecord&&)>&,
    std::vector<projection::ConnectorProjectionRecord>&)>;
// Writes text pieces somewhere; an error ends the export.
using ExportSink = std::function<common::Result<void, std::string>(std::string_view)>;

// The document written as the walk yields it: the head ("workspace_root",
// "summary", the schema version, the envelope), each element, the
// connectors and the truncation last. `envelope` gives the envelope's
// values (its counts are not read). Pieces reach `sink` in chunks of
// about `chunk` bytes.
common::Result<void, std::string> stream_model_export(const ProjectionLookups& lookups, const ModelExportHeader& header,
                                                      const projection::ModelProjectionSummary& envelope,
                                                      const ProjectionWalk& walk, const ExportSink& sink,
                                                      std::size_t chunk = std::size_t{1} << 20);

// The four lines of the text form.
std::string render_model_export_text(const workspace_engine::SummaryCounts& summary,
                                     const projection::ModelProjectionSummary& projection,
                                     std::size_t connector_count);

// The scope of a `--library-elements` value.
projection::LibraryElementScope projection_scope(LibraryElements elements) noexcept;

}  // namespace velmar::server
