/*
 * Turns build failures and cancellations into error records and renders them as text. Storage and
 * lowering failures are reduced to a stage, a message and a list of document names, and all of
 * them pass through `PublicationBuildError::failed`. `failure_of_build_error` then flattens such a
 * record into a build stage plus its displayed text, which is the form handed to callers of a
 * build. The cancellation helpers accept a null token, so a build without one takes the same path
 * as a build with one.
 */
#include "velmar/sysml_resolution/pipeline/build_error.hpp"
#include "pipeline/document_failures.hpp"

#include <algorithm>
#include <array>

#include "velmar/common/utf8.hpp"

namespace velmar::sysml_resolution::pipeline {

namespace {

// Indexed by the numeric value of `PipelineStage`, so the order here has to follow the
// enumerators; a reordering on one side alone would mislabel stages without any error.
constexpr std::array<std::string_view, 8> kPipelineStageNames = {
    "SourceAdmission", "Lowering", "Splicing", "Resolution", "Evaluation", "Indexing", "Diagnostics", "LibrarySeed"};
// Indexed by `PublicationBuildStage` in the same way. Cancellation is a stage of its own here,
// whereas a `PublicationBuildError` keeps it as a kind beside the stage where it happened.
constexpr std::array<std::string_view, 8> kBuildStageNames = {
    "SourceAdmission",   "LibraryConstruction", "RequestConstruction",  "ModelConstruction",
    "PreparationWorker", "ConstructionWorker",  "PublicationAdmission", "Cancelled"};

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes lower-case hex without leading zeros. The digits come out lowest first and are then
// pushed in reverse: 0x9F is collected as 'f', '9' and written as "9f". The do-while makes zero
// give "0", and eight slots hold any 32-bit value.
void append_hex(std::string& out, std::uint32_t value) {
  char digits[8];
  int n = 0;
  do {
    digits[n++] = kHexDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

// A value beyond the table gives "Unknown" instead of reading past the array. The view refers to
// static text, so it may be kept.
std::string_view pipeline_stage_name(PipelineStage stage) noexcept {
  const auto index = static_cast<std::size_t>(stage);
  return index < kPipelineStageNames.size() ? kPipelineStageNames[index] : std::string_view("Unknown");
}

std::string_view publication_build_stage_name(PublicationBuildStage stage) noexcept {
  const auto index = static_cast<std::size_t>(stage);
  return index < kBuildStageNames.size() ? kBuildStageNames[index] : std::string_view("Unknown");
}

PublicationBuildError PublicationBuildError::failed(PipelineStage stage, std::string message,
                                                    std::vector<std::string> documents) {
  PublicationBuildError error;
  error.kind_ = Kind::Failed;
  error.stage_ = stage;
  error.message_ = std::move(message);
  error.documents_ = std::move(documents);
  return error;
}

// Message and documents stay at their defaults; `display` reads neither for this kind.
PublicationBuildError PublicationBuildError::cancelled(PipelineStage stage) {
  PublicationBuildError error;
  error.kind_ = Kind::Cancelled;
  error.stage_ = stage;
  return error;
}

// No stage is set, because `display` returns a fixed word for this kind before it would read one.
PublicationBuildError PublicationBuildError::duplicate_source_identity() {
  PublicationBuildError error;
  error.kind_ = Kind::DuplicateSourceIdentity;
  return error;
}

// For a failure in Lowering with message m and documents a to e, the text is: Lowering failed for
// documents ["a", "b", "c"] and 2 more: m. With no documents the brackets stay empty.
std::string PublicationBuildError::display() const {
  switch (kind_) {
    case Kind::Cancelled:
      return std::string(pipeline_stage_name(stage_)) + " cancelled";
    case Kind::DuplicateSourceIdentity:
      return "DuplicateSourceIdentity";
    case Kind::Failed:
      break;
  }
  std::string out(pipeline_stage_name(stage_));
  out += " failed for documents [";
  // Caps the names at three so that a failure charged to a whole model stays readable; the rest
  // are counted after the bracket.
  const std::size_t listed = std::min<std::size_t>(documents_.size(), 3);
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) out += ", ";
    out += quote_text(documents_[i]);
  }
  out += "]";
  if (documents_.size() > 3) out += " and " + std::to_string(documents_.size() - 3) + " more";
  out += ": ";
  out += message_;
  return out;
}

// Wraps text in double quotes and escapes what would break the quoting or the line. Well-formed
// printable characters, including non-ASCII ones, keep their original bytes.
std::string quote_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const common::DecodedCodePoint decoded = common::decode_utf8_at(text, i);
    const std::uint32_t code = decoded.code_point;
    const std::size_t length = decoded.length;
    // The length tells a decoding failure from a real U+FFFD in the text, which takes three bytes
    // in UTF-8 and is copied as it stands. A stray byte 0xFF is written as \xff, and the scan
    // moves on by that one byte.
    if (code == 0xFFFD && length == 1) {  // a byte that starts no well-formed character
      out += "\\x";
      out.push_back(kHexDigits[static_cast<unsigned char>(text[i]) >> 4]);
      out.push_back(kHexDigits[static_cast<unsigned char>(text[i]) & 0xF]);
      ++i;
      continue;
    }
    switch (code) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
          out += "\\u{";
          append_hex(out, code);
          out += "}";
        } else {
          out.append(text.substr(i, length));
        }
    }
    i += length;
  }
  out.push_back('"');
  return out;
}

