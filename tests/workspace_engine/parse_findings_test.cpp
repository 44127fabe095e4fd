// The parse findings a publication of the engine's builder reports.

#include "velmar/workspace_engine/parse_findings.hpp"

#include <gtest/gtest.h>

#include "velmar/sysml_parser/parse.hpp"

namespace velmar::workspace_engine {
namespace {

// Builds a finding as the parser would give it, with offset and length in bytes. An empty offset
// means the finding has no position.
sysml_parser::ParseDiagnostic parse_finding(std::optional<std::uint64_t> offset, std::uint64_t length,
                                            std::optional<bool> advisory = std::nullopt,
                                            std::optional<std::uint8_t> category = std::nullopt) {
  sysml_parser::ParseDiagnostic finding;
  finding.offset = offset;
  finding.length = length;
  finding.message = "m";
  finding.code = "c";
  finding.advisory = advisory;
  finding.category = category;
  return finding;
}

TEST(ParseFindings, RangesAreInUtf16UnitsAndAdvisoryOrdinaryFindingsAreWarnings) {
  sysml_parser::ParseOutput parsed;
  // "é" is two bytes and one unit, "😀" four bytes and two units.
  parsed.source = sysml_parser::SourceText("part a;\n\xC3\xA9\xF0\x9F\x98\x80x;\n");
  parsed.diagnostics = {parse_finding(14, 1), parse_finding(0, 4, true), parse_finding(0, 4, true, 1),
                        parse_finding(std::nullopt, 0)};
  const std::vector<ReportDiagnostic> report = parse_report_diagnostics(parsed);
  ASSERT_EQ(report.size(), 4u);
  EXPECT_EQ(report[0].range, (ReportRange{{1, 3}, {1, 4}}));
  EXPECT_EQ(report[0].severity, kSeverityError);
  EXPECT_EQ(report[0].source, "sysml");
  EXPECT_EQ(report[1].severity, kSeverityWarning);
  EXPECT_EQ(report[1].range, (ReportRange{{0, 0}, {0, 4}}));
  EXPECT_EQ(report[2].severity, kSeverityError);              // advisory, but not of the ordinary category
  EXPECT_EQ(report[3].range, (ReportRange{{2, 0}, {2, 0}}));  // no offset: the end of the text
}

// Refining is a method of the publication, so an empty request is built first just to obtain one.
// The findings are then passed in by hand.
TEST(ParseFindings, RefiningDropsRepeatsAndUnderStrictTheUnresolvedNamesAboveAParseError) {
  ParseFindingsBuilder builder(std::make_shared<ParseMemo>());
  auto publication = builder.run_publication_build(PublicationBuildRequest{});
  ASSERT_TRUE(publication);
  const auto at_line = [](std::uint32_t line, std::uint8_t severity, std::string code, std::string source) {
    ReportDiagnostic diagnostic;
    diagnostic.range = {{line, 0}, {line, 1}};
    diagnostic.severity = severity;
    diagnostic.code = std::move(code);
    diagnostic.source = std::move(source);
    return diagnostic;
  };
  const std::vector<ReportDiagnostic> list = {
      at_line(1, 1, "unresolved_reference", "semantic"), at_line(1, 1, "unresolved_reference", "semantic"),
      at_line(5, 0, "unexpected_token", "sysml"), at_line(7, 1, "unresolved_type_reference", "semantic")};
  // With 0 only the repeat goes, leaving 3 of 4.
  EXPECT_EQ((*publication)->refine_document_diagnostics(list, 0).size(), 3u);
  const std::vector<ReportDiagnostic> strict = (*publication)->refine_document_diagnostics(list, 1);
  ASSERT_EQ(strict.size(), 2u);
  EXPECT_EQ(strict[0].code, "unexpected_token");
}

}  // namespace
}  // namespace velmar::workspace_engine
