#include "lower/store.hpp"

#include <algorithm>

#include "core/held_layers.hpp"
#include "core/keyed.hpp"
#include "lower/document.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"

namespace velmar::sysml_resolution::lower {

std::uint64_t hash_source_key(HashKeys keys, const LoweringKey& key) noexcept {
  return index::hash_source_key(keys, key.dialect, key.digest);
}

LoweringStore::LoweringStore() : LoweringStore(parse_and_lower_document) { laid_out_ = true; }

LoweringStore::LoweringStore(LowerDocumentFunction lower)
    : lower_(std::move(lower)), entries_(0, KeyHash{fresh_hash_keys()}) {}

std::uint64_t LoweringStore::next_generation() noexcept {
  return generation_counter_.fetch_add(1, std::memory_order_relaxed);
}

Lowered<StoredDocument> LoweringStore::lower_or_reuse_document(std::uint8_t dialect, const ContentDigest& digest,
                                                               std::uint64_t generation,
                                                               const SharedParsedSource& source) {
  if (!source || source->dialect_byte() != dialect) return LoweringError::InvalidParserReference;
  const LoweringKey key{dialect, digest};
  {
    const std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) {
      it->second.generation = std::max(it->second.generation, generation);
      return StoredDocument{it->second.document, true, it->second.layout};
    }
  }
  if (!lower_) return LoweringError::InvalidParserReference;
  std::shared_ptr<const LoweredDocument> made;
  std::shared_ptr<const MemberLayout> layout;
  if (laid_out_) {
    auto lowered = lower_laid_out(dialect, source);
    if (!lowered.ok()) return lowered.error();
    made = std::make_shared<const LoweredDocument>(std::move(lowered.value().document));
    // A layout serves a document of several root elements, or one whose
    // packages have members.
    const MemberLayout& laid = lowered.value().layout;
    if (laid.roots >= 2 || std::any_of(laid.nested.begin(), laid.nested.end(), [](const auto& m) { return !m.empty(); })) {
      layout = std::make_shared<const MemberLayout>(std::move(lowered.value().layout));
    }
  } else {
    auto lowered = lower_(source, dialect);
    if (!lowered.ok()) return lowered.error();
    made = std::make_shared<const LoweredDocument>(std::move(lowered).value());
  }
  const std::lock_guard lock(mutex_);
  const bool laid = layout != nullptr;
  auto [it, inserted] = entries_.try_emplace(key, Entry{std::move(made), generation, std::move(layout), source});
  it->second.generation = std::max(it->second.generation, generation);
  // No layer holds it yet: the eviction walks it.
  if (inserted) loose_.push_back(key);
  if (inserted && laid) {
    std::erase(recent_laid_out_, key);
    recent_laid_out_.push_back(key);
    if (recent_laid_out_.size() > kRecentLaidOut) recent_laid_out_.erase(recent_laid_out_.begin());
  }
  return StoredDocument{it->second.document, false, it->second.layout};
}

std::vector<std::shared_ptr<const LoweredDocument>> LoweringStore::reuse_stored_documents(
    std::span<const LoweringKey> keys, std::uint64_t generation) {
  std::vector<std::shared_ptr<const LoweredDocument>> found(keys.size());
  const std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto it = entries_.find(keys[i]);
    if (it == entries_.end()) continue;
    it->second.generation = std::max(it->second.generation, generation);
    found[i] = it->second.document;
  }
  return found;
}

void LoweringStore::release_layer_locked(std::size_t slot) {
  HeldLayer& held = layers_[slot];
  const auto bit = static_cast<std::uint8_t>(1U << slot);
  for (const LoweringKey& key : held.keys) {
    const auto it = entries_.find(key);
    if (it == entries_.end() || (it->second.layers & bit) == 0) continue;
    it->second.generation = std::max(it->second.generation, held.generation);
    it->second.layers = static_cast<std::uint8_t>(it->second.layers & ~bit);
    if (it->second.layers == 0) loose_.push_back(key);
  }
  held = HeldLayer{};
}

