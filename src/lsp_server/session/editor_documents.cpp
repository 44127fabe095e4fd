/*
 * Applies editor open, change and close notices and watched-file events to the session's
 * documents, which are found by a normalised key. Each handler reads the stored entry before it
 * takes the writable map from `documents_for_change`, and its Commit or Discard tells whether the
 * state was touched. An open document has two forms: the client's exact text, on which edit
 * positions are resolved through its line starts, and the model's text with LF line ends. When the
 * sources change, `input_change` is called, and a parse of the old text is dropped. A range edit
 * that cannot be placed puts the document out of step until a whole text, a close or a new open
 * resets it.
 */
#include "velmar/lsp_server/session/editor_documents.hpp"

#include <algorithm>

#include "velmar/sysml_source/file_uri.hpp"

namespace velmar::lsp_server::session {
namespace {

using sysml_source::SourceKind;

// Emits the line starts that the line ends in text[from, to) make, up to
// `limit`. A "\r" right before "\n" ends no line of its own.
void scan_line_starts(std::string_view text, std::size_t from, std::size_t to, std::size_t limit,
                      std::vector<std::size_t>& out) {
  // Callers may pass an end past the text (`update` asks for one byte after the inserted ones); an
  // empty range emits nothing.
  to = std::min(to, text.size());
  if (from >= to) return;
  // Line feeds alone end lines where the scanned bytes hold no carriage
  // return (the usual text): found by the library's search, not byte by byte.
  const std::string_view scanned = text.substr(0, to);
  if (scanned.substr(from).find('\r') == std::string_view::npos) {
    // `scanned` begins at byte 0 of the text, so the positions found are offsets in the whole
    // text; `npos` is not below `to` and ends the loop.
    for (std::size_t p = scanned.find('\n', from); p < to; p = scanned.find('\n', p + 1)) {
      if (p + 1 <= limit) out.push_back(p + 1);
    }
    return;
  }
  for (std::size_t p = from; p < to; ++p) {
    const char c = text[p];
    if (c == '\n') {
      if (p + 1 <= limit) out.push_back(p + 1);
    } else if (c == '\r') {
      // Looks into the whole text, not just the scanned range: a "\r" scanned last, with its "\n"
      // just past `to`, must not count as a line end.
      if (p + 1 < text.size() && text[p + 1] == '\n') continue;
      if (p + 1 <= limit) out.push_back(p + 1);
    }
  }
}

// The length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
std::size_t sequence_length(unsigned char lead) {
  // A continuation byte (0x80 to 0xBF) met as a lead falls through to the last return and counts
  // as one byte, so a walk over malformed text still advances.
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

SourceKind kind_for(const SessionState& state, const Url& uri, SourceKind stored) {
  // Dependency roots are asked first, so a file under both sets of roots is StandardLibrary.
  // Outside both, the stored kind stays, even a library one.
  if (uri_under_roots(uri, state.dependency_roots)) return SourceKind::StandardLibrary;
  if (uri_under_roots(uri, state.library_roots)) return SourceKind::Library;
  return stored;
}

// The document of the client's text: LF line ends, the URI normalised, the
// kind and library place of the stored document kept.
SourceDocument document_of_text(const EditorDocument* stored, const Url& uri, std::string_view text,
                                SourceKind kind) {
  if (stored != nullptr) return stored->document.with_kind(kind).with_text(text);
  return sysml_source::new_source_document(uri, text, kind);
}

// The URI a document the session keys as `key` is built under: the key's
// own (its folders resolved), so that the model, the findings and every
// lookup name the document alike; the client's spelling is kept apart.
Url keyed_uri(const Url& uri, const std::string& key) {
  if (key == uri.as_str()) return uri;
  auto parsed = Url::try_parse(key);
  return parsed ? *parsed : uri;
}

}  // namespace

// The first start is 0 even for an empty text, so there is at least one line; "a\r\nb" gives 0 and
// 3.
LineStarts::LineStarts(std::string_view text) : text_size_(text.size()) {
  starts_.push_back(0);
  scan_line_starts(text, 0, text.size(), text.size(), starts_);
}

std::size_t LineStarts::offset(std::string_view text, EditorPosition position) const {
  bool splits = false;
  return offset(text, position, splits);
}

// Turns a line and a UTF-16 character into a byte offset. A line past the last gives the text's
// end, and a character past its line's end gives that line's end, before the terminator; neither
// sets `splits`.
std::size_t LineStarts::offset(std::string_view text, EditorPosition position, bool& splits) const {
  splits = false;
  if (position.line >= starts_.size()) return text.size();
  const std::size_t start = starts_[position.line];
  std::size_t end = text.size();
  if (position.line + 1 < starts_.size()) {
    const std::size_t next = starts_[position.line + 1];
    end = next - 1;
    // Takes both bytes of a "\r\n" off the line: in "ab\r\ncd" the next start is 4, `end` is first
    // 3, then 2. The check against `start` keeps the look back inside this line.
    if (text[end] == '\n' && end > start && text[end - 1] == '\r') --end;
  }
  std::size_t at = start;
  std::uint32_t units = 0;
  while (at < end) {
    // A sequence cut short by the line's end is clamped, so the walk never steps into the
    // terminator.
    const std::size_t length = std::min(sequence_length(static_cast<unsigned char>(text[at])), end - at);
    // A four-byte sequence is a surrogate pair in UTF-16. For one at the line's start, character 1
    // falls between its halves: the offset stays at its first byte and `splits` is set; character
    // 2 lands after it.
    const std::uint32_t width = length == 4 ? 2 : 1;
    if (units + width > position.character) {
      // At or inside this character: round down.
      splits = units < position.character;
      break;
    }
    units += width;
    at += length;
  }
  return at;
}

// `text` is the text after the change, while `start` and `end` are offsets in the text before it.
// In "a\nb\nc" (starts 0, 2, 4), replacing "b" with "x\ny" keeps 0 and scans bytes 1 to 5 of the
// new text, which gives 2, 4 and 6.
void LineStarts::update(std::string_view text, std::size_t start, std::size_t end, std::string_view inserted) {
  const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(inserted.size()) - static_cast<std::ptrdiff_t>(end - start);
  // Kept: the starts before the change (and the text's own, 0); read again:
  // those the changed bytes and the byte before them make; moved: those
  // past the byte after the change.
  auto kept_end = std::lower_bound(starts_.begin(), starts_.end(), start);
  // A change at byte 0 finds no start below it; the text's own start is kept by hand, since no
  // line end would emit it again.
  if (kept_end == starts_.begin() && kept_end != starts_.end()) ++kept_end;
  // A start at `end + 1` is made by the byte right after the change. It is read again, not moved,
  // because a "\r" now before that byte, or a "\n" no longer there, can change what ends the line.
  const auto moved_begin = std::upper_bound(kept_end, starts_.end(), end + 1);
  std::vector<std::size_t> updated;
  updated.reserve(starts_.size() + 8);
  updated.insert(updated.end(), starts_.begin(), kept_end);
  const std::size_t from = start > 0 ? start - 1 : 0;
  // The limit is the start that the byte after the change can make, and never more than the text's
  // length. Starts beyond it come from the moved ones.
  const std::size_t limit = std::min(start + inserted.size() + 1, text.size());
  scan_line_starts(text, from, start + inserted.size() + 1, limit, updated);
  const std::size_t read_again = updated.size();
  updated.resize(read_again + static_cast<std::size_t>(starts_.end() - moved_begin));
  std::transform(moved_begin, starts_.end(), updated.begin() + static_cast<std::ptrdiff_t>(read_again),
                 [delta](std::size_t at) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + delta); });
  // A start emitted twice at the seam (it cannot be, but stay strictly increasing).
  updated.erase(std::unique(updated.begin(), updated.end()), updated.end());
  starts_ = std::move(updated);
  text_size_ = text.size();
}

