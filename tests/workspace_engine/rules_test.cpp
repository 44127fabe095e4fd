// The engine's small rules: error texts and their mapping, limits and
// checkpoints, the retry of a load, timestamps, severity counts and the
// cascade rule.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "velmar/workspace_engine/load.hpp"
#include "velmar/workspace_engine/snapshot.hpp"
#include "velmar/workspace_engine/validation.hpp"

namespace velmar::workspace_engine {
namespace {

using sysml_source::SourceError;

// The text is the code followed by the details, joined with ": ". A parser failure shows its
// detail but not its URI, and a cancellation has no detail, so it is the bare code without a
// colon.
TEST(WorkspaceErrorText, EveryKindShowsItsCodeAndDetails) {
  const struct {
    WorkspaceError error;
    const char* text;
  } cases[] = {
      {WorkspaceError::invalid_document_uri("bad"), "invalid_document_uri: bad"},
      {WorkspaceError::parser_failure("file:///a.sysml", "broken"), "parser_failure: broken"},
      {WorkspaceError::unresolved_library_environment("no lib"), "unresolved_library_environment: no lib"},
      {WorkspaceError::cancelled(), "cancelled"},
      {WorkspaceError::resource_limit_exceeded("max_documents", "too many"),
       "resource_limit_exceeded: max_documents: too many"},
      {WorkspaceError::duplicate_comparison_identity("a", "b"), "duplicate_comparison_identity: a: b"},
      {WorkspaceError::missing_comparison_identity("m"), "missing_comparison_identity: m"},
      {WorkspaceError::internal_invariant_failure("i"), "internal_invariant_failure: i"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

// Two mappings are held side by side because the same source error can end up as different kinds.
// A failed read is a ParserFailure for classify_source_error, yet an UnresolvedLibraryEnvironment
// for source_error_to_load_error, which in this table singles out nothing but an invalid URI.
TEST(WorkspaceErrorText, SourceErrorsMapByKindAndFreeTextByItsWords) {
  using Kind = WorkspaceError::Kind;
  // Free text is judged by its words without regard to case: "bad SYNTAX here" becomes a
  // ParserFailure, while "per-root file limit reached" has no such word and falls to
  // UnresolvedLibraryEnvironment.
  const struct {
    SourceError error;
    Kind load_kind;    // classify_source_error
    Kind target_kind;  // source_error_to_load_error
  } cases[] = {
      {SourceError::invalid_uri("x:", "no"), Kind::InvalidDocumentUri, Kind::InvalidDocumentUri},
      {SourceError::empty_identity(), Kind::InvalidDocumentUri, Kind::UnresolvedLibraryEnvironment},
      {SourceError::read_failed("/a", "denied"), Kind::ParserFailure, Kind::UnresolvedLibraryEnvironment},
      {SourceError::decode_failed("/a", "bad"), Kind::ParserFailure, Kind::UnresolvedLibraryEnvironment},
      {SourceError::path_not_found("/a"), Kind::UnresolvedLibraryEnvironment, Kind::UnresolvedLibraryEnvironment},
      {SourceError::no_model_files(), Kind::UnresolvedLibraryEnvironment, Kind::UnresolvedLibraryEnvironment},
      {SourceError::message("bad SYNTAX here"), Kind::ParserFailure, Kind::UnresolvedLibraryEnvironment},
      {SourceError::message("Parser gave up"), Kind::ParserFailure, Kind::UnresolvedLibraryEnvironment},
      {SourceError::message("Failed To Read it"), Kind::ParserFailure, Kind::UnresolvedLibraryEnvironment},
      {SourceError::message("per-root file limit reached"), Kind::UnresolvedLibraryEnvironment,
       Kind::UnresolvedLibraryEnvironment},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.to_string());
    const WorkspaceError load = classify_source_error(c.error);
    EXPECT_EQ(load.kind(), c.load_kind);
    EXPECT_EQ(load.first(), c.error.to_string());  // the text keeps its case
    // Whatever kind is chosen, the source error's full text must survive as the first detail,
    // since that is what the user gets to read.
    const WorkspaceError target = source_error_to_load_error(c.error);
    EXPECT_EQ(target.kind(), c.target_kind);
    EXPECT_EQ(target.first(), c.error.to_string());
  }
}

// Limits are inclusive: 3 documents and 100 bytes pass against limits of 3 and 100.
TEST(LoadLimits, TheDocumentLimitComesFirstAndEqualValuesPass) {
  WorkspaceLoadOptions options = default_load_options();
  options.max_documents = 3;
  options.max_total_bytes = 100;
  EXPECT_TRUE(check_workspace_limits(options, 3, 100));
  // Both limits are broken here, 4 over 3 and 101 over 100, and the error must name the documents.
  // This fixes the order of the two checks.
  auto documents = check_workspace_limits(options, 4, 101);
  ASSERT_FALSE(documents);
  EXPECT_EQ(documents.error().to_string(),
            "resource_limit_exceeded: max_documents: workspace contains 4 documents, limit is 3");
  auto bytes = check_workspace_limits(options, 3, 101);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().to_string(),
            "resource_limit_exceeded: max_total_bytes: workspace content is 101 bytes, limit is 100");
  // Default options set no limit that even the largest 64-bit counts could exceed.
  EXPECT_TRUE(check_workspace_limits(default_load_options(), UINT64_MAX, UINT64_MAX));
}

// A checkpoint either fails, with the observer left unaware, or passes and reports its phase. The
// cancel flag and the deadline therefore have to be looked at before the observer is called.
TEST(LoadCheckpoints, CancelAndDeadlineStopTheLoadAndTheObserverHearsOnlyPassedPhases) {
  std::vector<LoadPhase> heard;
  WorkspaceLoadOptions options = default_load_options();
  // The observer writes to `heard` by reference. `heard` is declared before the options, so it
  // outlives them.
  options.progress_observer =
      std::make_shared<const std::function<void(LoadPhase)>>([&](LoadPhase phase) { heard.push_back(phase); });
  EXPECT_TRUE(load_checkpoint(options, LoadPhase::Sources));
  EXPECT_TRUE(load_checkpoint(options, LoadPhase::Model));
  EXPECT_EQ(heard, (std::vector<LoadPhase>{LoadPhase::Sources, LoadPhase::Model}));

  // The test keeps its own share of the flag, so it can change the value after the options hold
  // it.
  auto flag = std::make_shared<std::atomic<bool>>(true);
  options.cancel_flag = flag;
  auto cancelled = load_checkpoint(options, LoadPhase::Sources);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().to_string(), "cancelled");

  // The flag is cleared first, so that the passed deadline is the one reason left for the next
  // checkpoint to stop.
  flag->store(false);
  options.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_FALSE(load_checkpoint(options, LoadPhase::Model));
  // Still the two phases from the start: neither the cancelled nor the late checkpoint reached the
  // observer.
  EXPECT_EQ(heard.size(), 2u);
}

// The retry calls the given function again after a dependency change, up to three calls in all,
// and then hands back the last outcome. Any other error in this test ends it after one call.
TEST(LoadRetry, OnlyADependencyChangeIsRetriedAndAtMostThreeAttemptsAreMade) {
  const WorkspaceError changed = WorkspaceError::unresolved_library_environment(std::string(kDependencyChangedDetail));
  int attempts = 0;
  auto always_changing = load_workspace_with_retry([&]() -> WorkspaceResult<SharedSnapshot> {
    ++attempts;
    return changed;
  });
  ASSERT_FALSE(always_changing);
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(always_changing.error().to_string(),
            "unresolved_library_environment: Dependency changed while the project was loading");

  attempts = 0;
  // Fails on calls 1 and 2 and succeeds on call 3, which shows that the last permitted attempt
  // still counts as a success.
  auto settles = load_workspace_with_retry([&]() -> WorkspaceResult<SharedSnapshot> {
    if (++attempts < 3) return changed;
    return SharedSnapshot(std::make_shared<WorkspaceSnapshot>());
  });
  EXPECT_TRUE(settles);
  EXPECT_EQ(attempts, 3);

  // Three near misses: the right kind with a shortened text, another kind altogether, and the
  // right text under the wrong kind. Kind and full detail must both match before a load is tried
  // again.
  for (const WorkspaceError& other :
       {WorkspaceError::unresolved_library_environment("Dependency changed"), WorkspaceError::cancelled(),
        WorkspaceError::parser_failure(std::nullopt, std::string(kDependencyChangedDetail))}) {
    attempts = 0;
    auto failed = load_workspace_with_retry([&]() -> WorkspaceResult<SharedSnapshot> {
      ++attempts;
      return other;
    });
    EXPECT_FALSE(failed);
    EXPECT_EQ(attempts, 1) << other;
  }
}

// The formatter takes the clock as a function, so fixed instants can be passed in place of the
// current time.
TEST(UtcTimestamp, CivilDatesFromTheClock) {
  using std::chrono::system_clock;
  // Makes a clock that stands still at the given second. The number is captured by value, so the
  // returned function does not depend on this call.
  const auto at = [](std::int64_t seconds) {
    return [seconds] { return system_clock::time_point(std::chrono::seconds(seconds)); };
  };
  // Times before the epoch are clamped to it rather than printed as earlier years: one second
  // before and 400 days before give the same text. The two values 4107542399 and 4107542400 are
  // one second apart and step from 28 February straight to 1 March.
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1970-01-01T00:00:00Z"},  // before the epoch
      {-86400LL * 400, "1970-01-01T00:00:00Z"},
      {1797368709, "2026-12-15T21:05:09Z"},
      {951782400, "2000-02-29T00:00:00Z"},   // leap day of a 400-year leap year
      {4107542399, "2100-02-28T23:59:59Z"},  // 2100 is no leap year
      {4107542400, "2100-03-01T00:00:00Z"},
      {7258118399, "2199-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_utc_timestamp(at(c.seconds)), c.text) << c.seconds;
  // Fractions of a second are dropped.
  EXPECT_EQ(format_utc_timestamp([] { return system_clock::time_point(std::chrono::milliseconds(1999)); }),
            "1970-01-01T00:00:01Z");
  // Uses the real clock, so only the length can be checked: ten characters of date, the T, eight
  // of time and the Z make 20.
  EXPECT_EQ(format_utc_timestamp().size(), 20u);
}

// Builds a diagnostic with just the fields the counting and cascade tests look at. The default
// source is "sysml"; cases that need a finding from the model pass "semantic".
ClientDiagnostic finding(std::uint8_t severity, std::string code = {}, std::string source = "sysml") {
  ClientDiagnostic diagnostic;
  diagnostic.severity = severity;
  diagnostic.code = std::move(code);
  diagnostic.source = std::move(source);
  return diagnostic;
}

// The five findings come back as three errors and one in each of the other two counts, so an odd
// value such as 255 is not lost from the totals. The second document has no findings but still
// counts towards the 2 documents.
TEST(SeverityCounts, UnknownSeveritiesCountAsErrors) {
  const std::vector<DocumentDiagnostics> documents = {
      {"file:///a.sysml", {finding(0), finding(1), finding(2), finding(3), finding(255)}},
      {"file:///b.sysml", {}},
  };
  const SummaryCounts counts = count_severities(documents);
  EXPECT_EQ(counts, (SummaryCounts{2, 3, 1, 1}));
  EXPECT_EQ(count_severities({}), SummaryCounts{});
}

// The rule weighs recovery findings against parse errors. It needs at least three of them
// together, and recoveries must make up enough of the sum: two against one meets it, one against
// four does not, and parse errors without a recovery never do in these cases.
TEST(CascadeRule, RecoveryFindingsAgainstParseErrors) {
  // Its source is "semantic", yet it counts as a recovery in the first case, so the code decides
  // that and not the source.
  const ClientDiagnostic missing = finding(1, "missing_semicolon", "semantic");
  const ClientDiagnostic recovered = finding(1, "recovered_member");
  const ClientDiagnostic suppressed = finding(2, "recovery_cascade_suppressed");
  const ClientDiagnostic parse_error = finding(0, "unexpected_token");
  // Has the same severity as `parse_error` but comes from the model. Three of these beside one
  // recovery must leave the rule unmet.
  const ClientDiagnostic model_error = finding(0, "unresolved_reference", "semantic");
  // In the double-counting case two findings give two recoveries plus two parse errors, a sum of
  // four, which passes the minimum of three although the list has just two entries. Codes are
  // compared whole, so "recovered" and "missing_semicolons" add nothing.
  const struct {
    const char* name;
    std::vector<ClientDiagnostic> diagnostics;
    bool met;
  } cases[] = {
      {"two recoveries and one parse error", {missing, missing, parse_error}, true},
      {"one recovery and four parse errors", {recovered, parse_error, parse_error, parse_error, parse_error}, false},
      {"three suppressed cascades alone", {suppressed, suppressed, suppressed}, true},
      {"fewer than three findings", {missing, parse_error}, false},
      {"three parse errors, no recovery", {parse_error, parse_error, parse_error}, false},
      {"model errors are no parse errors", {missing, model_error, model_error, model_error}, false},
      {"a recovery code that is also a parse error counts twice",
       {finding(0, "missing_body_or_semicolon"), finding(0, "missing_body_or_semicolon")},
       true},
      {"a code that only resembles one",
       {finding(1, "recovered"), finding(1, "missing_semicolons"), parse_error},
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(meets_cascade_rule(c.diagnostics), c.met) << c.name;
}

}  // namespace
}  // namespace velmar::workspace_engine
