/*
 * Turns the resolver's findings for one document into the records a client receives, and offers
 * filters and measures over them. Findings come either from a publication, which is only read, or
 * from a span whose texts may be moved out; both routes go through document_client_forms, which
 * picks the findings and converts each with client_form. Deduplication and the cascade test work
 * later, on the finished records, and recognise parse errors by the source text and severity that
 * client_form wrote. The fingerprint skips conversion and hashes the findings directly, so that
 * two states of a document can be compared cheaply.
 */
#include "velmar/sysml_query/client_diagnostics.hpp"

#include <algorithm>
#include <array>
#include <tuple>

#include "velmar/common/siphash.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"

namespace velmar::sysml_query {

namespace {

// client_form writes these two texts and the later filters compare against them, so both sides
// must keep using the constants.
constexpr std::string_view kParseSource = "sysml";
constexpr std::string_view kModelSource = "semantic";

// Severity 0 is the error level, so a parse finding of severity 1, a warning, does not count.
bool is_parse_error(const ClientDiagnostic& diagnostic) noexcept {
  return diagnostic.source == kParseSource && diagnostic.severity == 0;
}

bool is_shadowable_code(std::string_view code) noexcept {
  // Codes are compared whole, not by prefix. The array size is fixed, so adding a code means
  // raising it too.
  static constexpr std::array<std::string_view, 6> kCodes = {
      "unresolved_reference",    "ambiguous_reference",       "unresolved_import_target",
      "ambiguous_import_target", "unresolved_type_reference", "unresolved_specializes_reference"};
  return std::find(kCodes.begin(), kCodes.end(), code) != kCodes.end();
}

// Three codes must match exactly, while the last test takes any code that begins with the prefix.
bool is_recovery_code(std::string_view code) noexcept {
  return code == "recovery_cascade_suppressed" || code == "missing_body_or_semicolon" || code == "missing_semicolon" ||
         code.starts_with("recovered_");
}

ClientDiagnostic client_form(const sysml_resolution::diagnose::SemanticDiagnostic& finding) {
  ClientDiagnostic out;
  out.source = std::string(finding.semantic ? kModelSource : kParseSource);
  out.code = std::string(sysml_resolution::diagnose::diagnostic_code_str(finding.code));
  out.message = finding.message;
  out.range = finding.range;
  out.severity = finding.severity;
  for (const auto& related : finding.related) {
    // A related location whose URI does not parse is dropped; the finding and its other locations
    // stay.
    if (auto parsed = sysml_source::Url::try_parse(related.document_uri)) {
      out.related.push_back(ClientRelatedLocation{std::move(*parsed), related.range, related.message});
    }
  }
  return out;
}

// The same record from a finding the caller owns: its texts are moved.
ClientDiagnostic client_form(sysml_resolution::diagnose::SemanticDiagnostic&& finding) {
  ClientDiagnostic out;
  out.source = std::string(finding.semantic ? kModelSource : kParseSource);
  out.code = std::string(sysml_resolution::diagnose::diagnostic_code_str(finding.code));
  // Only the message and the related messages are moved. The finding remains a valid object, but
  // those texts must not be relied on afterwards.
  out.message = std::move(finding.message);
  out.range = finding.range;
  out.severity = finding.severity;
  for (auto& related : finding.related) {
    if (auto parsed = sysml_source::Url::try_parse(related.document_uri)) {
      out.related.push_back(ClientRelatedLocation{std::move(*parsed), related.range, std::move(related.message)});
    }
  }
  return out;
}

// The counterpart of is_parse_error for findings that are not yet converted. It reads just a flag
// and a number, which conversion leaves intact.
bool is_parse_error_finding(const sysml_resolution::diagnose::SemanticDiagnostic& finding) noexcept {
  return !finding.semantic && finding.severity == 0;
}

// The records of one document's findings, in order: with
// `skip_semantic_after_parse_errors`, only its parse errors when it has one.
template <typename Findings, typename Convert>
std::vector<ClientDiagnostic> document_client_forms(Findings& findings, bool skip_semantic_after_parse_errors,
                                                    Convert convert) {
  // Decided over the whole list before anything is converted, since a parse error may come last.
  // With the flag set, a semantic error, a parse warning and a parse error yield only the parse
  // error; without that last one, the other two are both kept.
  const bool only_parse_errors =
      skip_semantic_after_parse_errors && std::any_of(findings.begin(), findings.end(), is_parse_error_finding);
  std::vector<ClientDiagnostic> out;
  out.reserve(findings.size());
  for (auto& finding : findings) {
    if (only_parse_errors && !is_parse_error_finding(finding)) continue;
    out.push_back(convert(finding));
  }
  return out;
}

}  // namespace

// Besides 0, any value above 2 also reads as an error. dedupe_client_diagnostics compares these
// names instead of the numbers, so severities 0 and 7 count as equal there.
std::string_view print_diagnostic_severity(std::uint8_t severity) noexcept {
  switch (severity) {
    case 1:
      return "Warning";
    case 2:
      return "Information";
    default:
      return "Error";
  }
}

std::vector<ClientDiagnostic> collect_document_diagnostics(
    const sysml_resolution::publication::SemanticPublication& publication, std::string_view uri,
    bool skip_semantic_after_parse_errors) {
  const auto slice = sysml_resolution::publication::publication_document_diagnostics(publication, uri);
  return document_client_forms(slice.diagnostics, skip_semantic_after_parse_errors,
                               [](const sysml_resolution::diagnose::SemanticDiagnostic& finding) {
                                 // The finding is const here, which selects the copying overload
                                 // and leaves the publication unchanged.
                                 return client_form(finding);
                               });
}

bool document_has_parse_error(const sysml_resolution::publication::SemanticPublication& publication,
                               std::string_view uri) {
  const auto slice = sysml_resolution::publication::publication_document_diagnostics(publication, uri);
  return std::any_of(slice.diagnostics.begin(), slice.diagnostics.end(), is_parse_error_finding);
}

std::uint64_t document_findings_fingerprint(const sysml_resolution::publication::SemanticPublication& publication,
                                            std::string_view uri) {
  // The key is made on the first call and kept, because fingerprints can be compared only when
  // they were hashed with the same key. Do not store them for use in another run.
  static const common::SipKey key = common::random_sip_key();
  const auto slice = sysml_resolution::publication::publication_document_diagnostics(publication, uri);
  common::SipHasher13 hasher(key);
  // The length goes in front of the bytes, so the neighbouring texts "ab" and "c" do not feed the
  // hasher the same input as "a" and "bc".
  const auto text = [&](std::string_view value) { hasher.write_u64(value.size()).write(value); };
  const auto range = [&](const TextRange& r) {
    hasher.write_u32(r.start_line).write_u32(r.start_character).write_u32(r.end_line).write_u32(r.end_character);
  };
  // This count and the one for related locations mark where each list ends. Findings are hashed in
  // order, so the same findings in another order give different input.
  hasher.write_u64(slice.diagnostics.size());
  for (const sysml_resolution::diagnose::SemanticDiagnostic& finding : slice.diagnostics) {
    hasher.write_u8(finding.semantic ? 1 : 0).write_u8(finding.severity);
    text(sysml_resolution::diagnose::diagnostic_code_str(finding.code));
    text(finding.message.view());
    range(finding.range);
    hasher.write_u64(finding.related.size());
    for (const auto& related : finding.related) {
      text(related.document_uri);
      range(related.range);
      text(related.message);
    }
  }
  return hasher.finish();
}

// The converted findings lose their texts while the caller keeps the storage, so call this once
// per set of findings. Those skipped by the flag are left untouched.
std::vector<ClientDiagnostic> take_document_diagnostics(std::span<sysml_resolution::diagnose::SemanticDiagnostic> findings,
                                                        bool skip_semantic_after_parse_errors) {
  return document_client_forms(findings, skip_semantic_after_parse_errors,
                               [](sysml_resolution::diagnose::SemanticDiagnostic& finding) {
                                 return client_form(std::move(finding));
                               });
}

std::vector<ClientDiagnostic> dedupe_client_diagnostics(std::vector<ClientDiagnostic> diagnostics,
                                                        bool suppress_shadowed_unresolved) {
  // Positions sorted by key (stably, so the first of equal keys leads its
  // run), then compacted in place: a document can have a finding for every
  // level of a deeply nested expression, and a set of copied keys beside a
  // second list would cost several times the findings themselves.
  const auto key = [&](std::uint32_t i) {
    // The key refers to the record's own texts, so it is valid only while the records stay in
    // place; all comparisons finish before compaction starts. Source and related locations are not
    // part of it, so records that differ only there are merged and the earliest survives.
    const ClientDiagnostic& d = diagnostics[i];
    return std::tuple<std::string_view, const TextRange&, const std::string&, const std::string&>(
        print_diagnostic_severity(d.severity), d.range, d.code, d.message);
  };
  std::vector<std::uint32_t> order(diagnostics.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  std::vector<std::uint8_t> repeat(diagnostics.size(), 0);
  // Equal keys are now neighbours. For records A, B, A with A sorting before B, the order is 0, 2,
  // 1, so position 2 is marked and A, B remain in their original order.
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (key(order[i - 1]) == key(order[i])) repeat[order[i]] = 1;
  }
  order = {};
  std::size_t write = 0;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    if (repeat[i] != 0) continue;
    // The test avoids moving a record onto itself, which could lose its texts.
    if (write != i) diagnostics[write] = std::move(diagnostics[i]);
    ++write;
  }
  diagnostics.erase(diagnostics.begin() + static_cast<std::ptrdiff_t>(write), diagnostics.end());
  if (!suppress_shadowed_unresolved) return diagnostics;
  // Ends up as the smallest start line of all parse errors, whatever order they come in. It stays
  // empty when there are none, and the list is then returned without further removal.
  std::optional<std::uint32_t> first_error_line;
  for (const auto& diagnostic : diagnostics) {
    if (!is_parse_error(diagnostic)) continue;
    first_error_line = std::min(first_error_line.value_or(diagnostic.range.start_line), diagnostic.range.start_line);
  }
  if (!first_error_line) return diagnostics;
  std::erase_if(diagnostics, [&](const ClientDiagnostic& diagnostic) {
    return diagnostic.source == kModelSource && is_shadowable_code(diagnostic.code) &&
           diagnostic.range.start_line < *first_error_line;
  });
  return diagnostics;
}

// Needs at least three counted findings, of which recovery findings make up a third or more. One
// recovery finding and two errors pass, since 2 >= 2; one and three fail, since 2 < 3; errors
// alone never pass.
bool parse_findings_look_like_cascade(std::span<const ClientDiagnostic> diagnostics) {
  std::size_t cascades = 0;
  std::size_t errors = 0;
  // Each finding counts once: a recovery finding that is also a parse error
  // counts as a recovery finding.
  for (const auto& diagnostic : diagnostics) {
    // Neither source nor severity is checked here, so a recovery warning counts too. Findings that
    // match neither test are left out of both totals.
    if (is_recovery_code(diagnostic.code)) {
      ++cascades;
    } else if (is_parse_error(diagnostic)) {
      ++errors;
    }
  }
  if (cascades + errors < 3) return false;
  return 2 * cascades >= std::max<std::size_t>(errors, 1);
}

}  // namespace velmar::sysml_query