EditResult apply_incremental_edits(std::string_view stored, std::string_view uri,
                                   const std::vector<ContentChange>& changes, std::int32_t version, bool in_sync,
                                   const LineStarts* stored_lines) {
  EditResult result;
  result.out_of_sync = !in_sync;
  // The text is copied at its first change, the change written as it is
  // copied (`copied` false: the text is still `stored`).
  bool copied = false;
  const auto current = [&]() -> std::string_view { return copied ? std::string_view(result.text) : stored; };
  // Starts kept for a text of another length are not used; the stored text is then scanned afresh.
  LineStarts lines = stored_lines != nullptr && stored_lines->text_size() == stored.size() ? *stored_lines
                                                                                            : LineStarts(stored);
  const std::string tail = " (version " + std::to_string(version) + ").";
  for (const ContentChange& change : changes) {
    // A change without a range is the whole text. It needs nothing from the text before it, so it
    // also brings an out-of-step document back in step, and range edits later in the same list
    // apply again.
    if (!change.range && !change.malformed) {
      result.text = change.text;
      copied = true;
      lines = LineStarts(result.text);
      result.out_of_sync = false;
      result.replaced = true;
      continue;
    }
    if (change.malformed) {
      result.messages.push_back({2, "didChange: ignored malformed incremental edit for " + std::string(uri) + tail});
      result.out_of_sync = true;
      continue;
    }
    if (result.out_of_sync) {
      // Relative to a text the server does not have.
      result.messages.push_back(
          {2, "didChange: ignored incremental edit for " + std::string(uri) + " while it is out of step" + tail});
      continue;
    }
    const auto& [from, to] = *change.range;
    bool start_splits = false;
    bool end_splits = false;
    // Both positions are resolved in the text as the earlier changes of this list left it, not in
    // the stored one.
    const std::size_t start = lines.offset(current(), from, start_splits);
    const std::size_t end = lines.offset(current(), to, end_splits);
    // An edit that ends before it starts, or cuts a surrogate pair, is not rounded and applied:
    // the server's text would silently drift from the client's.
    if (start > end || start_splits || end_splits) {
      result.messages.push_back(
          {2, "didChange: ignored invalid incremental edit for " + std::string(uri) + " at " + std::to_string(from.line) +
                  ":" + std::to_string(from.character) + ".." + std::to_string(to.line) + ":" +
                  std::to_string(to.character) + tail});
      result.out_of_sync = true;
      continue;
    }
    if (copied) {
      result.text.replace(start, end - start, change.text);
    } else {
      result.text.reserve(stored.size() - (end - start) + change.text.size());
      result.text.append(stored.substr(0, start)).append(change.text).append(stored.substr(end));
      copied = true;
    }
    // Runs after the text is replaced, since the starts are read from the new bytes; the next
    // change in the list resolves its positions on them.
    lines.update(result.text, start, end, change.text);
    // So `replaced` is true only when the last change applied was a whole text.
    result.replaced = false;
  }
  if (!copied) result.text = std::string(stored);
  // Compared by content: changes that undo one another leave the document unchanged even though
  // the text was copied.
  result.changed = result.text != stored;
  result.lines = std::make_shared<const LineStarts>(std::move(lines));
  return result;
}

