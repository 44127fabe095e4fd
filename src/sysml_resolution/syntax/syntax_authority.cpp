#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "core/held_layers.hpp"
#include "velmar/common/background_release.hpp"
#include "velmar/sysml_parser/reparse.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "velmar/sysml_source/source_document.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::sysml_resolution::syntax {
namespace {

// A parse moved over a layout change, or made again for one root element,
// copies every other root element of the text before (those after the
// change moved): in a text this large the copies are spread over the
// data-parallel pool, one element a task, so that a thread held up holds
// up one element's copy.
constexpr std::size_t kParallelRootCopyBytes = 64 * 1024;

// Isolated: while it waits for the copies, the calling thread (which holds
// the in-flight key of the text being parsed) takes no other task of the
// pool, such as a parse that would wait for that very key.
void copy_roots_in_parallel(std::size_t count, const std::function<void(std::size_t)>& body) {
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, count, 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
          for (std::size_t r = range.begin(); r != range.end(); ++r) body(r);
        },
        tbb::simple_partitioner{});
  });
}

}  // namespace

// Owns one key's place in the in-flight set: on every way out of a parse
// (its record stored, or an exception) the key leaves the set and every
// waiter wakes to look again.
class InFlightParse {
 public:
  InFlightParse(SyntaxAuthority& authority, const SyntaxKey& key) : authority_(authority), key_(key) {}
  InFlightParse(const InFlightParse&) = delete;
  InFlightParse& operator=(const InFlightParse&) = delete;
  ~InFlightParse() {
    if (!done_) {
      const std::lock_guard lock(authority_.mutex_);
      release_locked();
    }
  }
  /// Stores the record and lets the key go, under the caller's lock.
  void store_locked(SharedParsedSource record) {
    // Asked for while it was missing: the requested sets keep it.
    const auto [it, inserted] = authority_.memo_.try_emplace(key_, SyntaxAuthority::Memoised{record, 0});
    if (!inserted) {
      authority_.forget_layered_locked(it->second);
      it->second = SyntaxAuthority::Memoised{std::move(record), 0};
    }
    // No layer holds it yet: the pruning walks it.
    authority_.loose_.push_back(key_);
    release_locked();
  }

 private:
  void release_locked() {
    authority_.in_flight_.erase(key_);
    done_ = true;
    authority_.parse_done_.notify_all();
  }
  SyntaxAuthority& authority_;
  SyntaxKey key_;
  bool done_ = false;
};

std::size_t SyntaxAuthority::KeyHash::operator()(const SyntaxKey& value) const noexcept {
  common::SipHasher13 hasher(key);
  hasher.write_u64(value.dialect).write_u64(value.digest.size()).write(value.digest.data(), value.digest.size());
  return static_cast<std::size_t>(hasher.finish());
}

SyntaxAuthority::SyntaxAuthority()
    : SyntaxAuthority([](SharedSourceText text, const Digest& digest, std::uint8_t dialect) {
        return parse_source_guarded(std::move(text), digest, dialect);
      }) {
  reparses_ = true;
}

SyntaxAuthority::SyntaxAuthority(ParseFunction parse)
    : parse_(std::move(parse)),
      memo_(0, KeyHash{common::random_sip_key()}),
      in_flight_(0, KeyHash{common::random_sip_key()}),
      requested_(0, KeyHash{common::random_sip_key()}),
      previous_requested_(0, KeyHash{common::random_sip_key()}) {}

template <class TextSource>
SharedParsedSource SyntaxAuthority::parse_keyed(std::uint8_t dialect, const Digest& digest, const TextSource& text,
                                                std::string_view uri) {
  const SyntaxKey key{dialect, digest};
  const auto note_latest = [&](const SharedParsedSource& record) {
    if (uri.empty() || !reparses_) return;
    if (const auto held = latest_by_uri_.find(uri); held != latest_by_uri_.end()) {
      // Most of a keystroke's documents ask for the parse noted already.
      const std::weak_ptr<const ParsedSource>& noted = held->second;
      if (noted.owner_before(record) || record.owner_before(noted)) held->second = record;
      return;
    }
    latest_by_uri_.emplace(std::string(uri), record);
  };
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (const auto it = memo_.find(key); it != memo_.end()) {
        // A parse whose tree a batch build released cannot be lowered
        // again: the next build that asks for it gets a fresh one.
        if (!it->second.record->tree_released()) {
          it->second.asked = window_;
          note_latest(it->second.record);
          return it->second.record;
        }
        forget_layered_locked(it->second);
        memo_.erase(it);
      }
      requested_.insert(key);
      if (in_flight_.insert(key).second) break;
      parse_done_.wait(lock);
    }
  }
  InFlightParse flight(*this, key);
  SharedSourceText shared = text();
  SharedParsedSource record = reparses_ && !uri.empty() ? reparse_from_latest(uri, dialect, digest, shared) : nullptr;
  const bool reparsed = record != nullptr;
  if (!reparsed) record = parse_(std::move(shared), digest, dialect);
  const std::lock_guard lock(mutex_);
  ++(reparsed ? reparsed_ : parsed_whole_);
  note_latest(record);
  flight.store_locked(record);
  return record;
}