std::vector<std::shared_ptr<const LoweredDocument>> LoweringStore::reuse_layer_documents(
    const std::shared_ptr<const void>& layer, std::span<const LoweringKey> keys, std::uint64_t generation,
    std::span<const std::shared_ptr<const LoweredDocument>> own) {
  if (!layer) return reuse_stored_documents(keys, generation);
  const std::lock_guard lock(mutex_);
  // Its own slot when held, else a free one, else the one asked for least
  // recently (a layer that has gone frees its slot).
  std::size_t slot = index::held_slot_of(layers_, layer);
  HeldLayer* const found_slot = slot < kHeldLayers ? &layers_[slot] : nullptr;
  const auto bit_of = [](std::size_t i) { return static_cast<std::uint8_t>(1U << i); };
  const auto take = [&](HeldLayer& held, std::uint8_t bit, std::size_t i) {
    auto it = entries_.find(held.keys[i]);
    if (it == entries_.end()) {
      // Let go by a pass that did not use it: stored again with the layer's
      // own lowering of it (its layout unknown, no parse to compare with).
      if (i >= own.size() || !own[i]) return;
      it = entries_.try_emplace(held.keys[i], Entry{own[i], generation, nullptr, {}}).first;
      loose_.push_back(held.keys[i]);
    }
    it->second.generation = std::max(it->second.generation, generation);
    if ((it->second.layers & bit) == 0) {
      it->second.layers = static_cast<std::uint8_t>(it->second.layers | bit);
      ++held.marked;
      ++held.held;
    }
    held.found[i] = it->second.document;
  };
  // An entry it found, evicted since (the layer went unused for a pass),
  // makes the whole walk again, as do other keys.
  if (found_slot != nullptr && found_slot->held == found_slot->marked &&
      std::equal(keys.begin(), keys.end(), found_slot->keys.begin(), found_slot->keys.end())) {
    HeldLayer& held = *found_slot;
    for (std::size_t i = 0; i < held.found.size(); ++i) {
      if (!held.found[i]) take(held, bit_of(slot), i);
    }
    held.generation = std::max(held.generation, generation);
    held.asked = ++layer_clock_;
#ifndef NDEBUG
    // Checked builds: what is handed out is what a look-up of each key finds.
    for (std::size_t i = 0; i < held.keys.size(); ++i) {
      const auto it = entries_.find(held.keys[i]);
      if ((it == entries_.end() ? nullptr : it->second.document) != held.found[i] ||
          (it != entries_.end() && (it->second.layers & bit_of(slot)) == 0)) {
        throw index::InternalError("lowering store: a layer's documents handed out again differ from its look-ups");
      }
    }
#endif
    return held.found;
  }
  if (slot == kHeldLayers) slot = index::slot_for_new_layer(layers_, [](const HeldLayer& h) { return h.asked; });
  release_layer_locked(slot);
  HeldLayer& held = layers_[slot];
  held.layer = layer;
  held.keys.assign(keys.begin(), keys.end());
  held.found.assign(keys.size(), nullptr);
  held.generation = generation;
  held.asked = ++layer_clock_;
  for (std::size_t i = 0; i < keys.size(); ++i) take(held, bit_of(slot), i);
  return held.found;
}

