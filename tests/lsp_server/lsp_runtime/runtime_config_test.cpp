/*
 * Checks how raw JSON parameters turn into a RuntimeConfig, workspace roots and library roots, and
 * when start-up parsing goes parallel. The tests share no state, and several are tables in which a
 * row pairs one input with the full result it must give. A pattern runs through them: an option of
 * the wrong type counts as absent and leaves its default, while parameters that are not an object
 * are refused outright. Lists of URIs are compared as ordered text, so order and duplicates matter
 * as much as content.
 */
#include "velmar/lsp_server/lsp_runtime/runtime_config.hpp"

#include <gtest/gtest.h>

#include "../../support/temp_dir.hpp"

namespace velmar::lsp_server::lsp_runtime {
namespace {

// Order and repeats are kept, so comparing the result with a literal list also checks the sequence
// and that duplicates were removed.
std::vector<std::string> texts(const std::vector<sysml_source::Url>& uris) {
  std::vector<std::string> out;
  for (const auto& uri : uris) out.push_back(uri.as_str());
  return out;
}

TEST(RuntimeConfig, DefaultsWithoutOptions) {
  // Four ways to give no usable options: no parameters, an empty object, a null member, and a
  // member that is an array instead of an object. They must all succeed and give the same
  // defaults.
  for (const std::optional<std::string_view> params :
       {std::optional<std::string_view>(), std::optional<std::string_view>("{}"),
        std::optional<std::string_view>(R"({"initializationOptions":null})"),
        std::optional<std::string_view>(R"({"initializationOptions":[1,2]})")}) {
    const auto inputs = read_initialize_params(params);
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_TRUE(inputs);
    EXPECT_EQ(inputs->config, RuntimeConfig{});
    // Comparing with RuntimeConfig{} cannot show what the default is, so this pins code lenses as
    // on when the client says nothing.
    EXPECT_TRUE(inputs->config.code_lens_enabled);
    EXPECT_TRUE(inputs->workspace_roots.empty());
    EXPECT_TRUE(inputs->client_library_uris.empty());
  }
  // The wrong type at the top level is a failure, unlike a wrong type in initializationOptions,
  // which is ignored above.
  EXPECT_FALSE(read_initialize_params("[]"));
  EXPECT_FALSE(read_initialize_params("3"));
}

// One option or capability per row, and the configuration it gives.
TEST(RuntimeConfig, OptionAndCapabilityTable) {
  struct Row {
    std::string params;
    RuntimeConfig expected;
  };
  // Starts from the defaults and applies one change, so a row states just its difference from an
  // untouched configuration.
  const auto with = [](auto change) {
    RuntimeConfig config;
    change(config);
    return config;
  };
  // Switches take JSON booleans only: "no", "true" and 1 leave the default in place. The trace id
  // is trimmed, so "  trace-1\t" becomes "trace-1", while a blank string or a number leaves it
  // unset. Import resolving needs "additionalTextEdits" among the listed properties;
  // "documentation" by itself does not switch it on.
  const std::vector<Row> rows = {
      {R"({"initializationOptions":{"codeLens":{"enabled":"no"}}})", RuntimeConfig{}},
      {R"({"initializationOptions":{"codeLens":{"enabled":false}}})",
       with([](RuntimeConfig& c) { c.code_lens_enabled = false; })},
      {R"({"initializationOptions":{"codeLens":false}})", RuntimeConfig{}},
      {R"({"initializationOptions":{"performanceLogging":true}})", RuntimeConfig{}},
      {R"({"initializationOptions":{"performanceLogging":{"enabled":true}}})",
       with([](RuntimeConfig& c) { c.perf_logging_enabled = true; })},
      {R"({"initializationOptions":{"semanticTokens":{"debug":true}}})",
       with([](RuntimeConfig& c) { c.semantic_tokens_debug = true; })},
      {R"({"initializationOptions":{"diagnostics":{"includeLibraryPaths":true}}})",
       with([](RuntimeConfig& c) { c.diagnose_library_paths = true; })},
      {R"({"initializationOptions":{"startupTraceId":"   "}})", RuntimeConfig{}},
      {R"({"initializationOptions":{"startupTraceId":7}})", RuntimeConfig{}},
      {R"({"initializationOptions":{"startupTraceId":"  trace-1\t"}})",
       with([](RuntimeConfig& c) { c.startup_trace_id = "trace-1"; })},
      {R"({"capabilities":{"workspace":{"workspaceEdit":{"documentChanges":true}}}})",
       with([](RuntimeConfig& c) { c.versioned_document_changes = true; })},
      {R"({"capabilities":{"workspace":{"workspaceEdit":{"documentChanges":"true"}}}})", RuntimeConfig{}},
      {R"({"capabilities":{"workspace":{"semanticTokens":{"refreshSupport":true}}}})",
       with([](RuntimeConfig& c) { c.semantic_tokens_refresh_supported = true; })},
      {R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"resolveSupport":{"properties":["documentation"]}}}}}})",
       RuntimeConfig{}},
      {R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"resolveSupport":{"properties":["documentation","additionalTextEdits"]}}}}}})",
       with([](RuntimeConfig& c) { c.completion_import_resolve = true; })},
      {R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"snippetSupport":true}}}}})",
       with([](RuntimeConfig& c) { c.completion_snippet_support = true; })},
      {R"({"capabilities":{"textDocument":{"completion":{"completionItem":{"snippetSupport":1}}}}})", RuntimeConfig{}},
      {R"({"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":true}}}})",
       with([](RuntimeConfig& c) { c.watched_files_dynamic_registration = true; })},
      {R"({"capabilities":{"workspace":{"didChangeWatchedFiles":{"dynamicRegistration":"yes"}}}})", RuntimeConfig{}},
  };
  for (const Row& row : rows) {
    // Names the failing row by its input. It matters most for the ASSERT below, which ends the
    // whole test and leaves later rows unchecked.
    SCOPED_TRACE(row.params);
    const auto inputs = read_initialize_params(row.params);
    ASSERT_TRUE(inputs);
    EXPECT_EQ(inputs->config, row.expected);
  }
}

