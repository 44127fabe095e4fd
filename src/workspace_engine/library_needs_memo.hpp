#pragma once

// What finding the library documents a build needs read of the workspace,
// kept between builds of one engine: the reference summary of each text
// (by its dialect and content digest), and the last selections with the
// index and the summaries they were made from. A keystroke changes one
// document: the others' summaries are taken from here instead of being
// walked again, and when the edited document's summary is the same as
// before (most keystrokes change no name it writes) the selection is too.
// A text that differs from the last one summarised under its URI only
// between tokens (blanks and notes typed) or inside one comment's body
// writes the same names: it takes that summary without a walk of its tree.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmar/library_catalog/library_selection.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::workspace_engine {

using SharedReferenceSummary = std::shared_ptr<const library_catalog::DocumentReferenceSummary>;
// The shares of a document's root elements in its summary, in their order
// (`library_catalog::summarize_root_references`), and where the references
// of each were read in the text they are the shares of (none for a share
// whose places are not known): a change inside one member of a package
// then puts that member's texts in place of those it wrote before
// (`library_catalog::splice_member_references`) instead of walking the
// element around it again.
struct SharedRootSummaries {
  std::shared_ptr<const std::vector<library_catalog::DocumentReferenceSummary>> shares;
  std::shared_ptr<const std::vector<std::optional<library_catalog::ReferencePlaces>>> places;

  explicit operator bool() const { return shares != nullptr; }
};

class LibraryNeedsMemo {
 public:
  using Key = sysml_resolution::syntax::SyntaxKey;

  /// The summary of the text `key` names, when a recent call summarised it.
  [[nodiscard]] SharedReferenceSummary summary(const Key& key) const;

  /// Ends one selection: the summaries it read (`keys[i]` for `summaries[i]`)
  /// are kept, with those of the few calls before it; older ones go.
  void keep_summaries(std::span<const Key> keys, std::span<const SharedReferenceSummary> summaries);

  /// The selection made from `index` and summaries equal to `summaries`,
  /// in that order, when one of the last ones was; or made from summaries
  /// that differ from them only in texts that name no package
  /// (`library_catalog::selection_unchanged_by`: a letter typed into a
  /// reference that names no package, or a body skipped by a parse finding
  /// that names none), which select the same documents. `alike`, when
  /// given, says whether it was the latter.
  [[nodiscard]] std::optional<std::vector<sysml_source::SourceDocument>> selection(
      const std::shared_ptr<const library_catalog::PackageIndex>& index,
      std::span<const SharedReferenceSummary> summaries, bool* alike = nullptr) const;
  void keep_selection(const std::shared_ptr<const library_catalog::PackageIndex>& index,
                      std::vector<SharedReferenceSummary> summaries, std::vector<sysml_source::SourceDocument> selected);

  /// The summary of `parse`, the parse of a text of `uri`, made from one
  /// of the last texts summarised or read under `uri` (the latest first)
  /// when that is still parsed and held here, and the shares of `parse`'s
  /// root elements in it (in `roots`). A
  /// text that differs from it only between tokens or inside one comment's
  /// body writes the same names: only the unit-literal scan of the text is
  /// made again. A text changed inside one root element walks that element
  /// alone and takes the others' shares (a document being typed in keeps
  /// them from its second change on; its first walks every element once,
  /// one at a time; a kept text without them takes them from the other
  /// kept text when the two differ inside one element, and keeps them);
  /// when the element's share is the one before (a letter typed into a
  /// declared name writes no other name), the summary is the one before;
  /// when a member of a package changed what it writes (a letter typed
  /// into a reference), its texts are put in place of those it wrote
  /// before where the element's share says where those were read.
  /// None otherwise (`roots` left empty): the caller walks the tree.
  [[nodiscard]] SharedReferenceSummary edited_summary(std::string_view uri, const sysml_parser::ParseOutput& parse,
                                                      SharedRootSummaries& roots);
  /// Notes `parse` (the parse of `key`'s text) as the last one summarised
  /// under `uri`, with the shares of its root elements when they were made.
  void note_parse(std::string_view uri, const Key& key, const std::shared_ptr<const sysml_parser::ParseOutput>& parse,
                  SharedRootSummaries roots = {});

  /// Notes that the summary of `key`'s text, a text of `uri`, was read
  /// (a text typed back: a letter typed and taken away): if it is one of
  /// the texts last summarised under `uri`, the next edit is made from it
  /// first.
  void note_read(std::string_view uri, const Key& key);

  [[nodiscard]] std::size_t summaries_held() const;

  /// The summary of `parse` made of its root elements' shares, each walked
  /// on its own (`library_catalog::summarize_root_references`), which are
  /// put in `roots` so that the next change walks the changed one alone;
  /// `units` is whether the text holds a unit literal.
  [[nodiscard]] static SharedReferenceSummary summary_by_roots(const sysml_parser::ParseOutput& parse, bool units,
                                                               SharedRootSummaries& roots);

 private:
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };
  struct Held {
    SharedReferenceSummary summary;
    std::uint64_t last_call = 0;
  };
  struct Selection {
    std::weak_ptr<const library_catalog::PackageIndex> index;
    std::vector<SharedReferenceSummary> summaries;
    std::vector<sysml_source::SourceDocument> selected;
  };

  // A summary unread by this many calls goes (several sessions, and a
  // project's layer builds, may select in turn).
  static constexpr std::uint64_t kKeptCalls = 4;
  // Selections kept, the latest last.
  static constexpr std::size_t kKeptSelections = 4;

  // The element shares derived for a kept text that had none (`edited_summary`),
  // kept with it so that the next change is made from them at once.
  void keep_roots(std::string_view uri, const Key& key, const std::shared_ptr<const sysml_parser::ParseOutput>& parse,
                  const SharedRootSummaries& roots);

  mutable std::mutex mutex_;
  std::unordered_map<Key, Held, KeyHash> summaries_;
  std::uint64_t calls_ = 0;
  std::vector<Selection> selections_;
  // Per URI, the last texts summarised or read and their parses (not kept
  // alive here), the latest first: two, so that a letter typed into one
  // element and taken away, then typed into another, is made from the
  // text the two share.
  struct LastParse {
    Key key;
    std::weak_ptr<const sysml_parser::ParseOutput> parse;
    SharedRootSummaries roots;
  };
  static constexpr std::size_t kKeptParses = 2;
  // Looked up by the URI's text, not a string made of it: a keystroke
  // reads the summary of every document of the workspace.
  struct UriHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view uri) const noexcept { return std::hash<std::string_view>{}(uri); }
  };
  std::unordered_map<std::string, std::vector<LastParse>, UriHash, std::equal_to<>> last_parse_by_uri_;
};

}  // namespace velmar::workspace_engine