Lowered<LaidOutDocument> LoweringStore::lower_laid_out(std::uint8_t dialect, const SharedParsedSource& source) {
  // The rows of the lowering before, reused for a change inside one root
  // element: the changed member of a package alone when the layout allows
  // it, else the changed root element. A failure in the changed element is
  // left to the whole lowering, which reports it as a lowering of the text
  // alone does.
  const auto reuse = [&](const LoweredDocument& before, const MemberLayout& layout,
                         const syntax::RootChange& change) -> std::optional<LaidOutDocument> {
    auto reused = relower_changed_member(before, layout, source, dialect, change);
    if (!reused.ok() || !reused.value()) reused = relower_changed_root(before, layout, source, dialect, change);
    if (!reused.ok() || !reused.value()) return std::nullopt;
    relowered_.fetch_add(1, std::memory_order_relaxed);
#ifndef NDEBUG
    // Checked builds: the reused rows must be the whole lowering's.
    auto whole = lower_document_laid_out(source, dialect);
    if (!whole.ok()) {
      throw index::InternalError("lowering store: a lowering that reused unchanged root elements succeeded "
                                 "where the whole lowering fails");
    }
    if (const auto difference = first_lowering_difference(*reused.value(), whole.value())) {
      throw index::InternalError("lowering store: the lowering that reused the unchanged rows of a change inside "
                                 "root element " +
                                 std::to_string(change.root) + " differs from the whole lowering in " + *difference);
    }
#endif
    return std::move(*reused.value());
  };
  struct Candidate {
    std::shared_ptr<const LoweredDocument> document;
    std::shared_ptr<const MemberLayout> layout;
    SharedParsedSource parse;
  };
  std::optional<Candidate> previous;
  std::vector<Candidate> recent;
  {
    const std::lock_guard lock(mutex_);
    if (const auto& change = source->root_change()) {
      if (const auto it = entries_.find(LoweringKey{dialect, change->previous});
          it != entries_.end() && it->second.layout) {
        previous = Candidate{it->second.document, it->second.layout, nullptr};
      }
    }
    // The texts laid out last, newest first: the parse may have been made
    // from another text than the one before (a parse held for a text typed
    // again), or whole.
    for (auto key = recent_laid_out_.rbegin(); key != recent_laid_out_.rend(); ++key) {
      const auto it = entries_.find(*key);
      if (it == entries_.end() || !it->second.layout || key->digest == source->digest()) continue;
      if (auto parse = it->second.parse.lock(); parse && !parse->tree_released()) {
        recent.push_back(Candidate{it->second.document, it->second.layout, std::move(parse)});
      }
    }
  }
  if (previous) {
    if (auto reused = reuse(*previous->document, *previous->layout, *source->root_change())) return std::move(*reused);
  }
  for (const Candidate& candidate : recent) {
    if (previous && source->root_change() && candidate.parse->digest() == source->root_change()->previous) continue;
    const auto change = syntax::root_change_between(candidate.parse->output(), candidate.parse->digest(),
                                                    source->output());
    if (!change) continue;
    if (auto reused = reuse(*candidate.document, *candidate.layout, *change)) return std::move(*reused);
  }
  return lower_document_laid_out(source, dialect);
}

LoweringStore::KeptEntry* LoweringStore::find_kept(const LoweringKey& key, std::span<const std::uint32_t> roots) {
  for (KeptEntry& entry : kept_) {
    if (!entry.live_members && entry.key == key &&
        std::equal(entry.roots.begin(), entry.roots.end(), roots.begin(), roots.end())) {
      return &entry;
    }
  }
  return nullptr;
}

namespace {

// Whether live rows kept for the root elements `roots` are those of the
// members of root element `root` with the root elements `whole_roots` live
// whole beside them.
bool same_live_roots(const std::vector<std::uint32_t>& roots, std::uint32_t root,
                     std::span<const std::uint32_t> whole_roots) {
  return roots.size() == whole_roots.size() + 1 && roots.front() == root &&
         std::equal(whole_roots.begin(), whole_roots.end(), roots.begin() + 1);
}

}  // namespace

LoweringStore::KeptEntry* LoweringStore::find_live_members(const LoweringKey& key, std::uint32_t root,
                                                           std::span<const std::uint32_t> offsets,
                                                           std::span<const std::uint32_t> whole_roots) {
  for (KeptEntry& entry : kept_) {
    if (entry.live_members && entry.key == key && same_live_roots(entry.roots, root, whole_roots) &&
        std::equal(entry.offsets.begin(), entry.offsets.end(), offsets.begin(), offsets.end())) {
      return &entry;
    }
  }
  return nullptr;
}

std::shared_ptr<const LoweredDocument> LoweringStore::store_live_members(const LoweringKey& key, std::uint32_t root,
                                                                         std::span<const std::uint32_t> offsets,
                                                                         std::span<const std::uint32_t> whole_roots,
                                                                         LaidOutDocument made,
                                                                         std::uint64_t generation) {
  auto document = std::make_shared<const LoweredDocument>(std::move(made.document));
  auto laid_out = std::make_shared<const MemberLayout>(std::move(made.layout));
  const std::lock_guard lock(mutex_);
  if (KeptEntry* found = find_live_members(key, root, offsets, whole_roots)) return take_kept(*found, generation, nullptr);
  std::vector<std::uint32_t> roots = {root};
  roots.insert(roots.end(), whole_roots.begin(), whole_roots.end());
  KeptEntry entry{key, std::move(roots), document, std::move(laid_out), generation, false, nullptr};
  entry.live_members = true;
  entry.offsets.assign(offsets.begin(), offsets.end());
  kept_.push_back(std::move(entry));
  return document;
}