TEST(RuntimeConfig, WorkspaceRootsAndLibraryPaths) {
  ::velmar::testing::TempDir dir;
  const std::string root = "file://" + dir.path().string();
  // One relative entry, one that is not a string, and one absolute. The 3 must disappear in each
  // case without spoiling its neighbours.
  const std::string libraries = R"("libraryPaths":["lib",3,"/abs/lib"])";
  {
    const auto inputs = read_initialize_params(R"({"workspaceFolders":[{"uri":")" + root +
                                               R"(","name":"w"}],"rootUri":"file:///other","initializationOptions":{)" +
                                               libraries + "}}");
    ASSERT_TRUE(inputs);
    EXPECT_EQ(texts(inputs->workspace_roots), std::vector<std::string>{root});
    // The base is the root turned back into a file system path, which is what relative library
    // entries are joined to.
    EXPECT_EQ(inputs->config.library_path_base, dir.path());
    // "lib" is joined to the root, 3 is dropped and "/abs/lib" stands as it is, in the order the
    // client gave. The parentheses around the vector keep the macro from splitting its arguments
    // at the comma inside the braces.
    EXPECT_EQ(texts(inputs->client_library_uris),
              (std::vector<std::string>{root + "/lib", "file:///abs/lib"}));
  }
  {
    // An empty folder list falls back to rootUri.
    const auto inputs = read_initialize_params(R"({"workspaceFolders":[],"rootUri":")" + root + R"("})");
    ASSERT_TRUE(inputs);
    EXPECT_EQ(texts(inputs->workspace_roots), std::vector<std::string>{root});
  }
  {
    // No root: relative entries are skipped, absolute ones stay.
    const auto inputs = read_initialize_params(R"({"initializationOptions":{)" + libraries + "}}");
    ASSERT_TRUE(inputs);
    EXPECT_FALSE(inputs->config.library_path_base);
    EXPECT_EQ(texts(inputs->client_library_uris), std::vector<std::string>{"file:///abs/lib"});
  }
  {
    // A root that is not a local file leaves no base.
    const auto inputs = read_initialize_params(R"({"rootUri":"https://example.com/w"})");
    ASSERT_TRUE(inputs);
    // The remote root still counts as a workspace root; it just cannot anchor relative paths.
    EXPECT_EQ(inputs->workspace_roots.size(), 1u);
    EXPECT_FALSE(inputs->config.library_path_base);
  }
}

TEST(RuntimeConfig, DistinctRootUrisKeepTheFirstOccurrence) {
  // Paths are taken before URIs. "/srv/lib" appears in both lists and is kept once, at its place
  // from the paths; "relative/lib" gives no URI at all. Five inputs therefore leave three roots.
  const std::vector<std::filesystem::path> paths = {"/srv/lib", "relative/lib", "/srv/other"};
  // The parse results are dereferenced unchecked, so these literals must be valid URIs.
  const std::vector<sysml_source::Url> uris = {*sysml_source::Url::try_parse("file:///srv/lib"),
                                               *sysml_source::Url::try_parse("file:///srv/third")};
  EXPECT_EQ(texts(collect_distinct_root_uris(paths, uris)),
            (std::vector<std::string>{"file:///srv/lib", "file:///srv/other", "file:///srv/third"}));
}

