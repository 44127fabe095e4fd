// The element records the feature inspector shows, each made for its
// element alone, against the records the whole-model projection makes over
// a release folder checked with the standard library: every element the
// projection lists (the workspace's, the library elements their
// relationships reach, every element outside the standard library) has the
// same record by itself. An element no projection of the workspace reaches
// has its record too.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <set>

#include "../session/session_test_support.hpp"
#include "velmar/sysml_resolution/publication/projection.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"
#include "velmar/workspace_engine/validation.hpp"
#include "lower/model.hpp"

namespace velmar::lsp_server::features {
namespace {

namespace fs = std::filesystem;
namespace model = sysml_resolution::model;
namespace pub = sysml_resolution::publication;

workspace_engine::SharedPublication checked(const std::shared_ptr<const workspace_engine::VelmarEngine>& engine,
                                            const fs::path& root) {
  workspace_engine::CheckValidationRequest request;
  request.targets = {root};
  request.workspace_root = root;
  auto validated = workspace_engine::validate_workspace_for_check(engine, request);
  EXPECT_TRUE(validated.has_value()) << (validated.has_value() ? "" : validated.error());
  return validated.has_value() ? validated.value().publication : nullptr;
}

TEST(InspectorRelease, ElementRecordsEqualTheProjectionsRecords) {
  const fs::path examples = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples";
  if (!fs::is_directory(examples)) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const auto strata = std::make_shared<sysml_resolution::pipeline::StratumCache>();
  const auto engine = session::testing::test_engine(true, strata);
  ASSERT_NE(engine, nullptr);
  // Expressions, evaluations, analyses and metadata annotations.
  const auto publication = checked(engine, examples / "Analysis Examples");
  {
    ASSERT_NE(publication, nullptr);
    ASSERT_FALSE(publication->incomplete());
    std::set<std::uint32_t> listed;
    std::size_t compared = 0;
    std::size_t standard_library = 0;
    std::size_t annotated = 0;
    std::size_t valued = 0;
    for (const model::LibraryElementScope scope : {model::LibraryElementScope::Referenced, model::LibraryElementScope::All}) {
      std::vector<model::ConnectorProjectionRecord> connectors;
      (void)model::walk_model_projection(
          *publication, std::numeric_limits<std::uint64_t>::max(), scope,
          [&](model::ElementProjectionRecord&& record) {
            listed.insert(record.ordinal);
            ++compared;
            standard_library += record.source_kind == 1 ? 1 : 0;
            annotated += record.metadata_annotations.empty() ? 0 : 1;
            valued += record.evaluation.state == 2 || record.evaluation.state == 3 ? 1 : 0;
            const auto alone = model::element_projection_record(*publication, record.ordinal);
            ASSERT_TRUE(alone.has_value()) << record.ordinal;
            EXPECT_TRUE(*alone == record) << "ordinal " << record.ordinal << " "
                                          << record.effective_qualified_name.value_or("<unnamed>");
          },
          connectors);
    }
    EXPECT_GT(compared, 1000U);
    EXPECT_GT(standard_library, 10U);
    EXPECT_GT(annotated, 0U);
    EXPECT_GT(valued, 10U);

    // A standard-library element the workspace does not reach: its record
    // all the same, as any walk would make it.
    std::optional<model::ElementProjectionRecord> unreached;
    const std::size_t elements = publication->model().tables.elements.size();
    for (sysml_resolution::lower::ElementIdx e = 0; e < elements && !unreached; ++e) {
      const std::uint32_t ordinal = pub::ordinal_of_element(*publication, e);
      if (ordinal == 0 || listed.contains(ordinal)) continue;
      auto record = model::element_projection_record(*publication, ordinal);
      if (record && record->source_kind == 1 && !record->documentation.empty()) unreached = std::move(record);
    }
    ASSERT_TRUE(unreached.has_value());
    EXPECT_TRUE(unreached->effective_qualified_name.has_value());

    // Ordinals that name nothing.
    EXPECT_FALSE(model::element_projection_record(*publication, 0).has_value());
    EXPECT_FALSE(model::element_projection_record(*publication, std::numeric_limits<std::uint32_t>::max()).has_value());
  }
}

}  // namespace
}  // namespace velmar::lsp_server::features
