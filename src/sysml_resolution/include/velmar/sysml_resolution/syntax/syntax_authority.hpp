#pragma once

// The syntax authority: the memo of parses by (dialect, content digest),
// shared by every build of a publication builder, the library listing and
// the editor features. A text that did not change is parsed once, even when
// several threads ask for it at the same moment: the first parses (outside
// the lock), the others wait for its record.
//
// The memo would grow for as long as its holder lives; instead, each build
// calls `finish_parse_pass` after its parse pass, which keeps only the keys
// asked for since the previous pass ended or during the pass before it (so
// the texts of this build and of the one before stay memoised). Builds that
// overlap open their passes with `begin_parse_pass`: only the last of them to
// finish prunes, so one build never drops the texts another is about to ask
// for.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "velmar/common/siphash.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::sysml_source {
struct SourceDocument;
}  // namespace velmar::sysml_source

namespace velmar::sysml_resolution::syntax {

/// What a parse is memoised under: the dialect byte and the content digest.
struct SyntaxKey {
  std::uint8_t dialect = 0;
  Digest digest{};
  friend constexpr bool operator==(const SyntaxKey&, const SyntaxKey&) = default;
};

/// Parses one text (the authority's miss path): `parse_source_guarded`
/// unless a test substitutes its own. The text is the caller's own, shared:
/// the record keeps it without a copy.
using ParseFunction =
    std::function<SharedParsedSource(SharedSourceText text, const Digest& digest, std::uint8_t dialect)>;

class SyntaxAuthority {
 public:
  SyntaxAuthority();
  explicit SyntaxAuthority(ParseFunction parse);
  SyntaxAuthority(const SyntaxAuthority&) = delete;
  SyntaxAuthority& operator=(const SyntaxAuthority&) = delete;

  /// The memoised parse of `text` under (dialect, digest), parsing it when
  /// no record exists and no other thread is parsing it. An exception of the
  /// parse (only `std::bad_alloc` leaves the guarded parser) passes on; the
  /// key is then no longer in flight and any waiter parses it itself.
  [[nodiscard]] SharedParsedSource parse(std::uint8_t dialect, const Digest& digest, std::string_view text);
  /// `parse` of a shared text: a record made now holds `text` itself (no
  /// copy). Null reads as the empty text.
  [[nodiscard]] SharedParsedSource parse(std::uint8_t dialect, const Digest& digest, SharedSourceText text);
  /// `parse` under the content digest of `text`.
  [[nodiscard]] SharedParsedSource parse_text(std::string_view text, std::uint8_t dialect);
  /// `parse` with the document's language byte, stored digest (trusted, not
  /// recomputed) and shared text. A text not memoised is parsed from the
  /// last parse asked for under the same URI when it differs from that one
  /// by a change inside one root element (`reparse_changed_root`): only that
  /// element is parsed again. Checked builds parse the whole text as well
  /// and fail with `InternalError` when the two differ.
  [[nodiscard]] SharedParsedSource parse_source_record(const sysml_source::SourceDocument& document);

  /// Marks keys as asked for without parsing (the documents a build takes
  /// from its library stratum), so that pruning keeps their records.
  void note_requested(std::span<const SyntaxKey> keys);
  /// `note_requested` of the keys of a layer's documents (a build's library
  /// stratum), which the authority then holds: while the same layer is
  /// noted again (`note_layer_again`), its records count as asked for in
  /// each window it is noted in, without a look-up per key. A few layers
  /// are held at once (the sessions sharing the authority, and a session's
  /// project and member layers); noting one more lets the one noted least
  /// recently go (its records keep the window it was last noted in).
  void note_layer(const std::shared_ptr<const void>& layer, std::span<const SyntaxKey> keys);
  /// When `layer` is held and its records are all still there, notes its
  /// keys as asked for again (`note_requested`'s effect) and answers true;
  /// false otherwise (the caller then notes it whole).
  [[nodiscard]] bool note_layer_again(const std::shared_ptr<const void>& layer);
  /// Opens a parse pass; its `finish_parse_pass` prunes only when no other
  /// opened pass is still running.
  void begin_parse_pass();
  /// Ends a parse pass: drops every record whose key was asked for neither
  /// since the previous pass ended nor during the pass before. Keys in
  /// flight are never dropped. Answers the number of records dropped.
  std::size_t finish_parse_pass();

  [[nodiscard]] std::size_t memo_len() const;
  [[nodiscard]] bool is_memoised(const SyntaxKey& key) const;
  [[nodiscard]] std::size_t in_flight_len() const;
  /// "SyntaxAuthority { memo_len: N }".
  [[nodiscard]] std::string debug_string() const;