namespace {

// The places among `noted` (a root element's noted members, offsets from
// its first byte `root_offset`) of the members that begin at `offsets`
// (bytes of the text, ascending), at any depth; none when one is not such
// a member.
std::optional<std::vector<std::uint32_t>> member_places(const std::vector<NestedMember>& noted,
                                                             std::uint32_t root_offset,
                                                             std::span<const std::uint32_t> offsets) {
  std::vector<std::uint32_t> members;
  members.reserve(offsets.size());
  std::size_t from = 0;
  for (const std::uint32_t offset : offsets) {
    if (offset < root_offset) return std::nullopt;
    const std::uint32_t relative = offset - root_offset;
    while (from < noted.size() && noted[from].offset != relative) ++from;
    if (from == noted.size()) return std::nullopt;
    members.push_back(static_cast<std::uint32_t>(from++));
  }
  return members;
}

#ifndef NDEBUG
// Checked builds: `reused`, rows made from the text before (`what` names
// them), must be the cut `cut` makes of the whole lowering of `source`.
template <class Cut>
void expect_cut_of_whole_lowering(const SharedParsedSource& source, std::uint8_t dialect,
                                  const LaidOutDocument& reused, std::string_view what, Cut cut) {
  const std::string named = "lowering store: " + std::string(what) + " made from the text before";
  auto whole = lower_document_laid_out(source, dialect);
  if (!whole.ok()) throw index::InternalError(named + " where the whole lowering fails");
  auto kept = cut(whole.value());
  if (!kept.ok() || !kept.value()) throw index::InternalError(named + " where the whole lowering cannot cut them");
  if (const auto difference = first_lowering_difference(reused, *kept.value())) {
    throw index::InternalError(named + " differ from the whole lowering's cut in " + *difference);
  }
}
#endif

}  // namespace

Lowered<std::shared_ptr<const LoweredDocument>> LoweringStore::live_members_from_before(
    std::uint8_t dialect, const ContentDigest& digest, std::uint64_t generation, const SharedParsedSource& source,
    std::uint32_t root, std::span<const std::uint32_t> offsets, std::span<const std::uint32_t> whole_roots) {
  const LoweringKey key{dialect, digest};
  const auto& change = source->root_change();
  std::shared_ptr<const LoweredDocument> before;
  std::shared_ptr<const MemberLayout> before_layout;
  {
    const std::lock_guard lock(mutex_);
    if (KeptEntry* found = find_live_members(key, root, offsets, whole_roots)) {
      return take_kept(*found, generation, nullptr);
    }
    if (!change || !laid_out_ || change->root != root) return std::shared_ptr<const LoweredDocument>();
    // The same members' live rows of the text before: each begins where it
    // began, or past the change moved by it.
    for (const KeptEntry& entry : kept_) {
      if (!entry.live_members || entry.key != LoweringKey{dialect, change->previous} ||
          !same_live_roots(entry.roots, root, whole_roots) || entry.offsets.size() != offsets.size()) {
        continue;
      }
      bool same = true;
      for (std::size_t i = 0; i < offsets.size() && same; ++i) {
        const std::uint32_t was = entry.offsets[i];
        if (was >= change->changed_from && was < change->changed_to) same = false;
        const std::int64_t now = was >= change->changed_to ? std::int64_t{was} + change->bytes : std::int64_t{was};
        same = same && now == std::int64_t{offsets[i]};
      }
      if (!same) continue;
      before = entry.document;
      before_layout = entry.layout;
    }
  }
  if (!before || !before_layout) return std::shared_ptr<const LoweredDocument>();
  auto reused = relower_changed_live_member(*before, *before_layout, source, dialect, *change);
  if (!reused.ok() || !reused.value()) return std::shared_ptr<const LoweredDocument>();
  kept_relowered_.fetch_add(1, std::memory_order_relaxed);
#ifndef NDEBUG
  // Checked builds: the live rows must be the whole lowering's cut.
  expect_cut_of_whole_lowering(source, dialect, *reused.value(), "live member rows", [&](const LaidOutDocument& whole) {
    const auto& roots = source->output().roots;
    const auto places = root < roots.size() && root < whole.layout.nested.size()
                            ? member_places(whole.layout.nested[root], roots[root].span.offset, offsets)
                            : std::nullopt;
    return places ? keep_package_members(whole.document, whole.layout, root, *places, true, whole_roots)
                  : Lowered<std::optional<LaidOutDocument>>(std::optional<LaidOutDocument>());
  });
#endif
  return store_live_members(key, root, offsets, whole_roots, std::move(*reused.value()), generation);
}