// The document number is appended for the two kinds tested here, as in "(3)" after the name; for
// other kinds the name stands alone.
std::string storage_error_debug_text(const StorageError& error) {
  std::string out(index::storage_error_name(error.kind));
  if (error.kind == StorageError::Kind::DocumentCapacity || error.kind == StorageError::Kind::InvalidDocumentStorage) {
    out += "(" + std::to_string(error.document) + ")";
  }
  return out;
}

PublicationBuildError lowering_failure(PipelineStage stage, std::string_view document, LoweringError error) {
  return PublicationBuildError::failed(stage, std::string(lower::lowering_error_name(error)), {std::string(document)});
}

PublicationBuildError storage_failure_record(PipelineStage stage, std::span<const std::string> documents,
                                             const StorageError& error) {
  return PublicationBuildError::failed(stage, storage_error_debug_text(error),
                                       std::vector<std::string>(documents.begin(), documents.end()));
}

PublicationBuildError storage_failure_for_documents(PipelineStage stage, std::span<const lower::DocumentRow> rows,
                                                    const StorageError& error) {
  std::vector<std::string> documents;
  documents.reserve(rows.size());
  for (const auto& row : rows) documents.push_back(row.identity);
  return PublicationBuildError::failed(stage, storage_error_debug_text(error), std::move(documents));
}

// Narrows the blame to one document when the error names one. `uris` must be in document order,
// since `error.document` is used as a position in it. With three uris, document 1 reports the
// second uri alone, while document 3 is out of range and reports all three.
PublicationBuildError analysis_storage_failure(PipelineStage stage, std::span<const std::string> uris,
                                               const StorageError& error) {
  const bool names_document =
      error.kind == StorageError::Kind::DocumentCapacity || error.kind == StorageError::Kind::InvalidDocumentStorage;
  if (names_document && error.document < uris.size())
    return storage_failure_record(stage, uris.subspan(error.document, 1), error);
  return storage_failure_record(stage, uris, error);
}

PublicationBuildError index_failure_record(std::span<const std::string> uris, const StorageError& error) {
  return analysis_storage_failure(PipelineStage::Indexing, uris, error);
}

PublicationBuildError check_failure_record(std::span<const std::string> uris, const StorageError& error) {
  return analysis_storage_failure(PipelineStage::Diagnostics, uris, error);
}

// An index outside `rows` is treated as an internal error and thrown, not returned as a build
// error, since there would be no identity to report.
PublicationBuildError splice_failure(std::span<const lower::DocumentRow> rows, lower::DocumentIdx document,
                                     LoweringError error) {
  if (document >= rows.size()) throw index::InternalError("splice_failure: the document is not registered");
  return lowering_failure(PipelineStage::Splicing, rows[document].identity, error);
}

std::string PublicationBuildFailure::debug_string() const {
  return "PublicationBuildFailure { stage: " + std::string(publication_build_stage_name(stage)) +
         ", message: " + quote_text(message) + " }";
}

// A cancelled error overrides `otherwise`, so callers can pass the stage they were in without
// checking the kind first. The pipeline stage survives in the message, for example "Lowering
// cancelled".
PublicationBuildFailure failure_of_build_error(const PublicationBuildError& error, PublicationBuildStage otherwise) {
  const bool cancelled = error.kind() == PublicationBuildError::Kind::Cancelled;
  return PublicationBuildFailure{cancelled ? PublicationBuildStage::Cancelled : otherwise, error.display()};
}

SharedCancellationToken new_cancellation_token() { return std::make_shared<const CancellationToken>(); }

SharedCancellationToken new_child_cancellation_token(SharedCancellationToken parent) {
  return std::make_shared<const CancellationToken>(std::move(parent));
}

// Null is accepted and does nothing. The result is the caller's own reference, so it must not
// outlive the argument, which matters when a temporary is passed.
const SharedCancellationToken& cancel_token(const SharedCancellationToken& token) noexcept {
  if (token) token->cancel();
  return token;
}

bool is_cancelled(const CancellationToken* token) noexcept { return token != nullptr && token->is_cancelled(); }

// An empty result means the build may go on; otherwise the failure is ready to return and names
// `stage` in its message.
std::optional<PublicationBuildFailure> check_build_cancelled(const CancellationToken* token, PipelineStage stage) {
  if (!is_cancelled(token)) return std::nullopt;
  return failure_of_build_error(PublicationBuildError::cancelled(stage), PublicationBuildStage::Cancelled);
}

PublicationBuildFailure identity_mismatch_error() {
  return {PublicationBuildStage::PublicationAdmission,
          "finished model identity differs from the admitted build request"};
}

PublicationBuildFailure publication_cancelled_error() {
  return {PublicationBuildStage::Cancelled, "publication cancelled"};
}

}  // namespace velmar::sysml_resolution::pipeline