 private:
  friend class InFlightParse;
  /// The record under the key, parsing `text()` (called only on a miss).
  template <class TextSource>
  SharedParsedSource parse_keyed(std::uint8_t dialect, const Digest& digest, const TextSource& text,
                                 std::string_view uri = {});
  /// The parse of `text` from the last parse of `uri`, when one serves.
  SharedParsedSource reparse_from_latest(std::string_view uri, std::uint8_t dialect, const Digest& digest,
                                         const SharedSourceText& text);
  struct KeyHash {
    common::SipKey key;
    std::size_t operator()(const SyntaxKey& value) const noexcept;
  };
  using KeySet = std::unordered_set<SyntaxKey, KeyHash>;

  ParseFunction parse_;
  mutable std::mutex mutex_;
  std::condition_variable parse_done_;
  /// A record and the pruning window its key was last asked for in while
  /// it was held (a key asked for while it had no record is in the sets
  /// below instead): asking for a held record stamps it, no set grows.
  struct Memoised {
    SharedParsedSource record;
    std::uint64_t asked = 0;
    /// The held layers this is a record of (bit `i`: `layers_[i]`): asked
    /// for in their windows too.
    std::uint8_t layers = 0;
  };
  /// A layer `note_layer` holds: its keys (each once), the window it was
  /// last noted in, how many of its records are held (marked with its bit),
  /// its keys that had no record when it was last noted, and when it was
  /// last noted (the one noted least recently goes first).
  struct HeldLayer {
    std::weak_ptr<const void> layer;
    std::vector<SyntaxKey> keys;
    std::uint64_t window = 0;
    std::size_t held = 0;
    std::vector<SyntaxKey> missing;
    std::uint64_t noted = 0;
  };
  static constexpr std::size_t kHeldLayers = 4;
  /// The window a record counts as last asked for in.
  [[nodiscard]] std::uint64_t asked_window(const Memoised& record) const noexcept {
    std::uint64_t asked = record.asked;
    for (std::size_t i = 0; i < kHeldLayers; ++i) {
      if ((record.layers >> i & 1U) != 0 && layers_[i].window > asked) asked = layers_[i].window;
    }
    return asked;
  }
  /// Under the lock: lets held layer `slot` go, its records stamped with
  /// the window it was last noted in.
  void release_layer_locked(std::size_t slot);
  /// Under the lock: a record erased.
  void forget_layered_locked(const Memoised& record) noexcept {
    for (std::size_t i = 0; i < kHeldLayers; ++i) {
      if ((record.layers >> i & 1U) != 0 && layers_[i].held > 0) --layers_[i].held;
    }
  }
  std::unordered_map<SyntaxKey, Memoised, KeyHash> memo_;
  /// The keys of every record no held layer holds (and some that are gone
  /// or held since): what a pruning pass asks while every held layer was
  /// noted in its window or the one before.
  std::vector<SyntaxKey> loose_;
  KeySet in_flight_;
  KeySet requested_;           ///< since the last `finish_parse_pass`, while without a record
  KeySet previous_requested_;  ///< during the pass before, while without a record
  /// The pruning window: advanced by each pruning `finish_parse_pass`
  /// (from 2, so that a record never stamped is older than the last two).
  std::uint64_t window_ = 2;
  std::size_t open_passes_ = 0;
  std::array<HeldLayer, kHeldLayers> layers_{};
  std::uint64_t layer_clock_ = 0;
  /// Whether a miss may start from the last parse of its URI (not with a
  /// substituted parse function, whose failures tests rely on).
  bool reparses_ = false;
  struct UriHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view uri) const noexcept { return std::hash<std::string_view>{}(uri); }
  };
  /// The last parse asked for under each URI, while something holds it
  /// (looked up by the URI's text: a keystroke asks for every document's
  /// parse, and most are the one noted already).
  std::unordered_map<std::string, std::weak_ptr<const ParsedSource>, UriHash, std::equal_to<>> latest_by_uri_;
  /// Reparses made and parses of whole texts made (for tests and figures).
  std::size_t reparsed_ = 0;
  std::size_t parsed_whole_ = 0;

 public:
  /// How many misses were served by a reparse of one root element, and how
  /// many by a parse of the whole text.
  [[nodiscard]] std::size_t reparse_count() const;
  [[nodiscard]] std::size_t whole_parse_count() const;
};

using SharedSyntaxAuthority = std::shared_ptr<SyntaxAuthority>;

/// A new shared authority with empty tables.
[[nodiscard]] SharedSyntaxAuthority new_shared_syntax_authority();

/// The parse output of a library document through the authority, shared
/// with the authority's record (the library listing's document parser).
[[nodiscard]] std::function<std::shared_ptr<const sysml_parser::ParseOutput>(const sysml_source::SourceDocument&)>
authority_document_parser(SharedSyntaxAuthority authority);

}  // namespace velmar::sysml_resolution::syntax