std::shared_ptr<const LoweredDocument> LoweringStore::take_kept(KeptEntry& entry, std::uint64_t generation,
                                                                std::shared_ptr<const MemberLayout>* layout) {
  entry.generation = std::max(entry.generation, generation);
  if (layout != nullptr) *layout = entry.layout;
  return entry.document;
}

std::shared_ptr<const LoweredDocument> LoweringStore::store_kept(const LoweringKey& key,
                                                                 std::span<const std::uint32_t> roots,
                                                                 LaidOutDocument made, std::uint64_t generation,
                                                                 std::shared_ptr<const MemberLayout>* layout,
                                                                 const SharedParsedSource& source) {
  auto document = std::make_shared<const LoweredDocument>(std::move(made.document));
  auto laid_out = std::make_shared<const MemberLayout>(std::move(made.layout));
  const std::lock_guard lock(mutex_);
  if (KeptEntry* found = find_kept(key, roots)) return take_kept(*found, generation, layout);
  if (layout != nullptr) *layout = laid_out;
  // Rows held for these root elements follow the text: the newest are held.
  SharedParsedSource held;
  for (KeptEntry& entry : kept_) {
    if (!entry.held || !std::equal(entry.roots.begin(), entry.roots.end(), roots.begin(), roots.end())) continue;
    entry.held = false;
    entry.held_parse = nullptr;
    held = source;
  }
  kept_.push_back(KeptEntry{key, std::vector<std::uint32_t>(roots.begin(), roots.end()), document,
                            std::move(laid_out), generation, held != nullptr, std::move(held)});
  return document;
}

Lowered<std::shared_ptr<const LoweredDocument>> LoweringStore::lower_root_elements(
    std::uint8_t dialect, const ContentDigest& digest, std::uint64_t generation, const SharedParsedSource& source,
    std::span<const std::uint32_t> roots, std::shared_ptr<const MemberLayout>* layout_out) {
  auto made = lower_kept_root_elements(dialect, digest, generation, source, roots, layout_out, false);
  if (!made.ok() || !made.value()) return made;
  // Rows held for other root elements (a layer made for the next member,
  // not yet stood on) follow this text too, while they can be made from
  // their own text by one change: so they stay one change from the text
  // the first keystroke on that layer is made from.
  std::vector<std::uint32_t> held;
  {
    const std::lock_guard lock(mutex_);
    for (const KeptEntry& entry : kept_) {
      if (entry.held && entry.held_parse && entry.key.dialect == dialect && entry.key.digest != digest &&
          !std::equal(entry.roots.begin(), entry.roots.end(), roots.begin(), roots.end())) {
        held = entry.roots;
      }
    }
  }
  if (!held.empty()) (void)lower_kept_root_elements(dialect, digest, 0, source, held, nullptr, true);
  return made;
}