std::string document_key(const Url& uri) {
  Url normalised = sysml_source::normalize_file_uri(uri);
  // A deleted file cannot be canonicalised whole: its existing folders are,
  // so that under a symlinked folder it keeps the key it had while it existed.
  if (auto path = normalised.to_file_path()) {
    std::error_code missing;
    // The error-code overloads do not throw. A file whose existence cannot be checked reads as
    // missing and takes the path below; if that fails too, the plain normalised URI is the key.
    if (!std::filesystem::exists(*path, missing)) {
      std::error_code error;
      const std::filesystem::path weak = std::filesystem::weakly_canonical(*path, error);
      if (!error && !weak.empty() && weak != *path) {
        if (auto rebuilt = Url::from_file_path(weak)) return sysml_source::lower_drive_letter(*rebuilt).as_str();
      }
    }
  }
  return normalised.as_str();
}

std::pair<DocumentChange, MutationDecision> document_changed(SessionState& state, const Url& uri,
                                                             const std::vector<ContentChange>& changes,
                                                             std::int32_t version) {
  using Kind = DocumentChangeRefusal::Kind;
  const std::string key = document_key(uri);
  const auto found = state.editor_documents->find(key);
  if (found == state.editor_documents->end()) {
    return {DocumentChangeRefusal{Kind::NotIndexed, 0, version}, MutationDecision::Discard};
  }
  const EditorDocument& current = found->second;
  if (!current.interval) return {DocumentChangeRefusal{Kind::NotOpen, 0, version}, MutationDecision::Discard};
  // Versions must rise strictly: after 5, both 5 and 4 are refused. A document opened without a
  // version takes any first one.
  if (current.interval->version && *current.interval->version >= version) {
    return {DocumentChangeRefusal{Kind::StaleVersion, *current.interval->version, version},
            MutationDecision::Discard};
  }
  // Edits need the client's own bytes, "\r" included; the model's text stands in only when no
  // client text is held.
  const std::string_view stored = current.editor_text ? std::string_view(*current.editor_text) : current.document.text();
  // The line starts kept are those of the client's text alone.
  const LineStarts* stored_lines = current.editor_text ? current.editor_lines.get() : nullptr;
  // Computed before the writable map is taken: `stored` and `stored_lines` look into the entry as
  // it is now, while the result owns its text.
  EditResult edit = apply_incremental_edits(stored, current.client_uri.empty() ? key : current.client_uri, changes,
                                            version, !current.out_of_sync, stored_lines);

  EditorDocument& entry = state.documents_for_change().at(key);
  // The version moves on even when every edit was ignored, so the same notice sent again is stale.
  entry.interval->version = version;
  const bool was_in_sync = !entry.out_of_sync;
  entry.out_of_sync = edit.out_of_sync;
  DocumentChangeApplied applied{edit.changed, std::move(edit.messages)};
  // Set only on the step from in sync to out of step, not for each later edit ignored.
  applied.fell_out_of_step = was_in_sync && edit.out_of_sync;
  if (edit.changed) {
    // (The model's text is the client's when it holds no CR: one string.)
    auto text = std::make_shared<const std::string>(std::move(edit.text));
    entry.document = entry.document.with_text(text);
    entry.editor_text = std::move(text);
    entry.editor_lines = std::move(edit.lines);
    entry.parsed.reset();
    input_change(state);
  }
  return {std::move(applied), MutationDecision::Commit};
}