SharedParsedSource SyntaxAuthority::reparse_from_latest(std::string_view uri, std::uint8_t dialect,
                                                        const Digest& digest, const SharedSourceText& text) {
  SharedParsedSource latest;
  {
    const std::lock_guard lock(mutex_);
    if (const auto it = latest_by_uri_.find(uri); it != latest_by_uri_.end()) latest = it->second.lock();
  }
  // The tree of the last parse must still be there, and the parse must be
  // the parser's own (not the record of a failure).
  if (!latest || latest->parser_failed() || latest->dialect_byte() != dialect || latest->tree_released()) {
    return nullptr;
  }
  std::optional<sysml_parser::ParseOutput> output;
  bool tokens_kept = false;
  try {
    // A change between tokens or inside a comment's body needs no parse:
    // the last parse, its positions moved; else the one root element around
    // the change is parsed again.
    const sysml_parser::RootLoop loop = latest->text().size() >= kParallelRootCopyBytes
                                            ? sysml_parser::RootLoop(copy_roots_in_parallel)
                                            : sysml_parser::RootLoop();
    output = sysml_parser::reparse_after_change(latest->output(), sysml_parser::SourceText(text), loop, tokens_kept);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // The parse of the whole text decides what becomes of a failure.
    return nullptr;
  }
  // The tree may have been released while it was read: then the copy is
  // not to be trusted.
  if (!output || latest->tree_released()) return nullptr;
#ifndef NDEBUG
  // Checked builds: the reparse must be the parse of the whole text.
  {
    const sysml_parser::ParseOutput whole = sysml_parser::parse_root(
        sysml_parser::SourceText(text), latest->output().dialect, sysml_parser::max_root_diagnostics);
    if (whole.roots != output->roots || whole.qualified_names != output->qualified_names ||
        whole.name_segments != output->name_segments || whole.diagnostics != output->diagnostics ||
        whole.unordered_findings != output->unordered_findings) {
      throw index::InternalError("SyntaxAuthority: the reparse of one root element of " + std::string(uri) +
                                 " differs from the parse of the whole text");
    }
  }
#endif
  // What the lowering may take from the lowering of the text before.
  if (auto change = root_change_between(latest->output(), latest->digest(), *output)) {
    SharedParsedSource record =
        ParsedSource::from_reparse(std::move(*output), digest, *change, tokens_kept, &latest->line_index());
#ifndef NDEBUG
    // Checked builds: the index made from the one before is the index of
    // the whole text.
    if (record->line_index() != build_line_index(record->text())) {
      throw index::InternalError("SyntaxAuthority: the line index of " + std::string(uri) +
                                 " made from the one before differs from the index of the whole text");
    }
#endif
    return record;
  }
  return ParsedSource::from_parse(std::move(*output), digest, false);
}

SharedParsedSource SyntaxAuthority::parse(std::uint8_t dialect, const Digest& digest, std::string_view text) {
  return parse_keyed(dialect, digest, [text] { return std::make_shared<const std::string>(text); });
}

SharedParsedSource SyntaxAuthority::parse(std::uint8_t dialect, const Digest& digest, SharedSourceText text) {
  return parse_keyed(dialect, digest, [&text]() -> SharedSourceText {
    return text ? std::move(text) : std::make_shared<const std::string>();
  });
}

SharedParsedSource SyntaxAuthority::parse_text(std::string_view text, std::uint8_t dialect) {
  return parse(dialect, sysml_source::source_content_identity(text).bytes, text);
}

SharedParsedSource SyntaxAuthority::parse_source_record(const sysml_source::SourceDocument& document) {
  const SharedSourceText& content = document.content;
  return parse_keyed(
      static_cast<std::uint8_t>(document.language), document.digest.bytes,
      [&content]() -> SharedSourceText { return content ? content : std::make_shared<const std::string>(); },
      document.uri.as_str());
}

std::size_t SyntaxAuthority::reparse_count() const {
  const std::lock_guard lock(mutex_);
  return reparsed_;
}

