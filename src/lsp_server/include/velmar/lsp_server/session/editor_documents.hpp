#pragma once

// The editor's side of a session's documents: applying a didChange's
// content changes to the client's text, and the actor mutations that open,
// change and close documents and read one back from disk.
//
// An open document keeps the client's text exactly (`EditorDocument::
// editor_text`); its `SourceDocument` is that text with LF line ends, which
// keeps every line number, so findings need no mapping back.
//
// Positions are those of the protocol: lines end at "\n", "\r\n" or a lone
// "\r"; characters count UTF-16 code units; a character past the line end
// means the line end, a line past the last means the end of the text, and
// a position inside a surrogate pair rounds down to its start. Only a range
// whose start lies after its end cannot be applied: it is skipped with a
// warning and the document is marked out of sync until a full replacement
// or a reopen.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/lsp_server/session/state.hpp"

namespace velmar::lsp_server::session {

struct EditorPosition {
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};

struct ContentChange {
  std::string text;
  std::optional<std::pair<EditorPosition, EditorPosition>> range;
  /// The change was sent with a range that does not read as two positions
  /// of non-negative integers, or without its text: it cannot be applied.
  bool malformed = false;
};

struct EditLogMessage {
  int type = 2;  ///< the protocol's message type (2 Warning)
  std::string text;
};

/// The line starts of a text (byte offsets), kept across one
/// notification's changes and from one notification to the next.
class LineStarts {
 public:
  explicit LineStarts(std::string_view text);
  /// The byte offset of a position (clamped as the protocol says).
  [[nodiscard]] std::size_t offset(std::string_view text, EditorPosition position) const;
  /// The same; `splits` is set when the position falls between the two
  /// UTF-16 units of one character (the offset is then the character's start).
  [[nodiscard]] std::size_t offset(std::string_view text, EditorPosition position, bool& splits) const;
  /// After `text[start, end)` was replaced by `inserted`: the lines before
  /// the change kept, those it touches read again, those after it moved.
  void update(std::string_view text, std::size_t start, std::size_t end, std::string_view inserted);
  /// The length of the text the starts are of.
  [[nodiscard]] std::size_t text_size() const noexcept { return text_size_; }
  [[nodiscard]] bool operator==(const LineStarts&) const = default;

 private:
  std::vector<std::size_t> starts_;
  std::size_t text_size_ = 0;
};

struct EditResult {
  std::string text;
  /// The line starts of `text`.
  std::shared_ptr<const LineStarts> lines;
  bool changed = false;
  /// A change was skipped: the text no longer matches the client's.
  bool out_of_sync = false;
  /// The last change was a full replacement.
  bool replaced = false;
  std::vector<EditLogMessage> messages;
};

/// Applies the changes in order to `stored`. A ranged change that does not
/// fit the text (malformed, its start after its end, a position inside a
/// surrogate pair) is skipped with a warning, and the result is out of
/// sync: no later ranged change is applied, since each is relative to a
/// text the server no longer has, until a full replacement. `in_sync`
/// false: `stored` is already out of sync with the client's text.
/// `stored_lines`, when given, are the line starts of `stored` (made from
/// it otherwise).
[[nodiscard]] EditResult apply_incremental_edits(std::string_view stored, std::string_view uri,
                                                 const std::vector<ContentChange>& changes, std::int32_t version,
                                                 bool in_sync = true, const LineStarts* stored_lines = nullptr);

// ---- mutations ----

struct DocumentChangeRefusal {
  enum class Kind : std::uint8_t { NotIndexed, NotOpen, StaleVersion };
  Kind kind = Kind::NotIndexed;
  std::int32_t current = 0;
  std::int32_t received = 0;
};
struct DocumentChangeApplied {
  bool changed = false;
  std::vector<EditLogMessage> messages;
  /// The document was in step with the client's text and is no longer.
  bool fell_out_of_step = false;
};
using DocumentChange = std::variant<DocumentChangeApplied, DocumentChangeRefusal>;

/// didChange: refused for an unknown, closed or stale document; otherwise
/// the version is stored and, when the text changed, the input changes.
std::pair<DocumentChange, MutationDecision> document_changed(SessionState& state, const Url& uri,
                                                             const std::vector<ContentChange>& changes,
                                                             std::int32_t version);
/// didOpen: the client's text and version; whenever the stored text
/// differs it is ingested and the input changes. True when it did.
std::pair<bool, MutationDecision> document_opened(SessionState& state, const Url& uri, std::string text,
                                                  std::optional<std::int32_t> version);
/// didClose: the interval ends. A library document outside the roots
/// leaves the session. The document's text on disk (none: the file does
/// not exist) replaces the editor's; a workspace document without a file
/// leaves the session. True when the sources changed.
struct CloseOutcome {
  bool sources_changed = false;
  /// The document left the session (its findings must be cleared).
  bool removed = false;
};
std::pair<CloseOutcome, MutationDecision> document_closed(SessionState& state, const Url& uri,
                                                          std::optional<std::string> disk_text);

/// One file changed on disk: its new text, or none when it was deleted.
struct FileChange {
  Url uri;
  std::optional<std::string> text;
};
struct WatchedFilesOutcome {
  bool sources_changed = false;
  /// A file under the library roots changed: the libraries are listed again.
  bool library_set_changed = false;
  /// Documents that left the session (their findings must be cleared).
  std::vector<std::string> removed;
};
/// Disk changes: an open document keeps the editor's text; a changed text
/// is taken in (a workspace member unless it lies under the library
/// roots); a deleted file leaves the session. Discarded when nothing
/// changed. A change under the library roots resets the readiness for a
/// re-index of the libraries.
std::pair<WatchedFilesOutcome, MutationDecision> watched_files_changed(SessionState& state,
                                                                       const std::vector<FileChange>& changes);

/// The document's key in the session: the normalised URI text. For a file
/// that no longer exists its existing folders are resolved (symlinks too),
/// so a deletion names the key the document had.
[[nodiscard]] std::string document_key(const Url& uri);

}  // namespace velmar::lsp_server::session
