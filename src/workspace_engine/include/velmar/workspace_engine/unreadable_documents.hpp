#pragma once

// Workspace files that a load found but could not take in as documents:
// text that is not UTF-8 (a file saved as UTF-16 or in a legacy code page),
// a file larger than a source may be (never read), or a file that could
// not be read. Such a file does not end the load; the
// check report lists it as a document of its own with one error finding at
// the first byte that could not be decoded, and every other document is
// checked as usual.

#include <optional>
#include <span>
#include <string_view>

#include "velmar/workspace/discovery.hpp"
#include "velmar/workspace_engine/snapshot.hpp"

namespace velmar::workspace_engine {

// The code of the finding of a file that could not be taken in.
inline constexpr std::string_view kUnreadableSourceCode = "source_decode_failed";
// The code of the finding of a file larger than a source may be: it is
// not read at all.
inline constexpr std::string_view kOversizedSourceCode = "source_too_large";

// The codes of the findings a load makes itself (not the model's checks),
// with what each means and how it is fixed, for the reports that explain
// codes. All are errors.
struct LoadFindingCode {
  std::string_view code;
  std::string_view meaning;
  std::string_view typical_fix;
};
std::span<const LoadFindingCode> load_finding_codes();

// Where decoding `bytes` as UTF-8 first fails, as a report shows it:
// 0-based line and UTF-16 column of the offending byte (lines end at "\n",
// "\r\n" or a lone "\r"), and the message: it names UTF-16 when the text
// begins with a UTF-16 byte-order mark, else the offending byte (or the cut
// character at the end) with its 1-based line and column. None for valid
// UTF-8.
std::optional<ClientDiagnostic> undecodable_text_finding(std::string_view bytes);

// The record of one discovery failure: the file's URI and one error
// finding. A decode failure reads the file again to place the finding (a
// file that cannot be read again, or that is UTF-8 by now, gets a finding at
// its start with the failure's own text); a file too large is a
// `source_too_large` finding at its start; any other failure is a finding
// at the start with the failure's text.
DocumentDiagnostics unreadable_document_record(const workspace::SourceDiscoveryFailure& failure);

// Whether the load keeps going after this failure and reports it as a
// finding: a workspace file that could not be decoded or read or that is
// too large (not the per-root file limit, and no library file).
bool reported_as_finding(const workspace::SourceDiscoveryFailure& failure);

}  // namespace velmar::workspace_engine
