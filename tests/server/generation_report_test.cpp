// The generation report's texts: exact 128-bit durations, the JSON layout
// with its escapes and nulls, and the text lines on their streams.

#include <gtest/gtest.h>

#include <string>

#include "generation/report.hpp"
#include "generation_support.hpp"

namespace velmar::test {
namespace {

using server::OutputFormat;

// append_duration adds to the string it is given, so each call starts from an empty one and the
// result is the digits alone.
std::string digits(gen::Duration128 value) {
  std::string out;
  gen::append_duration(out, value);
  return out;
}

TEST(GenerationReport, DurationsAreExactDigits) {
  // Three times 2^64 plus 5 does not fit in 64 bits: cut to its low half it would print as 5. The
  // tests therefore notice any step that narrows the value on its way to text.
  const gen::Duration128 two_to_64 = static_cast<gen::Duration128>(1) << 64;
  EXPECT_EQ(digits(0), "0");
  EXPECT_EQ(digits(two_to_64 * 3 + 5), "55340232221128654853");
  // All 128 bits set is the largest value, 2^128 - 1, which takes 39 digits.
  EXPECT_EQ(digits(~static_cast<gen::Duration128>(0)), "340282366920938463463374607431768211455");
  // Whole units are cut, not rounded: 1,999,999 ns is 1.999999 ms and 1999.999 us, so rounding
  // would give 2 and 2000.
  EXPECT_EQ(digits(gen::whole_milliseconds(std::chrono::nanoseconds(1'999'999))), "1");
  EXPECT_EQ(digits(gen::whole_microseconds(std::chrono::nanoseconds(1'999'999))), "1999");
  // A negative span must not wrap into a huge unsigned count.
  EXPECT_EQ(digits(gen::whole_milliseconds(std::chrono::nanoseconds(-5))), "0");

  gen::GenerationReport report;
  report.duration_ms = two_to_64 * 3 + 5;
  report.timings.guest_execution_us = ~static_cast<gen::Duration128>(0);
  // The same big values must reach the JSON as bare numbers, without quotes or an exponent. The
  // searched text includes the indentation, so it also pins the nesting: two spaces at the top
  // level, four inside the timings.
  const std::string json = gen::generation_report_json(report);
  EXPECT_NE(json.find("\n  \"duration_ms\": 55340232221128654853,\n"), std::string::npos) << json;
  EXPECT_NE(json.find("\n    \"guest_execution_us\": 340282366920938463463374607431768211455,\n"), std::string::npos);
}

TEST(GenerationReport, JsonLayoutEscapesAndEmptyLists) {
  gen::GenerationReport report;
  report.status = gen::GenerationStatus::DryRun;
  report.model_digest = "blake3:m";
  report.generator_digest = "sha256:g";
  report.generator_diagnostics = {{generator_host::GeneratorDiagnosticLevel::Info, "tab\there \x01 \"q\"",
                                   std::string("h:1"), std::string("file:///m.sysml"), 0u, 0u}};
  report.operations.conflicting = {"a", "b"};
  report.fuel_consumed = 7;
  const std::string json = gen::generation_report_json(report);
  // If the key were missing, find would give npos and substr the whole text, so the comparison
  // fails instead of throwing. The publication members are not set above; their defaults are
  // expected here.
  EXPECT_EQ(json.substr(0, json.find("\"generator_digest\"")),
            "{\n  \"status\": \"dry_run\",\n  \"model_digest\": \"blake3:m\",\n  \"publication_complete\": true,\n"
            "  \"publication_obstacles\": [],\n  ");
  EXPECT_NE(json.find("  \"generator_diagnostics\": [\n    {\n      \"level\": \"info\",\n      \"message\": "
                      "\"tab\\there \\u0001 \\\"q\\\"\",\n      \"element_id\": \"h:1\",\n      \"source_uri\": "
                      "\"file:///m.sysml\",\n      \"line\": 0,\n      \"character\": 0\n    }\n  ],\n"),
            std::string::npos)
      << json;
  // An empty list stays on one line as [], while a filled one puts each entry on its own line.
  EXPECT_NE(json.find("  \"operations\": {\n    \"created\": [],\n    \"changed\": [],\n    \"unchanged\": [],\n"
                      "    \"conflicting\": [\n      \"a\",\n      \"b\"\n    ],\n    \"adopted\": []\n  },\n"),
            std::string::npos);
  EXPECT_NE(json.find("  \"fuel_consumed\": 7,\n"), std::string::npos);
  EXPECT_EQ(json.back(), '\n');
  // Exactly one newline follows the closing brace, which stands on a line of its own.
  EXPECT_EQ(json.substr(json.size() - 3), "\n}\n");
}

TEST(GenerationReport, TextLinesGoToTheirStreams) {
  gen::GenerationReport report;
  // Positions are stored from zero and printed from one: 0, 0 becomes 1:1 and 2, 4 becomes 3:5.
  report.model_diagnostics = {{"file:///m.sysml", 0, 0, "warning", "W1", "first"},
                              {"file:///m.sysml", 2, 4, "information", "I1", "second"}};
  report.generator_diagnostics = {{generator_host::GeneratorDiagnosticLevel::Error, "bad", std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt},
                                  {generator_host::GeneratorDiagnosticLevel::Debug, "noise", std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt}};
  // One distinct name per list shows which lists are printed by name: created, changed and
  // conflicting are, while the unchanged entry is just counted and the adopted one does not
  // appear.
  report.operations = {{"new"}, {"edited"}, {"same"}, {"theirs"}, {"adopted"}};
  report.output_files = 4;
  report.output_bytes = 99;
  MemoryStreams streams;
  ASSERT_TRUE(gen::print_generation_report(streams, OutputFormat::Text, report));
  // Generator levels are capitalised in text, unlike the lower-case level in the JSON.
  EXPECT_EQ(streams.err, "model[warning] file:///m.sysml:1:1: first\nmodel[information] file:///m.sysml:3:5: second\n"
                         "generator[Error]: bad\ngenerator[Debug]: noise\n");
  EXPECT_EQ(streams.out, "Generation generated: 1 created, 1 changed, 1 unchanged; 4 file(s), 99 byte(s)\n"
                         "create new\nchange edited\nconflict theirs\n");

  // Three printers share these streams, so the error text must hold their lines in call order.
  MemoryStreams failures;
  // The counts are printed as passed, not derived from the list: the header says one error
  // although neither diagnostic is one.
  ASSERT_TRUE(gen::print_model_validation_failure(failures, OutputFormat::Text, 1, 1, report.model_diagnostics));
  // On success the result carries the process exit code, 12 for a trap.
  const auto exit = gen::print_generator_failure(
      failures, OutputFormat::Text,
      {"trapped", gen::GenerationFailureKind::Trap, gen::GenerationPhase::GuestExecution});
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, 12u);
  ASSERT_TRUE(gen::print_generation_failure(failures, OutputFormat::Text, gen::GenerationStatus::OutputPolicyFailure,
                                            "no"));
  EXPECT_EQ(failures.out, "");
  EXPECT_EQ(failures.err, "generation skipped: model has 1 error(s) and 1 warning(s)\nfile:///m.sysml:1:1: first\n"
                          "file:///m.sysml:3:5: second\ngenerator_trap during guest-execution: trapped\n"
                          "output_policy_failure: no\n");
  EXPECT_EQ(gen::model_validation_failure_json(0, 0, {}),
            "{\n  \"status\": \"model_validation_failure\",\n  \"error_count\": 0,\n  \"warning_count\": 0,\n"
            "  \"diagnostics\": []\n}\n");
}

}  // namespace
}  // namespace velmar::test