// The settings of a configuration change, and the library roots they give
// after the base (the start-up and `initialize` roots).
TEST(RuntimeConfig, ConfiguredLibraryRootsFollowTheSettings) {
  const std::vector<sysml_source::Url> base = {*sysml_source::Url::try_parse("file:///srv/lib"),
                                               *sysml_source::Url::try_parse("file:///srv/init")};
  RuntimeConfig config;
  config.library_path_base = "/w";
  struct Row {
    std::optional<std::string_view> params;
    std::vector<std::string> expected;
  };
  // The base roots survive any settings without a usable path list, including one where
  // libraryPaths is a bare string instead of an array.
  const std::vector<std::string> unchanged = {"file:///srv/lib", "file:///srv/init"};
  // In the last row "rel" resolves under /w, 3 is skipped, "/abs" is added, "/srv/lib" is already
  // in the base and the second "/abs" is a repeat. Five entries thus add two roots, placed after
  // the base.
  const std::vector<Row> rows = {
      {std::nullopt, unchanged},
      {R"({"settings":null})", unchanged},
      {R"({"settings":{}})", unchanged},
      {R"({"settings":{"libraryPaths":"/x"}})", unchanged},
      // A "velmar" member without paths hides the top-level ones.
      {R"({"settings":{"velmar":{},"libraryPaths":["/x"]}})", unchanged},
      {R"({"settings":{"libraryPaths":["/x"]}})", {"file:///srv/lib", "file:///srv/init", "file:///x"}},
      {R"({"settings":{"velmar":{"libraryPaths":["rel",3,"/abs","/srv/lib","/abs"]}}})",
       {"file:///srv/lib", "file:///srv/init", "file:///w/rel", "file:///abs"}},
  };
  for (const Row& row : rows) {
    // The first row has no parameters, so a placeholder stands in for its text.
    SCOPED_TRACE(std::string(row.params.value_or("(none)")));
    EXPECT_EQ(texts(configured_library_roots(base, config, row.params)), row.expected);
  }
  // Without a base a relative path is skipped.
  EXPECT_EQ(texts(configured_library_roots(base, RuntimeConfig{}, R"({"settings":{"libraryPaths":["rel","/abs"]}})")),
            (std::vector<std::string>{"file:///srv/lib", "file:///srv/init", "file:///abs"}));
}

}  // namespace
}  // namespace velmar::lsp_server::lsp_runtime

namespace velmar::lsp_server::lsp_runtime {
namespace {

// The start-up parse's two switches: off only by one of four words, and a
// count that reads as a positive number or else the default 10.
TEST(RuntimeConfig, ParallelStartupParseSwitches) {
  using Text = std::optional<std::string_view>;
  // An unset switch (nullopt) and an empty one ("") are separate inputs, although both lead to the
  // default.
  struct Case {
    std::size_t sources;
    Text parallel;
    Text min_files;
    bool expected;
  };
  // The words are trimmed and compared without regard to case, and the count may carry spaces and
  // a plus sign: " +25 " refuses 24 sources and accepts 25. "0", "-3", "2x" and "" fall back to
  // 10, so 9 sources stay sequential. A single source is never parsed in parallel, even when the
  // least is 1, whereas two are.
  const Case cases[] = {
      {20, std::nullopt, std::nullopt, true},  {20, "0", std::nullopt, false},   {20, " FALSE ", std::nullopt, false},
      {20, "No", std::nullopt, false},         {20, "off", std::nullopt, false}, {20, "1", std::nullopt, true},
      {20, "yes", std::nullopt, true},         {20, "maybe", std::nullopt, true}, {20, "", std::nullopt, true},
      {9, std::nullopt, std::nullopt, false},  {10, std::nullopt, std::nullopt, true}, {9, std::nullopt, "0", false},
      {9, std::nullopt, "-3", false},          {9, std::nullopt, "2x", false},   {9, std::nullopt, "", false},
      {24, std::nullopt, " +25 ", false},      {25, std::nullopt, " +25 ", true}, {1, std::nullopt, "1", false},
      {2, std::nullopt, "1", true},
  };
  for (const Case& c : cases) {
    // The message prints an unset switch as "(unset)", which tells it from an empty one in a
    // failure.
    EXPECT_EQ(parallel_startup_parse(c.sources, c.parallel, c.min_files), c.expected)
        << c.sources << " sources, switch " << c.parallel.value_or("(unset)") << ", least "
        << c.min_files.value_or("(unset)");
  }
}

}  // namespace
}  // namespace velmar::lsp_server::lsp_runtime
