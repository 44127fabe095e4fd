/*
 * Builds the engine's error values, renders them as text and translates source-layer errors into
 * them. Each factory fixes a kind and fills up to two text slots, whose meaning depends on that
 * kind; the formatter reads the same slots back, so the two have to agree. Two translations exist
 * side by side and map the same source error differently, so the choice between them decides the
 * code a user sees.
 */
#include "velmar/workspace_engine/workspace_error.hpp"

#include <algorithm>
#include <array>

namespace velmar::workspace_engine {
namespace {

// Whether the text, lower-cased in ASCII, contains `word`.
bool contains_ascii_lowered(std::string_view text, std::string_view word) {
  // Works on a copy and changes only A to Z, so the result does not depend on the locale and UTF-8
  // bytes pass through untouched. `word` is not lowered and must be given in lower case.
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lowered.find(word) != std::string::npos;
}

}  // namespace

WorkspaceError WorkspaceError::invalid_document_uri(std::string detail) {
  return WorkspaceError(Kind::InvalidDocumentUri, std::move(detail), {});
}
// The URI is kept apart from the text slots, and `fmt_workspace_error` does not print it.
WorkspaceError WorkspaceError::parser_failure(std::optional<std::string> uri, std::string message) {
  return WorkspaceError(Kind::ParserFailure, std::move(message), {}, std::move(uri));
}
WorkspaceError WorkspaceError::unresolved_library_environment(std::string detail) {
  return WorkspaceError(Kind::UnresolvedLibraryEnvironment, std::move(detail), {});
}
WorkspaceError WorkspaceError::cancelled() { return WorkspaceError(Kind::Cancelled, {}, {}); }
// Uses both slots, limit first, and prints as `resource_limit_exceeded: <limit>: <message>`.
WorkspaceError WorkspaceError::resource_limit_exceeded(std::string limit, std::string message) {
  return WorkspaceError(Kind::ResourceLimitExceeded, std::move(limit), std::move(message));
}
WorkspaceError WorkspaceError::duplicate_comparison_identity(std::string first, std::string second) {
  return WorkspaceError(Kind::DuplicateComparisonIdentity, std::move(first), std::move(second));
}
WorkspaceError WorkspaceError::missing_comparison_identity(std::string detail) {
  return WorkspaceError(Kind::MissingComparisonIdentity, std::move(detail), {});
}
WorkspaceError WorkspaceError::internal_invariant_failure(std::string detail) {
  return WorkspaceError(Kind::InternalInvariantFailure, std::move(detail), {});
}

std::string_view WorkspaceError::code() const {
  // Indexed by the numeric value of `Kind`, so the order here must follow the enum; a new kind
  // needs its entry at the matching place.
  static constexpr std::array<std::string_view, 8> codes = {
      "invalid_document_uri",           "parser_failure",
      "unresolved_library_environment", "cancelled",
      "resource_limit_exceeded",        "duplicate_comparison_identity",
      "missing_comparison_identity",    "internal_invariant_failure"};
  return codes[static_cast<std::size_t>(kind_)];
}

void fmt_workspace_error(const WorkspaceError& error, std::string& sink) {
  sink += error.code();
  // A cancellation has no detail, so its text is the bare code without a trailing colon.
  if (error.kind() == WorkspaceError::Kind::Cancelled) return;
  sink += ": ";
  sink += error.first();
  if (error.kind() == WorkspaceError::Kind::ResourceLimitExceeded ||
      error.kind() == WorkspaceError::Kind::DuplicateComparisonIdentity) {
    sink += ": ";
    sink += error.second();
  }
}

std::string WorkspaceError::to_string() const {
  std::string text;
  fmt_workspace_error(*this, text);
  return text;
}

std::ostream& operator<<(std::ostream& out, const WorkspaceError& error) { return out << error.to_string(); }

// Maps by kind where the kind is specific. A `Message` error carries only free text, so its
// wording decides: "Failed to read a.sysml" lowers to a text containing "failed to read" and
// becomes a parser failure, while a text with none of the words counts as an unresolved library
// environment.
WorkspaceError classify_source_error(const sysml_source::SourceError& error) {
  using SourceKind = sysml_source::SourceError::Kind;
  switch (error.kind()) {
    case SourceKind::InvalidUri:
    case SourceKind::EmptyIdentity:
      return WorkspaceError::invalid_document_uri(error.to_string());
    case SourceKind::ReadFailed:
    case SourceKind::DecodeFailed:
    case SourceKind::TooLarge:
      return WorkspaceError::parser_failure(std::nullopt, error.to_string());
    case SourceKind::PathNotFound:
    case SourceKind::NoModelFiles:
      return WorkspaceError::unresolved_library_environment(error.to_string());
    case SourceKind::Message:
      break;
  }
  const std::string& text = error.text();
  for (std::string_view word : {"parse", "syntax", "parser", "failed to read"}) {
    if (contains_ascii_lowered(text, word)) return WorkspaceError::parser_failure(std::nullopt, text);
  }
  return WorkspaceError::unresolved_library_environment(text);
}

// The coarser translation: everything except an invalid URI becomes an unresolved library
// environment. A `TooLarge` error, for example, is a parser failure in `classify_source_error` but
// not here.
WorkspaceError source_error_to_load_error(const sysml_source::SourceError& error) {
  if (error.kind() == sysml_source::SourceError::Kind::InvalidUri) {
    return WorkspaceError::invalid_document_uri(error.to_string());
  }
  return WorkspaceError::unresolved_library_environment(error.to_string());
}

}  // namespace velmar::workspace_engine