Lowered<std::shared_ptr<const LoweredDocument>> LoweringStore::lower_kept_root_elements(
    std::uint8_t dialect, const ContentDigest& digest, std::uint64_t generation, const SharedParsedSource& source,
    std::span<const std::uint32_t> roots, std::shared_ptr<const MemberLayout>* layout_out, bool from_rows_only) {
  if (!source || source->dialect_byte() != dialect) return LoweringError::InvalidParserReference;
  const LoweringKey key{dialect, digest};
  std::shared_ptr<const LoweredDocument> before;
  std::shared_ptr<const MemberLayout> before_layout;
  std::optional<syntax::RootChange> change;
  SharedParsedSource held_parse;
  ContentDigest held_digest{};
  {
    const std::lock_guard lock(mutex_);
    if (KeptEntry* found = find_kept(key, roots)) return take_kept(*found, generation, layout_out);
    if (const auto& made_from = source->root_change(); made_from && laid_out_) {
      if (KeptEntry* found = find_kept(LoweringKey{dialect, made_from->previous}, roots)) {
        before = found->document;
        before_layout = found->layout;
        change = *made_from;
      }
    }
    // Else the held rows of these root elements, of another text: the new
    // text may differ from it by one change inside one of them (a letter
    // typed while another layer served, or a text typed back, whose parse
    // was made from another text or from none).
    if (!before && laid_out_) {
      for (const KeptEntry& entry : kept_) {
        if (!entry.held || !entry.held_parse || entry.key.dialect != dialect ||
            !std::equal(entry.roots.begin(), entry.roots.end(), roots.begin(), roots.end())) {
          continue;
        }
        before = entry.document;
        before_layout = entry.layout;
        held_parse = entry.held_parse;
        held_digest = entry.key.digest;
      }
    }
  }
  if (held_parse) {
    if (held_parse->tree_released() || source->tree_released()) {
      before = nullptr;
    } else {
      change = syntax::root_change_between(held_parse->output(), held_digest, source->output());
      if (!change) before = nullptr;
    }
  }
  // The rows of these root elements of the text before: only they are
  // made again (the changed one lowered, the others copied).
  if (before && before_layout && change) {
    auto reused = relower_kept_root_elements(*before, *before_layout, source, dialect, *change, roots);
    if (reused.ok() && reused.value()) {
      kept_relowered_.fetch_add(1, std::memory_order_relaxed);
#ifndef NDEBUG
      // Checked builds: the rows must be those the whole lowering gives.
      expect_cut_of_whole_lowering(source, dialect, *reused.value(), "rows of some root elements",
                                   [&](const LaidOutDocument& whole) {
                                     return keep_root_elements(whole.document, whole.layout, roots);
                                   });
#endif
      return store_kept(key, roots, std::move(*reused.value()), generation, layout_out, source);
    }
  }
  if (from_rows_only) return std::shared_ptr<const LoweredDocument>();
  auto stored = lower_or_reuse_document(dialect, digest, generation, source);
  if (!stored.ok()) return stored.error();
  std::shared_ptr<const MemberLayout> layout;
  {
    const std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(key); it != entries_.end()) layout = it->second.layout;
  }
  // Rows of some root elements: a document of several.
  if (!layout || layout->roots < 2) return std::shared_ptr<const LoweredDocument>();
  auto kept = keep_root_elements(*stored.value().document, *layout, roots);
  if (!kept.ok()) return kept.error();
  if (!kept.value()) return std::shared_ptr<const LoweredDocument>();
  return store_kept(key, roots, std::move(*kept.value()), generation, layout_out, source);
}

Lowered<std::shared_ptr<const LoweredDocument>> LoweringStore::lower_package_members(
    std::uint8_t dialect, const ContentDigest& digest, std::uint64_t generation, const SharedParsedSource& source,
    std::uint32_t root, std::span<const std::uint32_t> offsets, bool live, std::span<const std::uint32_t> whole_roots) {
  if (!source || source->dialect_byte() != dialect) return LoweringError::InvalidParserReference;
  if (live) {
    auto made = live_members_from_before(dialect, digest, generation, source, root, offsets, whole_roots);
    if (!made.ok() || made.value()) return made;
  }
  auto stored = lower_or_reuse_document(dialect, digest, generation, source);
  if (!stored.ok()) return stored.error();
  const std::shared_ptr<const MemberLayout> layout = member_layout_of(LoweringKey{dialect, digest});
  const auto& roots = source->output().roots;
  if (!layout || root >= layout->roots || root >= roots.size() || layout->nested.size() != layout->roots) {
    return std::shared_ptr<const LoweredDocument>();
  }
  const auto members = member_places(layout->nested[root], roots[root].span.offset, offsets);
  if (!members) return std::shared_ptr<const LoweredDocument>();
  auto kept = keep_package_members(*stored.value().document, *layout, root, *members, live, whole_roots);
  if (!kept.ok()) return kept.error();
  if (!kept.value()) return std::shared_ptr<const LoweredDocument>();
  // The live rows are kept for the next text's (a keystroke in one of them).
  if (live) {
    return store_live_members(LoweringKey{dialect, digest}, root, offsets, whole_roots, std::move(*kept.value()),
                              generation);
  }
  return std::make_shared<const LoweredDocument>(std::move(kept.value()->document));
}

bool LoweringStore::hold_root_elements(std::uint8_t dialect, const ContentDigest& digest,
                                      const SharedParsedSource& source, std::span<const std::uint32_t> roots) {
  auto made = lower_kept_root_elements(dialect, digest, 0, source, roots, nullptr, false);
  if (!made.ok() || !made.value()) return false;
  const LoweringKey key{dialect, digest};
  const std::lock_guard lock(mutex_);
  KeptEntry* found = find_kept(key, roots);
  if (found == nullptr) return false;
  for (KeptEntry& entry : kept_) {
    entry.held = false;
    entry.held_parse = nullptr;
  }
  found->held = true;
  found->held_parse = source;
  return true;
}

