#pragma once

// How a semantic build fails. Inside the pipeline a failure is a
// `PublicationBuildError`: the stage that stopped, with the documents
// concerned and a message, or a cancellation, or a repeated source URI. At
// the build entries it becomes a `PublicationBuildFailure` {stage, message}
// whose message is the error's display text, for example
//
//   Lowering failed for documents ["file:///a.sysml"]: InvalidMembership
//
// Document texts are quoted with backslash escapes so that a URI holding a
// quote, a backslash or a control character cannot break the line.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_resolution/core/cancellation.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::pipeline {

using index::CancellationToken;
using index::StorageError;

/// Where a build stopped; the display text is the name.
enum class PipelineStage : std::uint8_t {
  SourceAdmission = 0,
  Lowering = 1,
  Splicing = 2,
  Resolution = 3,
  Evaluation = 4,
  Indexing = 5,
  Diagnostics = 6,
  LibrarySeed = 7,
};
[[nodiscard]] std::string_view pipeline_stage_name(PipelineStage stage) noexcept;

class PublicationBuildError {
 public:
  enum class Kind : std::uint8_t { Failed = 0, Cancelled = 1, DuplicateSourceIdentity = 2 };

  [[nodiscard]] static PublicationBuildError failed(PipelineStage stage, std::string message,
                                                    std::vector<std::string> documents);
  [[nodiscard]] static PublicationBuildError cancelled(PipelineStage stage);
  [[nodiscard]] static PublicationBuildError duplicate_source_identity();

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] PipelineStage stage() const noexcept { return stage_; }
  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] const std::vector<std::string>& documents() const noexcept { return documents_; }

  /// "<Stage> failed for documents [..] and N more: <message>" (at most
  /// three documents listed), "<Stage> cancelled" or
  /// "DuplicateSourceIdentity".
  [[nodiscard]] std::string display() const;
  friend bool operator==(const PublicationBuildError&, const PublicationBuildError&) = default;

 private:
  Kind kind_ = Kind::Failed;
  PipelineStage stage_ = PipelineStage::SourceAdmission;
  std::string message_;
  std::vector<std::string> documents_;
};

/// `text` in double quotes: `"` and `\` after a backslash, tab, carriage
/// return, line feed and NUL as `\t`, `\r`, `\n`, `\0`, every other control
/// character as `\u{hex}`; a byte that is not UTF-8 as `\x` and two hex
/// digits.
[[nodiscard]] std::string quote_text(std::string_view text);

/// "Capacity", "InvalidStorage", "DocumentCapacity(12)",
/// "InvalidDocumentStorage(12)".
[[nodiscard]] std::string storage_error_debug_text(const StorageError& error);

/// A storage failure naming the given documents, in order.
[[nodiscard]] PublicationBuildError storage_failure_record(PipelineStage stage, std::span<const std::string> documents,
                                                           const StorageError& error);
/// A storage failure of the analysis: only document d when the error names
/// a document d of `uris`, else every document.
[[nodiscard]] PublicationBuildError analysis_storage_failure(PipelineStage stage, std::span<const std::string> uris,
                                                             const StorageError& error);
/// The failure of the index step (stage code 5) and of the check step
/// (stage code 6): `analysis_storage_failure` at that stage.
[[nodiscard]] PublicationBuildError index_failure_record(std::span<const std::string> uris, const StorageError& error);
[[nodiscard]] PublicationBuildError check_failure_record(std::span<const std::string> uris, const StorageError& error);
static_assert(static_cast<std::uint8_t>(PipelineStage::Indexing) == 5 &&
              static_cast<std::uint8_t>(PipelineStage::Diagnostics) == 6);
/// A value, or the error that took its place.
template <class T, class E>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Outcome(E error) : error_(std::move(error)) {}  // NOLINT
  [[nodiscard]] bool ok() const noexcept { return value_.has_value(); }
  [[nodiscard]] T& value() & { return *value_; }
  [[nodiscard]] const T& value() const& { return *value_; }
  [[nodiscard]] T&& value() && { return std::move(*value_); }
  [[nodiscard]] const E& error() const& noexcept { return *error_; }
  [[nodiscard]] E&& error() && noexcept { return std::move(*error_); }

 private:
  std::optional<T> value_;
  std::optional<E> error_;
};

template <class T>
using Built = Outcome<T, PublicationBuildError>;

// ---------------------------------------------------------------------------
// Failures at the build entries

/// The phase of a build that failed; the debug text is the name.
enum class PublicationBuildStage : std::uint8_t {
  SourceAdmission = 0,
  LibraryConstruction = 1,
  RequestConstruction = 2,
  ModelConstruction = 3,
  PreparationWorker = 4,
  ConstructionWorker = 5,
  PublicationAdmission = 6,
  Cancelled = 7,
};
[[nodiscard]] std::string_view publication_build_stage_name(PublicationBuildStage stage) noexcept;

struct PublicationBuildFailure {
  PublicationBuildStage stage = PublicationBuildStage::SourceAdmission;
  std::string message;
  /// `PublicationBuildFailure { stage: ModelConstruction, message: "..." }`.
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const PublicationBuildFailure&, const PublicationBuildFailure&) = default;
};

/// The failure of a build whose pipeline answered `error`: stage
/// `Cancelled` for a cancellation, else `otherwise`; the message is the
/// error's display text.
[[nodiscard]] PublicationBuildFailure failure_of_build_error(const PublicationBuildError& error,
                                                             PublicationBuildStage otherwise);

using SharedCancellationToken = std::shared_ptr<const CancellationToken>;

[[nodiscard]] SharedCancellationToken new_cancellation_token();
/// A token cancelled whenever `parent` (or an ancestor) is.
[[nodiscard]] SharedCancellationToken new_child_cancellation_token(SharedCancellationToken parent);
const SharedCancellationToken& cancel_token(const SharedCancellationToken& token) noexcept;
/// Whether a token or an ancestor is cancelled; never for no token.
[[nodiscard]] bool is_cancelled(const CancellationToken* token) noexcept;

/// None when the build may go on (no token, or not cancelled); else the
/// failure {`Cancelled`, "<stage> cancelled"}.
[[nodiscard]] std::optional<PublicationBuildFailure> check_build_cancelled(const CancellationToken* token,
                                                                           PipelineStage stage);
/// {`PublicationAdmission`, "finished model identity differs from the
/// admitted build request"}.
[[nodiscard]] PublicationBuildFailure identity_mismatch_error();
/// {`Cancelled`, "publication cancelled"}.
[[nodiscard]] PublicationBuildFailure publication_cancelled_error();

}  // namespace velmar::sysml_resolution::pipeline