std::size_t SyntaxAuthority::whole_parse_count() const {
  const std::lock_guard lock(mutex_);
  return parsed_whole_;
}

void SyntaxAuthority::note_requested(std::span<const SyntaxKey> keys) {
  const std::lock_guard lock(mutex_);
  // A record held is stamped; a key without one is kept in the set, for
  // the record a parse in flight may store.
  for (const SyntaxKey& key : keys) {
    if (const auto it = memo_.find(key); it != memo_.end()) {
      it->second.asked = window_;
    } else {
      requested_.insert(key);
    }
  }
}

void SyntaxAuthority::release_layer_locked(std::size_t slot) {
  HeldLayer& held = layers_[slot];
  const auto bit = static_cast<std::uint8_t>(1U << slot);
  for (const SyntaxKey& key : held.keys) {
    const auto it = memo_.find(key);
    if (it == memo_.end() || (it->second.layers & bit) == 0) continue;
    it->second.asked = std::max(it->second.asked, held.window);
    it->second.layers = static_cast<std::uint8_t>(it->second.layers & ~bit);
    if (it->second.layers == 0) loose_.push_back(key);
  }
  held = HeldLayer{};
}

void SyntaxAuthority::note_layer(const std::shared_ptr<const void>& layer, std::span<const SyntaxKey> keys) {
  const std::lock_guard lock(mutex_);
  if (!layer) {
    for (const SyntaxKey& key : keys) {
      if (const auto it = memo_.find(key); it != memo_.end()) {
        it->second.asked = window_;
      } else {
        requested_.insert(key);
      }
    }
    return;
  }
  // Its own slot when held already, else a free one, else the one noted
  // least recently (a layer that has gone frees its slot).
  std::size_t slot = index::held_slot_of(layers_, layer);
  if (slot == kHeldLayers) slot = index::slot_for_new_layer(layers_, [](const HeldLayer& h) { return h.noted; });
  release_layer_locked(slot);
  HeldLayer& held = layers_[slot];
  const auto bit = static_cast<std::uint8_t>(1U << slot);
  held.layer = layer;
  held.window = window_;
  held.noted = ++layer_clock_;
  // (Two documents of one text share a key: the keys are held once each.)
  KeySet distinct(0, memo_.hash_function());
  held.keys.reserve(keys.size());
  for (const SyntaxKey& key : keys) {
    if (!distinct.insert(key).second) continue;
    held.keys.push_back(key);
    if (const auto it = memo_.find(key); it != memo_.end()) {
      it->second.asked = window_;
      it->second.layers = static_cast<std::uint8_t>(it->second.layers | bit);
      ++held.held;
    } else {
      requested_.insert(key);
      held.missing.push_back(key);
    }
  }
}

bool SyntaxAuthority::note_layer_again(const std::shared_ptr<const void>& layer) {
  const std::lock_guard lock(mutex_);
  const std::size_t slot = index::held_slot_of(layers_, layer);
  if (slot == kHeldLayers) return false;
  HeldLayer& held = layers_[slot];
  const auto bit = static_cast<std::uint8_t>(1U << slot);
  // The records of the layer that had none last time may have one now; a
  // record of it erased since (pruned while the layer went unnoted, or
  // released by a batch build) makes the whole walk again.
  std::size_t still_missing = 0;
  for (const SyntaxKey& key : held.missing) {
    if (const auto it = memo_.find(key); it != memo_.end()) {
      if ((it->second.layers & bit) == 0) {
        it->second.layers = static_cast<std::uint8_t>(it->second.layers | bit);
        ++held.held;
      }
    } else {
      held.missing[still_missing++] = key;
    }
  }
  held.missing.resize(still_missing);
  if (held.held + held.missing.size() != held.keys.size()) {
    release_layer_locked(slot);
    return false;
  }
  held.window = window_;
  held.noted = ++layer_clock_;
  for (const SyntaxKey& key : held.missing) requested_.insert(key);
#ifndef NDEBUG
  // Checked builds: every key of the layer has its record marked, or none
  // and is among the missing ones, as a walk of every key would find.
  for (const SyntaxKey& key : held.keys) {
    const auto it = memo_.find(key);
    const bool missing = std::find(held.missing.begin(), held.missing.end(), key) != held.missing.end();
    if (it == memo_.end() ? !missing : (it->second.layers & bit) == 0 || missing) {
      throw index::InternalError("SyntaxAuthority: a layer noted again differs from the walk of its keys");
    }
  }
#endif
  return true;
}

