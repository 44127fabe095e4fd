#pragma once

// The error of every workspace-engine operation: one of eight kinds with
// its detail texts, shown as the kind's snake_case code, ": " and the
// details ("cancelled" alone).

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "velmar/common/result.hpp"
#include "velmar/sysml_source/source_error.hpp"

namespace velmar::workspace_engine {

class WorkspaceError {
 public:
  enum class Kind : std::uint8_t {
    InvalidDocumentUri = 0,
    ParserFailure = 1,
    UnresolvedLibraryEnvironment = 2,
    Cancelled = 3,
    ResourceLimitExceeded = 4,
    DuplicateComparisonIdentity = 5,
    MissingComparisonIdentity = 6,
    InternalInvariantFailure = 7,
  };

  static WorkspaceError invalid_document_uri(std::string detail);
  static WorkspaceError parser_failure(std::optional<std::string> uri, std::string message);
  static WorkspaceError unresolved_library_environment(std::string detail);
  static WorkspaceError cancelled();
  static WorkspaceError resource_limit_exceeded(std::string limit, std::string message);
  static WorkspaceError duplicate_comparison_identity(std::string first, std::string second);
  static WorkspaceError missing_comparison_identity(std::string detail);
  static WorkspaceError internal_invariant_failure(std::string detail);

  Kind kind() const { return kind_; }
  // The detail, message or limit name; empty for `Cancelled`.
  const std::string& first() const { return first_; }
  // The message of a limit, the second text of a duplicate; else empty.
  const std::string& second() const { return second_; }
  // The document of a parser failure, when it is known (never shown).
  const std::optional<std::string>& uri() const { return uri_; }

  // "invalid_document_uri", ..., "internal_invariant_failure".
  std::string_view code() const;
  // The display text.
  std::string to_string() const;

  friend bool operator==(const WorkspaceError&, const WorkspaceError&) = default;

 private:
  WorkspaceError(Kind kind, std::string first, std::string second, std::optional<std::string> uri = std::nullopt)
      : kind_(kind), first_(std::move(first)), second_(std::move(second)), uri_(std::move(uri)) {}

  Kind kind_;
  std::string first_;
  std::string second_;
  std::optional<std::string> uri_;
};

// Writes the display text to `sink`.
void fmt_workspace_error(const WorkspaceError& error, std::string& sink);
std::ostream& operator<<(std::ostream& out, const WorkspaceError& error);

template <typename T>
using WorkspaceResult = common::Result<T, WorkspaceError>;

// The detail with which a load fails when a library document it reads twice
// has two different texts; the only failure a check load is retried on.
inline constexpr std::string_view kDependencyChangedDetail = "Dependency changed while the project was loading";

// A source error met while loading: an invalid or empty identity is an
// invalid document URI; a read or decode failure is a parser failure; a
// missing path or no model files an unresolved library environment; free
// text a parser failure when it speaks of parsing, syntax or a failed read
// (ASCII case ignored), else an unresolved library environment.
WorkspaceError classify_source_error(const sysml_source::SourceError& error);
// A source error met while resolving targets or collecting files: an
// invalid URI is an invalid document URI, every other kind an unresolved
// library environment; the detail is the source error's display text.
WorkspaceError source_error_to_load_error(const sysml_source::SourceError& error);

}  // namespace velmar::workspace_engine