std::pair<bool, MutationDecision> document_opened(SessionState& state, const Url& uri, std::string text,
                                                  std::optional<std::int32_t> version) {
  const std::string key = document_key(uri);
  const auto found = state.editor_documents->find(key);
  const EditorDocument* stored = found == state.editor_documents->end() ? nullptr : &found->second;
  EditorDocument entry;
  if (stored != nullptr) entry = *stored;
  // Two comparisons: the client's exact bytes, and the model's text after line ends are
  // normalised. Opening "a\r\n" over a stored "a\n" is the same content but not the same text, so
  // the parse is kept.
  const bool same_text = stored != nullptr && stored->editor_text && *stored->editor_text == text;
  const bool same_content =
      stored != nullptr && sysml_source::normalize_line_endings(std::string_view(text)) == stored->document.text();
  const SourceKind stored_kind = stored != nullptr ? stored->document.kind : SourceKind::Workspace;
  const SourceKind kind = kind_for(state, uri, stored_kind);
  if (!same_content || stored == nullptr || kind != stored_kind) {
    entry.document = document_of_text(stored, keyed_uri(uri, key), text, kind);
    entry.parsed.reset();
  } else if (!same_text) {
    entry.document = entry.document.with_text(text);  // another line ending, same model text
  }
  // A new workspace document becomes a member; one already stored keeps the flag it had, so
  // opening it does not make it a member.
  if (!sysml_source::is_library_kind(kind)) entry.workspace_member = entry.workspace_member || stored == nullptr;
  entry.editor_or_scan_source = true;
  entry.editor_text = std::make_shared<const std::string>(std::move(text));
  // The old starts belong to the old text, and the length check in `apply_incremental_edits`
  // cannot tell two texts of equal length apart. The first change scans again.
  entry.editor_lines.reset();
  entry.client_uri = uri.as_str();
  entry.out_of_sync = false;
  entry.interval = new_editor_interval(version);
  // Opening a library document that was not open counts as a change even with equal text. This is
  // worked out before the entry is replaced below, because `stored` points into the map.
  const bool sources_changed = stored == nullptr || !same_content || kind != stored_kind ||
                               (sysml_source::is_library_kind(kind) && !stored->open());
  state.documents_for_change().insert_or_assign(key, std::move(entry));
  if (sources_changed) {
    ++state.source_change_count;
    input_change(state);
  }
  return {sources_changed, MutationDecision::Commit};
}