bool LoweringStore::hold_package_members(std::uint8_t dialect, const ContentDigest& digest,
                                         const SharedParsedSource& source, std::uint32_t root,
                                         std::span<const std::uint32_t> offsets,
                                         std::span<const std::uint32_t> whole_roots) {
  auto made = lower_package_members(dialect, digest, 0, source, root, offsets, true, whole_roots);
  if (!made.ok() || !made.value()) return false;
  const std::lock_guard lock(mutex_);
  KeptEntry* found = find_live_members(LoweringKey{dialect, digest}, root, offsets, whole_roots);
  if (found == nullptr) return false;
  for (KeptEntry& entry : kept_) {
    entry.held = false;
    entry.held_parse = nullptr;
  }
  found->held = true;
  found->held_parse = source;
  return true;
}

std::shared_ptr<const MemberLayout> LoweringStore::layout_of(const LoweringKey& key) const {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  // Where root elements' rows lie: a document of several.
  return it != entries_.end() && it->second.layout && it->second.layout->roots >= 2 ? it->second.layout : nullptr;
}

std::shared_ptr<const MemberLayout> LoweringStore::member_layout_of(const LoweringKey& key) const {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  return it != entries_.end() ? it->second.layout : nullptr;
}

void LoweringStore::evict_unused_documents(std::uint64_t generation) {
  const std::lock_guard lock(mutex_);
  const auto evict = [&](const Entry& entry) {
    if (used_at(entry) >= generation) return false;
    for (std::size_t i = 0; i < kHeldLayers; ++i) {
      if ((entry.layers >> i & 1U) != 0 && layers_[i].held > 0) --layers_[i].held;
    }
    return true;
  };
  // An entry of a layer asked for at this generation or later is in use:
  // only the entries no layer holds are asked (the layers' documents, most
  // of a workspace, are not walked each keystroke). A layer asked for
  // before is let go first, its entries given the generation it last asked
  // at (a layer the last one replaced shares most of its entries and would
  // keep them marked); asked again, it is looked up whole.
  for (std::size_t slot = 0; slot < kHeldLayers; ++slot) {
    if (!layers_[slot].keys.empty() && layers_[slot].generation < generation) release_layer_locked(slot);
  }
  if (loose_.size() > 2 * entries_.size() + 64) {
    loose_.clear();
    std::erase_if(entries_, [&](const auto& entry) { return evict(entry.second); });
    for (const auto& [key, entry] : entries_) {
      if (entry.layers == 0) loose_.push_back(key);
    }
  } else {
    std::size_t kept = 0;
    for (const LoweringKey& key : loose_) {
      const auto it = entries_.find(key);
      // Gone, or held by a layer (whose release lists it again).
      if (it == entries_.end() || it->second.layers != 0) continue;
      if (evict(it->second)) {
        entries_.erase(it);
      } else {
        loose_[kept++] = key;
      }
    }
    loose_.resize(kept);
  }
#ifndef NDEBUG
  // In builds with checks, no entry left is one the whole walk evicts, and
  // every entry no layer holds is listed.
  for (const auto& [key, entry] : entries_) {
    if (used_at(entry) < generation) throw index::InternalError("lowering store: an entry to evict was kept");
    if (entry.layers == 0 && std::find(loose_.begin(), loose_.end(), key) == loose_.end()) {
      throw index::InternalError("lowering store: an entry no layer holds is not listed");
    }
  }
#endif
  // The rows of some root elements outlive one pass that did not use them:
  // a build of the whole text between two keystrokes on a member layer
  // (one the layer refused, or a checked build's) leaves the next keystroke
  // the rows it continues from.
  std::erase_if(kept_, [&](const KeptEntry& entry) { return !entry.held && entry.generation < kept_horizon_; });
  kept_horizon_ = std::max(kept_horizon_, generation);
}

std::size_t LoweringStore::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

std::optional<std::uint64_t> LoweringStore::generation_of(const LoweringKey& key) const {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return used_at(it->second);
}

}  // namespace velmar::sysml_resolution::lower