void SyntaxAuthority::begin_parse_pass() {
  const std::lock_guard lock(mutex_);
  ++open_passes_;
}

std::size_t SyntaxAuthority::finish_parse_pass() {
  const std::lock_guard lock(mutex_);
  if (open_passes_ > 0) --open_passes_;
  // Another build is inside its pass: its keys may not be asked for yet.
  // The last pass to finish prunes, with every key asked for meanwhile.
  if (open_passes_ > 0) return 0;
  // The records let go of are freed on the release thread: the tree of a
  // long document takes milliseconds to free, and the pass that prunes is
  // on the way to an answer.
  std::vector<SharedParsedSource> dropped;
  const auto prunable = [&](const SyntaxKey& key, const Memoised& record) {
    return asked_window(record) + 1 < window_ && !requested_.contains(key) && !previous_requested_.contains(key) &&
           !in_flight_.contains(key);
  };
  // A record of a layer noted in this window or the one before counts as
  // asked for: only the records no layer holds are asked (the layers'
  // documents, most of a workspace, are not walked each keystroke). A
  // layer not noted since is let go first, its records stamped with the
  // window it was last noted in (a layer the last one replaced shares most
  // of its records and would keep them marked); noted again, it is noted
  // whole.
  for (std::size_t slot = 0; slot < kHeldLayers; ++slot) {
    if (!layers_[slot].keys.empty() && layers_[slot].window + 1 < window_) release_layer_locked(slot);
  }
  if (loose_.size() > 2 * memo_.size() + 64) {
    loose_.clear();
    for (auto it = memo_.begin(); it != memo_.end();) {
      if (prunable(it->first, it->second)) {
        forget_layered_locked(it->second);
        dropped.push_back(std::move(it->second.record));
        it = memo_.erase(it);
      } else {
        if (it->second.layers == 0) loose_.push_back(it->first);
        ++it;
      }
    }
  } else {
    std::size_t kept = 0;
    for (const SyntaxKey& key : loose_) {
      const auto it = memo_.find(key);
      // Gone, or held by a layer (whose release lists it again).
      if (it == memo_.end() || it->second.layers != 0) continue;
      if (prunable(key, it->second)) {
        dropped.push_back(std::move(it->second.record));
        memo_.erase(it);
      } else {
        loose_[kept++] = key;
      }
    }
    loose_.resize(kept);
  }
#ifndef NDEBUG
  // In builds with checks, no record left is one the whole walk drops, and
  // every record no layer holds is listed.
  for (const auto& [key, record] : memo_) {
    if (prunable(key, record)) throw index::InternalError("SyntaxAuthority: a record to drop was kept");
    if (record.layers == 0 && std::find(loose_.begin(), loose_.end(), key) == loose_.end()) {
      throw index::InternalError("SyntaxAuthority: a record no layer holds is not listed");
    }
  }
#endif
  // The last parses by URI that no record holds any more, now and then:
  // each keystroke would otherwise ask every document's.
  if (!dropped.empty() || window_ % 64 == 0) {
    std::erase_if(latest_by_uri_, [](const auto& entry) { return entry.second.expired(); });
  }
  // The sets swap, so that the next pass fills a table already grown.
  previous_requested_.swap(requested_);
  requested_.clear();
  ++window_;
  const std::size_t count = dropped.size();
  common::BackgroundRelease::instance().release_all(std::move(dropped));
  return count;
}

std::size_t SyntaxAuthority::memo_len() const {
  const std::lock_guard lock(mutex_);
  return memo_.size();
}

bool SyntaxAuthority::is_memoised(const SyntaxKey& key) const {
  const std::lock_guard lock(mutex_);
  return memo_.contains(key);
}

std::size_t SyntaxAuthority::in_flight_len() const {
  const std::lock_guard lock(mutex_);
  return in_flight_.size();
}

std::string SyntaxAuthority::debug_string() const {
  return "SyntaxAuthority { memo_len: " + std::to_string(memo_len()) + " }";
}

SharedSyntaxAuthority new_shared_syntax_authority() { return std::make_shared<SyntaxAuthority>(); }

std::function<std::shared_ptr<const sysml_parser::ParseOutput>(const sysml_source::SourceDocument&)>
authority_document_parser(SharedSyntaxAuthority authority) {
  return [authority = std::move(authority)](const sysml_source::SourceDocument& document) {
    SharedParsedSource record = authority->parse_source_record(document);
    const sysml_parser::ParseOutput* output = &record->output();
    return std::shared_ptr<const sysml_parser::ParseOutput>(std::move(record), output);
  };
}

}  // namespace velmar::sysml_resolution::syntax