std::pair<CloseOutcome, MutationDecision> document_closed(SessionState& state, const Url& uri,
                                                          std::optional<std::string> disk_text) {
  const std::string key = document_key(uri);
  const auto found = state.editor_documents->find(key);
  // Closing an unknown document, or one already closed, changes nothing.
  if (found == state.editor_documents->end() || !found->second.open()) return {{}, MutationDecision::Discard};
  EditorDocumentMap& documents = state.documents_for_change();
  EditorDocument& entry = documents.at(key);
  entry.interval.reset();
  entry.editor_text.reset();
  entry.editor_lines.reset();
  entry.client_uri.clear();
  entry.out_of_sync = false;
  const bool library = sysml_source::is_library_kind(entry.document.kind);
  const bool under_roots = uri_under_roots(entry.document.uri, state.library_roots) ||
                           uri_under_roots(entry.document.uri, state.dependency_roots);
  CloseOutcome outcome;
  if ((library && !under_roots) || !disk_text) {
    // Only the editor held it: a library document outside the roots, or a
    // document without a file.
    documents.erase(key);
    outcome = {true, true};
  } else if (sysml_source::normalize_line_endings(std::string_view(*disk_text)) != entry.document.text()) {
    entry.document = entry.document.with_text(*disk_text);
    entry.parsed.reset();
    outcome = {true, false};
  }
  if (outcome.sources_changed) {
    ++state.source_change_count;
    input_change(state);
  }
  return {outcome, MutationDecision::Commit};
}

std::pair<WatchedFilesOutcome, MutationDecision> watched_files_changed(SessionState& state,
                                                                       const std::vector<FileChange>& changes) {
  WatchedFilesOutcome outcome;
  EditorDocumentMap* documents = nullptr;
  // The writable map is taken at the first real change, so a batch that changes nothing never asks
  // for it.
  const auto writable = [&]() -> EditorDocumentMap& {
    if (documents == nullptr) documents = &state.documents_for_change();
    return *documents;
  };
  for (const FileChange& change : changes) {
    const std::string key = document_key(change.uri);
    // Once taken, the writable map is also the one read, so a second event for a file in the batch
    // sees what the first did.
    const EditorDocumentMap& current = documents != nullptr ? *documents : *state.editor_documents;
    const auto found = current.find(key);
    if (found != current.end() && found->second.open()) continue;  // the editor's text wins
    const bool under_library = uri_under_roots(change.uri, state.library_roots) ||
                               uri_under_roots(change.uri, state.dependency_roots);
    // Set before the texts are compared: an event under the library roots counts even when its
    // text is the one stored or the file was never known.
    if (under_library) outcome.library_set_changed = true;
    if (change.text) {
      if (found != current.end() && found->second.document.text() ==
                                        sysml_source::normalize_line_endings(std::string_view(*change.text))) {
        continue;
      }
      const SourceKind stored = found != current.end() ? found->second.document.kind : SourceKind::Workspace;
      const SourceKind kind = kind_for(state, change.uri, stored);
      EditorDocument entry = found != current.end() ? found->second : EditorDocument{};
      entry.document =
          document_of_text(found != current.end() ? &found->second : nullptr, keyed_uri(change.uri, key), *change.text, kind);
      entry.parsed.reset();
      entry.editor_or_scan_source = true;
      entry.workspace_member = !sysml_source::is_library_kind(kind);
      // The count rises once for the whole batch, at the end: at 7, every document changed here is
      // marked 8.
      entry.disk_change = state.source_change_count + 1;  // the count this batch ends with
      writable().insert_or_assign(key, std::move(entry));
      // A deletion of a document not stored falls through both branches and is not reported as
      // removed.
      outcome.sources_changed = true;
    } else if (found != current.end()) {
      writable().erase(key);
      outcome.removed.push_back(key);
      outcome.sources_changed = true;
    }
  }
  if (!outcome.sources_changed && !outcome.library_set_changed) return {outcome, MutationDecision::Discard};
  // A changed library set takes back readiness only once sources had been admitted; before that
  // there is none to reset.
  if (outcome.library_set_changed && state.diagnostic_readiness.sources_admitted()) {
    state.diagnostic_readiness.reset(false);
  }
  ++state.source_change_count;
  input_change(state);
  return {outcome, MutationDecision::Commit};
}

}  // namespace velmar::lsp_server::session
