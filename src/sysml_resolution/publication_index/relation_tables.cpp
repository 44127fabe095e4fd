#include "publication_index/relation_tables.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>

#include "core/pass_collection.hpp"
#include "publication_index/name_map.hpp"
#include "publication_index/publication_index.hpp"
#include "resolve/sorted_members.hpp"

namespace velmar::sysml_resolution::resolve {

namespace relation_tables_impl {

using index::NameMap;

// The members of every entry of `scope` in the tables, then the inherited
// members of its representative; sorted, repeats dropped.
void gather_visible(std::vector<ElementIdx>& out, const ResolutionResults& resolution,
                    std::optional<ElementIdx> scope) {
  out.clear();
  for (const ScopeMemberTable* table : {&resolution.own_members, &resolution.imported_members}) {
    for (const ScopeEntry entry : table->entries(scope)) out.insert(out.end(), entry.members.begin(), entry.members.end());
  }
  if (scope) {
    if (const auto representative = resolution.inheritance.representative(*scope)) {
      std::vector<ElementIdx> kept;
      for (const ScopeEntry entry : resolution.inheritance.members.entries(representative)) {
        const auto members = resolution.inheritance.unredefined(scope, entry.members, kept);
        out.insert(out.end(), members.begin(), members.end());
      }
    }
  }
  sort_unique_members(out);
}


// Rows gathered in chunks of slots on the data-parallel pool: per chunk
// the rows of its slots one after another (`ends` per slot, into `values`).
// A slot whose row is the first values of an inherited row made here (a
// representative's row with no own or imported member, or the row of a
// type inheriting more whose next values are the slot's own members)
// takes no values: it is listed in `shared` and reads those values of
// that row, placed once in the table.
constexpr std::uint32_t kSlotChunk = 256;
struct SharedSlot {
  std::uint32_t slot = 0;    ///< its position in the chunk (ascending)
  std::uint32_t row = 0;     ///< the position of the inherited row made
  std::uint32_t length = 0;  ///< how many of its first values it reads
  /// The run of the row's later values it reads after those (its tail).
  std::uint32_t tail_start = 0;
  std::uint32_t tail_length = 0;
  /// The inherited row the tail is read from (`kSameRow`: `row`).
  std::uint32_t tail_row = kSameRow;
  /// Its head is its own values in the chunk, not `row`'s first ones.
  bool own_head = false;
  /// The slot (counted from the gathering's first) whose row it reads as
  /// it stands, placed before it (`kSameRow`: none).
  std::uint32_t same_as = kSameRow;

  static constexpr std::uint32_t kSameRow = UINT32_MAX;
  [[nodiscard]] std::uint32_t tail_of() const noexcept { return tail_row == kSameRow ? row : tail_row; }
};
struct SlotChunk {
  std::vector<ElementIdx> values;
  std::vector<std::uint32_t> ends;
  std::vector<SharedSlot> shared;
};

// The members of one table's entries for scopes asked in ascending order:
// each layer's run of keys for a scope is found from where the last one
// ended (a search only over the keys past it), not by two searches of the
// whole layer per scope. A scope that both the table and its base know, or
// that borrows rows, is read as the table's entries merge them.
class ScopeWalk {
 public:
  explicit ScopeWalk(const ScopeMemberTable& table) : table_(table), base_(table.base().get()) {}

  // Appends the members of every entry of `scope` to `out`; `scope` not
  // below the last scope asked.
  void append(std::vector<ElementIdx>& out, ElementIdx scope) {
    const auto [first, last] = run(table_.keys(), at_, scope);
    // A scope that borrows rows reads them through the merged entries.
    if (table_.borrows(scope)) {
      for (const ScopeEntry entry : table_.entries(scope)) out.insert(out.end(), entry.members.begin(), entry.members.end());
      return;
    }
    if (base_ != nullptr) {
      const auto [base_first, base_last] = run(base_->keys(), base_at_, scope);
      if (base_first != base_last) {
        if (first != last) {
          for (const ScopeEntry entry : table_.entries(scope)) {
            out.insert(out.end(), entry.members.begin(), entry.members.end());
          }
          return;
        }
        append_run(out, *base_, base_first, base_last);
        return;
      }
    }
    append_run(out, table_, first, last);
  }

 private:
  // The positions of `scope`'s keys, searched from `at`, which moves past
  // them.
  static std::pair<std::size_t, std::size_t> run(const std::vector<ScopeMemberKey>& keys, std::size_t& at,
                                                 ElementIdx scope) {
    const std::uint32_t code = ScopeMemberKey::of(scope, 0).scope_code;
    if (at < keys.size() && keys[at].scope_code < code) {
      at = static_cast<std::size_t>(
          std::lower_bound(keys.begin() + static_cast<std::ptrdiff_t>(at), keys.end(), code,
                           [](const ScopeMemberKey& key, std::uint32_t c) { return key.scope_code < c; }) -
          keys.begin());
    }
    const std::size_t first = at;
    while (at < keys.size() && keys[at].scope_code == code) ++at;
    return {first, at};
  }
  // Entries whose range does not fit give no members, as in `entries`.
  static void append_run(std::vector<ElementIdx>& out, const ScopeMemberTable& layer, std::size_t first,
                         std::size_t last) {
    for (std::size_t k = first; k < last; ++k) {
      const std::span<const ElementIdx> members = layer.members_at(k);
      if (members.size() == 1) {
        out.push_back(members.front());
      } else {
        out.insert(out.end(), members.begin(), members.end());
      }
    }
  }

  const ScopeMemberTable& table_;
  const ScopeMemberTable* base_;
  std::size_t at_ = 0;
  std::size_t base_at_ = 0;
};

// The sorted members, repeats dropped, that each representative named by
// the scopes first .. end - 1 gives to the scopes it stands for, gathered
// once per representative: scopes that inherit the same way share one, and
// inherited members make up most of most rows.
class InheritedRows {
 public:
  InheritedRows(const InheritanceTable& inheritance, const ScopeMemberTable& own_members, std::uint32_t first,
                std::uint32_t end) {
    // Over most of the elements, each representative is marked and the
    // marks are read in order (they then stay as the positions `position`
    // reads, in place of a search per scope); over a few, the ones met are
    // sorted.
    const std::size_t elements = inheritance.representatives.size();
    if (end > first && std::size_t{end - first} * 8 >= elements) {
      std::vector<std::uint32_t>& seen = position_of_;
      seen.assign(elements, kNotGathered);
      for (std::uint32_t e = first; e < end; ++e) {
        const auto representative = inheritance.representative(e);
        if (!representative) continue;
        if (*representative >= seen.size()) seen.resize(std::size_t{*representative} + 1, kNotGathered);
        seen[*representative] = 0;
      }
      for (std::size_t r = 0; r < seen.size(); ++r) {
        if (seen[r] == kNotGathered) continue;
        seen[r] = static_cast<std::uint32_t>(representatives_.size());
        representatives_.push_back(static_cast<ElementIdx>(r));
      }
    } else {
      for (std::uint32_t e = first; e < end; ++e) {
        if (const auto representative = inheritance.representative(e)) representatives_.push_back(*representative);
      }
      std::sort(representatives_.begin(), representatives_.end());
      representatives_.erase(std::unique(representatives_.begin(), representatives_.end()), representatives_.end());
    }
    chunks_.resize((representatives_.size() + kSlotChunk - 1) / kSlotChunk);
    // A row holding a feature that redefines a member under another name
    // leaves that member out for every scope it stands for; the owners of
    // those features leave them out of their own rows besides.
    const std::vector<RenamedRedefinition>& renamed = inheritance.renamed;
    std::vector<std::uint8_t> redefining;
    std::vector<std::uint32_t> by_feature(renamed.size());
    for (std::uint32_t i = 0; i < renamed.size(); ++i) {
      by_feature[i] = i;
      const ElementIdx f = renamed[i].feature;
      if (f >= redefining.size()) redefining.resize(std::size_t{f} + 1, 0);
      redefining[f] = 1;
    }
    std::sort(by_feature.begin(), by_feature.end(),
              [&](std::uint32_t a, std::uint32_t b) { return renamed[a].feature < renamed[b].feature; });
    by_owner_ = by_feature;
    std::sort(by_owner_.begin(), by_owner_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return renamed[a].owner < renamed[b].owner; });
    for (const RenamedRedefinition& r : renamed) {
      if (r.owner >= owners_.size()) owners_.resize(std::size_t{r.owner} + 1, 0);
      owners_[r.owner] = 1;
    }
    // A representative reading a prefix of a leader's rows whose values
    // are the leader's first values (see `plan_prefix_rows`) reads those;
    // the leaders' rows are made first.
    const ScopeMemberTable& table = inheritance.members;
    refs_.resize(representatives_.size());
    for (std::size_t k = 0; k < representatives_.size(); ++k) refs_[k] = RowRef{static_cast<std::uint32_t>(k), 0};
    std::vector<std::uint8_t> later(representatives_.size(), 0);
    std::unordered_map<std::uint32_t, std::vector<ElementIdx>> leader_heads;
    if (table.prefix_count() != 0) {
      for (std::size_t k = 0; k < representatives_.size(); ++k) {
        // A run after the leader's first keys reads the leader's lent
        // members and an end of its row: only when both borrow alike.
        const auto leader = table.prefix_run(representatives_[k]);
        if (!leader) continue;
        // Keys of its own beside a prefix: a row of its own; beside an end
        // of the leader's keys, perhaps a head of its own (`own_head_rows`).
        const bool own_keys = table.has_own_keys(representatives_[k]);
        if (own_keys && leader->skip == 0) continue;
        const std::size_t at = position(leader->leader);
        if (at == representatives_.size()) continue;
        if (leader->skip != 0 && !table.same_lenders(representatives_[k], leader->leader)) continue;
        later[k] = own_keys ? 3 : 1;
        leading_.emplace(static_cast<std::uint32_t>(at), LeaderFacts{});
      }
    }
    plan_borrowed_rows(table, later);
    struct Room {
      std::vector<ElementIdx> mine;
      std::vector<ElementIdx> hidden;
    };
    const auto make_row = [&](SlotChunk& chunk, std::size_t k, ScopeWalk& walk, std::vector<ElementIdx>& excluded,
                              Room& room) {
        const std::size_t start = chunk.values.size();
        if (later[k] == 4) {
          // The leader's head and the members of its own keys; the tail is
          // read from the leader's row.
          const RowRef ref = refs_[k];
          const auto head = std::span<const ElementIdx>(leader_heads.at(ref.row)).first(ref.length);
          chunk.values.insert(chunk.values.end(), head.begin(), head.end());
          const auto [first_key, last_key] = table.own_key_bounds(representatives_[k]);
          for (std::uint32_t i = first_key; i < last_key; ++i) {
            const auto members = table.members_at(i);
            chunk.values.insert(chunk.values.end(), members.begin(), members.end());
          }
          sort_unique_members(chunk.values, start);
          chunk.ends.push_back(static_cast<std::uint32_t>(chunk.values.size()));
          refs_[k] = RowRef{static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(chunk.values.size() - start),
                            ref.tail_start, ref.tail_length, ref.row};
          return;
        }
        if (k < borrowed_of_.size() && borrowed_of_[k] != kNoBorrowed) {
          append_over_borrowed(chunk.values, table, representatives_[k], borrowed_[borrowed_of_[k]], room.mine,
                               room.hidden);
#ifndef NDEBUG
          // Checked builds gather the row through the merged entries too.
          std::vector<ElementIdx> again;
          ScopeWalk(table).append(again, representatives_[k]);
          std::sort(again.begin(), again.end());
          again.erase(std::unique(again.begin(), again.end()), again.end());
          if (!std::equal(again.begin(), again.end(), chunk.values.begin() + static_cast<std::ptrdiff_t>(start),
                          chunk.values.end())) {
            throw index::InternalError("member rows: the inherited row of element " +
                                       std::to_string(representatives_[k]) +
                                       " read over its lenders' row is not the row of its entries");
          }
#endif
        } else {
          walk.append(chunk.values, representatives_[k]);
          sort_unique_members(chunk.values, start);
        }
        const auto row = chunk.values.begin() + static_cast<std::ptrdiff_t>(start);
        if (!redefining.empty()) {
          excluded.clear();
          for (auto it = row; it != chunk.values.end(); ++it) {
            const ElementIdx f = *it;
            if (f >= redefining.size() || redefining[f] == 0) continue;
            auto at = std::lower_bound(by_feature.begin(), by_feature.end(), f,
                                       [&](std::uint32_t i, ElementIdx e) { return renamed[i].feature < e; });
            for (; at != by_feature.end() && renamed[*at].feature == f; ++at) excluded.push_back(renamed[*at].member);
          }
          if (!excluded.empty()) {
            std::sort(excluded.begin(), excluded.end());
            chunk.values.erase(std::remove_if(row, chunk.values.end(),
                                              [&](ElementIdx m) {
                                                return std::binary_search(excluded.begin(), excluded.end(), m);
                                              }),
                               chunk.values.end());
          }
        }
        chunk.ends.push_back(static_cast<std::uint32_t>(chunk.values.size()));
        refs_[k].length = static_cast<std::uint32_t>(chunk.values.size() - start);
    };
    // Each chunk makes the rows of its positions in turn (an empty row for
    // those made later), so that a row's values sit at its position.
    const auto make_rows = [&](bool second) {
      (void)index::run_pass_jobs(chunks_.size(), true, [&](std::size_t c) {
        SlotChunk& chunk = chunks_[c];
        const std::size_t from = c * kSlotChunk;
        const std::size_t to = std::min(representatives_.size(), from + kSlotChunk);
        ScopeWalk walk(inheritance.members);
        std::vector<ElementIdx> excluded;
        Room room;
        if (second) {
          // The rows made later, which the first pass left empty, are
          // written after the chunk's other values.
          for (std::size_t k = from; k < to; ++k) {
            if (later[k] != 2 && later[k] != 4) continue;
            starts_.at(k) = static_cast<std::uint32_t>(chunk.values.size());
            make_row(chunk, k, walk, excluded, room);
            chunk.ends.pop_back();
          }
          return true;
        }
        for (std::size_t k = from; k < to; ++k) {
          if (later[k] != 0) {
            chunk.ends.push_back(static_cast<std::uint32_t>(chunk.values.size()));
            continue;
          }
          make_row(chunk, k, walk, excluded, room);
        }
        return true;
      });
    };
    make_rows(false);
    if (leading_.empty()) return;
    // Per leader what its prefixes may read, then each prefix: the first
    // values of its leader's row, or (2) a row of its own.
    for (auto& [at, facts] : leading_) facts = leader_facts(table, at, redefining);
    bool any_own = false;
    for (std::size_t k = 0; k < representatives_.size(); ++k) {
      if (later[k] == 0) continue;
      const auto leader = table.prefix_run(representatives_[k]);
      const auto at = static_cast<std::uint32_t>(position(leader->leader));
      const LeaderFacts& facts = leading_.at(at);
      // A leader that reads another's rows itself has none made here.
      if (later[at] == 0 && later[k] == 3) {
        if (reads_leader_visible(table, own_members, facts, k, at, *leader, redefining)) {
          // No row: its scopes read their leader's visible row, or gather
          // their own (`gather_chunks`).
          if (visible_leader_.empty()) visible_leader_.assign(representatives_.size(), kNoLeader);
          visible_leader_[k] = at;
          continue;
        }
        if (const auto ref = own_head_rows(table, facts, k, at, *leader, redefining)) {
          // Its head is made in the second pass, from the leader's.
          refs_[k] = *ref;
          later[k] = 4;
          starts_.emplace(k, 0);
          any_own = true;
          continue;
        }
      } else if (later[at] == 0) {
        if (leader->skip == 0) {
          if (const auto length = prefix_length(facts, at, leader->count)) {
            refs_[k] = RowRef{at, *length};
            continue;
          }
        } else if (const auto ref = end_rows(facts, at, leader->skip, leader->count, leader->head)) {
          refs_[k] = *ref;
          continue;
        }
      }
      later[k] = 2;
      starts_.emplace(k, 0);
      any_own = true;
    }
    // The heads those of later 4 start from, copied: the second pass
    // writes the chunks their leaders' rows lie in.
    for (std::size_t k = 0; k < representatives_.size(); ++k) {
      if (later[k] != 4) continue;
      const RowRef ref = refs_[k];
      std::vector<ElementIdx>& head = leader_heads[ref.row];
      if (head.size() < ref.length) {
        const auto row = made_row(ref.row).first(ref.length);
        head.assign(row.begin(), row.end());
      }
    }
    if (any_own) make_rows(true);
  }

  // The position of the leader whose scope's visible row the scopes of
  // the representative at `k` read, when their own members allow (a member
  // of a cycle reading the first member's rows less its own names, and
  // holding that one's names: every member sees the whole cycle); none for
  // a representative with a row of its own.
  [[nodiscard]] std::optional<std::uint32_t> visible_leader(std::size_t k) const noexcept {
    if (k >= visible_leader_.size() || visible_leader_[k] == kNoLeader) return std::nullopt;
    return visible_leader_[k];
  }
  [[nodiscard]] ElementIdx representative_at(std::size_t k) const noexcept { return representatives_[k]; }

  // The position of a representative gathered here; `size()` for any other.
  [[nodiscard]] std::size_t position(ElementIdx representative) const noexcept {
    if (!position_of_.empty()) {
      if (representative >= position_of_.size() || position_of_[representative] == kNotGathered) {
        return representatives_.size();
      }
      return position_of_[representative];
    }
    const auto it = std::lower_bound(representatives_.begin(), representatives_.end(), representative);
    if (it == representatives_.end() || *it != representative) return representatives_.size();
    return static_cast<std::size_t>(it - representatives_.begin());
  }
  [[nodiscard]] std::size_t size() const noexcept { return representatives_.size(); }
  // The row at position `k` as `scope` inherits it: less what a renamed
  // redefinition of the scope's own takes out there (copied into `kept`,
  // and `filtered` set, when it does).
  [[nodiscard]] MemberRow row_for(const InheritanceTable& inheritance, ElementIdx scope, std::size_t k,
                                  std::vector<ElementIdx>& kept, bool& filtered) const {
    return filter_row(inheritance, scope, row_at(k), kept, filtered);
  }
  // Whether `scope` owns a renamed redefinition (its row is filtered).
  [[nodiscard]] bool filters(ElementIdx scope) const noexcept { return scope < owners_.size() && owners_[scope] != 0; }
  // `members` as `scope` inherits them (see `row_for`).
  [[nodiscard]] MemberRow filter_row(const InheritanceTable& inheritance, ElementIdx scope, MemberRow members,
                                     std::vector<ElementIdx>& kept, bool& filtered) const {
    filtered = false;
    if (members.empty() || scope >= owners_.size() || owners_[scope] == 0) return members;
    const std::vector<RenamedRedefinition>& renamed = inheritance.renamed;
    const auto own = std::lower_bound(by_owner_.begin(), by_owner_.end(), scope,
                                      [&](std::uint32_t i, ElementIdx e) { return renamed[i].owner < e; });
    if (own == by_owner_.end() || renamed[*own].owner != scope) return members;
    kept.clear();
    std::copy_if(members.begin(), members.end(), std::back_inserter(kept), [&](ElementIdx m) {
      for (auto at = own; at != by_owner_.end() && renamed[*at].owner == scope; ++at) {
        if (renamed[*at].member == m) return false;
      }
      return true;
    });
    filtered = true;
    return MemberRow(kept);
  }
  // The row of the representative at position `k`; empty past them.
  [[nodiscard]] MemberRow row_at(std::size_t k) const noexcept {
    if (k >= representatives_.size()) return {};
    const RowRef ref = refs_[k];
    return MemberRow(made_row(ref.row).first(ref.length),
                     made_row(ref.tail_of()).subspan(ref.tail_start, ref.tail_length));
  }
  // Where the row at position `k` is read from: the position of a row
  // made here, how many of its first values, and the run of its later
  // values read after them (none for most).
  struct RowRef {
    std::uint32_t row = 0;
    std::uint32_t length = 0;
    std::uint32_t tail_start = 0;
    std::uint32_t tail_length = 0;
    // The row the tail is read from (`SharedSlot::kSameRow`: `row`).
    std::uint32_t tail_row = SharedSlot::kSameRow;
    [[nodiscard]] std::uint32_t tail_of() const noexcept { return tail_row == SharedSlot::kSameRow ? row : tail_row; }
  };
  [[nodiscard]] RowRef ref_at(std::size_t k) const noexcept { return refs_[k]; }
  // Every value of the row made at position `k` (empty for a position that
  // reads another's).
  [[nodiscard]] std::span<const ElementIdx> made_row(std::size_t k) const noexcept {
    if (k >= representatives_.size()) return {};
    const SlotChunk& chunk = chunks_[k / kSlotChunk];
    if (const auto it = starts_.find(k); it != starts_.end()) {
      return std::span<const ElementIdx>(chunk.values).subspan(it->second, refs_[k].length);
    }
    const std::size_t at = k % kSlotChunk;
    const std::uint32_t start = at == 0 ? 0 : chunk.ends[at - 1];
    return std::span<const ElementIdx>(chunk.values).subspan(start, chunk.ends[at] - start);
  }

 private:
  // What a set of lenders hands down, as the borrowing representatives
  // read it: its entries in name order (`ends` per entry into `members`)
  // and all their members, ascending, once each.
  struct BorrowedRow {
    std::vector<NameId> names;
    std::vector<std::uint32_t> ends;
    std::vector<ElementIdx> members;
    std::vector<ElementIdx> row;
    /// No member lies under two names.
    bool distinct = true;
  };
  // Most representatives of a document's elements borrow what library
  // types hand down, and a few sets of lenders serve them all: each set's
  // entries are walked once here, not once per representative through the
  // merged runs. A representative that reads a run of a leader's keys, or
  // whose borrowed entries lie in more than one run, is gathered as before.
  void plan_borrowed_rows(const ScopeMemberTable& table, const std::vector<std::uint8_t>& later) {
    if (table.base() == nullptr) return;
    // By the run of entries the lenders hand down (their joined table's).
    std::map<std::tuple<const ScopeMemberTable*, std::uint32_t, std::uint32_t>, std::uint32_t> seen;
    for (std::size_t k = 0; k < representatives_.size(); ++k) {
      const ElementIdx representative = representatives_[k];
      if (later[k] != 0 || !table.borrows(representative) || table.prefix_run(representative)) continue;
      const ScopeEntries borrowed = table.borrowed_entries(representative);
      const auto run = borrowed.sole_run();
      if (!run) continue;
      if (borrowed_of_.empty()) borrowed_of_.assign(representatives_.size(), kNoBorrowed);
      const auto [same, inserted] =
          seen.try_emplace({run->table, run->at, run->end}, static_cast<std::uint32_t>(borrowed_.size()));
      if (!inserted) {
        borrowed_of_[k] = same->second;
        continue;
      }
      BorrowedRow made;
      for (const ScopeEntry entry : borrowed) {
        made.names.push_back(entry.name);
        made.members.insert(made.members.end(), entry.members.begin(), entry.members.end());
        made.ends.push_back(static_cast<std::uint32_t>(made.members.size()));
      }
      made.row = made.members;
      sort_unique_members(made.row);
      made.distinct = made.row.size() == made.members.size();
      borrowed_of_[k] = same->second;
      borrowed_.push_back(std::move(made));
    }
  }
  // Appends the row of `representative`'s entries (its own keys hiding
  // the borrowed entries of their names), ascending and once each. An own
  // key without members hides nothing, as in the merged entries. `mine`
  // and `hidden` are room.
  static void append_over_borrowed(std::vector<ElementIdx>& out, const ScopeMemberTable& table,
                                   ElementIdx representative, const BorrowedRow& borrowed,
                                   std::vector<ElementIdx>& mine, std::vector<ElementIdx>& hidden) {
    const auto [first_key, last_key] = table.own_key_bounds(representative);
    if (first_key == last_key) {
      out.insert(out.end(), borrowed.row.begin(), borrowed.row.end());
      return;
    }
    const std::vector<ScopeMemberKey>& keys = table.keys();
    mine.clear();
    hidden.clear();
    // Own keys and borrowed entries both come in name order: one walk
    // finds the borrowed entries the own keys with members hide.
    std::size_t j = 0;
    for (std::uint32_t i = first_key; i < last_key; ++i) {
      const std::span<const ElementIdx> members = table.members_at(i);
      if (members.empty()) continue;
      mine.insert(mine.end(), members.begin(), members.end());
      const NameId name = keys[i].name;
      while (j < borrowed.names.size() && borrowed.names[j] < name) ++j;
      if (j < borrowed.names.size() && borrowed.names[j] == name) {
        const std::uint32_t from = j == 0 ? 0 : borrowed.ends[j - 1];
        hidden.insert(hidden.end(), borrowed.members.begin() + from, borrowed.members.begin() + borrowed.ends[j]);
      }
    }
    sort_unique_members(mine);
    const std::size_t start = out.size();
    if (hidden.empty()) {
      out.resize(start + mine.size() + borrowed.row.size());
      const auto end = std::set_union(mine.begin(), mine.end(), borrowed.row.begin(), borrowed.row.end(),
                                      out.begin() + static_cast<std::ptrdiff_t>(start));
      out.erase(end, out.end());
      return;
    }
    if (!borrowed.distinct) {
      // A member under several names stays while one of them is not
      // hidden: the row is made from the entries left.
      out.insert(out.end(), mine.begin(), mine.end());
      std::uint32_t i = first_key;
      for (std::size_t e = 0; e < borrowed.names.size(); ++e) {
        const NameId name = borrowed.names[e];
        while (i < last_key && (keys[i].name < name || (keys[i].name == name && table.members_at(i).empty()))) ++i;
        if (i < last_key && keys[i].name == name) continue;
        const std::uint32_t from = e == 0 ? 0 : borrowed.ends[e - 1];
        out.insert(out.end(), borrowed.members.begin() + from, borrowed.members.begin() + borrowed.ends[e]);
      }
      sort_unique_members(out, start);
      return;
    }
    // Each borrowed member under one name: the borrowed row less the
    // hidden members, merged with the own ones.
    std::sort(hidden.begin(), hidden.end());
    out.resize(start + mine.size() + borrowed.row.size());
    ElementIdx* to = out.data() + start;
    auto h = hidden.begin();
    auto m = mine.begin();
    for (const ElementIdx value : borrowed.row) {
      while (h != hidden.end() && *h < value) ++h;
      if (h != hidden.end() && *h == value) continue;
      for (; m != mine.end() && *m < value; ++m) *to++ = *m;
      if (m != mine.end() && *m == value) ++m;
      *to++ = value;
    }
    to = std::copy(m, mine.end(), to);
    out.resize(static_cast<std::size_t>(to - out.data()));
  }
  static constexpr std::uint32_t kNoBorrowed = UINT32_MAX;
  std::vector<BorrowedRow> borrowed_;
  /// Per position the borrowed row it reads its lenders' entries from
  /// (`kNoBorrowed`: none); empty when no representative borrows so.
  std::vector<std::uint32_t> borrowed_of_;

  // What the prefixes of one leader's rows may read of its row: per own key
  // of the leader the largest member of the keys before it and the
  // smallest of it and those after, the largest member of its other
  // entries (the library's, lent, which its prefixes read too), and whether
  // an own key's member redefines a member under another name (the row
  // then leaves out what a prefix may hold). What a lent member leaves out
  // its prefixes leave out as well.
  // The own keys that hide a lent entry of their names, counted from the
  // leader's first key, ascending (a run from a later key on does not hide
  // it, nor a head before its run's start).
  struct LeaderFacts {
    bool excluded = false;
    std::vector<ElementIdx> largest_before;
    std::vector<ElementIdx> smallest_from;
    ElementIdx largest_lent = 0;
    bool any_lent = false;
    std::vector<std::uint32_t> hiding;
    // The names of every entry it borrows, ascending, and whether a
    // member of one redefines under another name.
    std::vector<NameId> lent_names;
    bool lent_redefining = false;
  };
  [[nodiscard]] LeaderFacts leader_facts(const ScopeMemberTable& table, std::uint32_t at,
                                         const std::vector<std::uint8_t>& redefining) const {
    LeaderFacts facts;
    const ElementIdx leader = representatives_[at];
    const auto [first, last] = table.own_key_bounds(leader);
    const std::uint32_t keys = last - first;
    facts.largest_before.assign(std::size_t{keys} + 1, 0);
    facts.smallest_from.assign(std::size_t{keys} + 1, UINT32_MAX);
    for (std::uint32_t i = 0; i < keys; ++i) {
      ElementIdx largest = facts.largest_before[i];
      for (const ElementIdx m : table.members_at(first + i)) {
        largest = std::max(largest, m);
        facts.excluded = facts.excluded || (m < redefining.size() && redefining[m] != 0);
      }
      facts.largest_before[i + 1] = largest;
    }
    for (std::uint32_t i = keys; i-- > 0;) {
      ElementIdx smallest = facts.smallest_from[i + 1];
      for (const ElementIdx m : table.members_at(first + i)) smallest = std::min(smallest, m);
      facts.smallest_from[i] = smallest;
    }
    // The entries it borrows: the own keys come in name order, as the
    // entries do, and hide those of their names.
    std::uint32_t own = first;
    for (const ScopeEntry entry : table.borrowed_entries(leader)) {
      facts.lent_names.push_back(entry.name);
      while (own < last && table.keys()[own].name < entry.name) ++own;
      if (own < last && table.keys()[own].name == entry.name) {
        facts.hiding.push_back(own - first);
        continue;
      }
      for (const ElementIdx m : entry.members) {
        facts.largest_lent = std::max(facts.largest_lent, m);
        facts.any_lent = true;
        facts.lent_redefining = facts.lent_redefining || (m < redefining.size() && redefining[m] != 0);
      }
    }
    return facts;
  }
  // How many first values of the leader's row (made at `at`) a prefix of
  // its first `count` own keys reads: all of them when every member of the
  // later keys lies past every member it holds (its row is then the
  // leader's up to the first of those); none when the leader's row left
  // members out.
  [[nodiscard]] std::optional<std::uint32_t> prefix_length(const LeaderFacts& facts, std::uint32_t at,
                                                           std::uint32_t count) const {
    if (facts.excluded || count >= facts.smallest_from.size()) return std::nullopt;
    const ElementIdx later_smallest = facts.smallest_from[count];
    const ElementIdx held_largest = std::max(facts.largest_before[count], facts.any_lent ? facts.largest_lent : 0);
    const bool any_held = count > 0 || facts.any_lent;
    if (any_held && !(held_largest < later_smallest)) return std::nullopt;
    const auto row = made_row(at);
    return static_cast<std::uint32_t>(std::lower_bound(row.begin(), row.end(), later_smallest) - row.begin());
  }
  // What a run of the leader's own keys from the `skip`-th to its last,
  // after its first `head` keys, reads of its row (made at `at`): the lent
  // members and those of the first `head` keys as its head (the leader's
  // first values, all below every later key's member) and, as its tail,
  // the end of the row from the run's first member on, when every member
  // of the keys before the run lies below the run's. None when the leader's
  // row left members out, a key between the head and the run hides a lent
  // name, or the run stops short of the last key.
  [[nodiscard]] std::optional<RowRef> end_rows(const LeaderFacts& facts, std::uint32_t at, std::uint32_t skip,
                                               std::uint32_t count, std::uint32_t head_keys) const {
    const std::size_t keys = facts.smallest_from.size() - 1;
    if (facts.excluded || skip == 0 || head_keys > skip || std::size_t{skip} + count != keys) return std::nullopt;
    const auto hidden = std::lower_bound(facts.hiding.begin(), facts.hiding.end(), head_keys);
    if (hidden != facts.hiding.end() && *hidden < skip) return std::nullopt;
    const ElementIdx run_smallest = facts.smallest_from[skip];
    const ElementIdx after_head = facts.smallest_from[head_keys];
    if (!(facts.largest_before[skip] < run_smallest)) return std::nullopt;
    if (head_keys != 0 && !(facts.largest_before[head_keys] < after_head)) return std::nullopt;
    if (facts.any_lent && !(facts.largest_lent < after_head)) return std::nullopt;
    const auto row = made_row(at);
    const auto head = std::lower_bound(row.begin(), row.end(), after_head) - row.begin();
    const auto tail = std::lower_bound(row.begin(), row.end(), run_smallest) - row.begin();
    return RowRef{at, static_cast<std::uint32_t>(head), static_cast<std::uint32_t>(tail),
                  static_cast<std::uint32_t>(row.size() - static_cast<std::size_t>(tail))};
  }

  // Where a scope reading an end of its leader's keys (after its head) and
  // holding keys of its own between the two (a type along a chain that
  // changes a few of what it inherits) reads its row: the end of the
  // leader's row as its tail, and a head of its own made from the leader's
  // head and its own keys' members (`later` 4); the head's length is the
  // leader's, until made. None when the leader's end cannot be read (see
  // `end_rows`), an own key's name lies outside the gap between the head
  // and the run or hides a borrowed one, or a member of one redefines
  // under another name or is not below every member of the run.
  [[nodiscard]] std::optional<RowRef> own_head_rows(const ScopeMemberTable& table, const LeaderFacts& facts,
                                                    std::size_t k, std::uint32_t at,
                                                    const ScopeMemberTable::LeaderRun& run,
                                                    const std::vector<std::uint8_t>& redefining) const {
    const auto ref = end_rows(facts, at, run.skip, run.count, run.head);
    if (!ref) return std::nullopt;
    const auto [leader_first, leader_last] = table.own_key_bounds(representatives_[at]);
    if (leader_first + run.skip >= leader_last) return std::nullopt;
    const NameId run_name = table.keys()[leader_first + run.skip].name;
    const NameId head_name = run.head != 0 ? table.keys()[leader_first + run.head - 1].name : 0;
    const ElementIdx run_smallest = facts.smallest_from[run.skip];
    const auto [first, last] = table.own_key_bounds(representatives_[k]);
    for (std::uint32_t i = first; i < last; ++i) {
      const NameId name = table.keys()[i].name;
      if (name >= run_name || (run.head != 0 && name <= head_name)) return std::nullopt;
      if (std::binary_search(facts.lent_names.begin(), facts.lent_names.end(), name)) return std::nullopt;
      for (const ElementIdx m : table.members_at(i)) {
        if (!(m < run_smallest) || (m < redefining.size() && redefining[m] != 0)) return std::nullopt;
      }
    }
    return ref;
  }

  // Whether the representative at `k`, reading its leader's keys (made at
  // `at`) but for a gap of them after its head and holding keys of its
  // own, inherits the leader's members but those of the gap, and those of
  // its own keys, where the gap's members are its own (a member of a cycle
  // reading the first member's rows less the names it declares): the run
  // reaches the leader's last key, its own keys' names lie in the gap or
  // beside all of the leader's, and neither they nor the gap's hide a
  // borrowed entry (the two would hide different ones).
  [[nodiscard]] bool reads_leader_visible(const ScopeMemberTable& table, const ScopeMemberTable& own_members,
                                          const LeaderFacts& facts, std::size_t k, std::uint32_t at,
                                          const ScopeMemberTable::LeaderRun& run,
                                          const std::vector<std::uint8_t>& redefining) const {
    const auto [leader_first, leader_last] = table.own_key_bounds(representatives_[at]);
    // No row leaves members out (a member that redefines under another
    // name): the two rows would leave out different ones.
    if (facts.excluded || facts.lent_redefining || run.skip == 0 || run.head > run.skip ||
        std::size_t{run.skip} + run.count != leader_last - leader_first) {
      return false;
    }
    const std::vector<ScopeMemberKey>& keys = table.keys();
    const auto lent = [&](NameId name) {
      return std::binary_search(facts.lent_names.begin(), facts.lent_names.end(), name);
    };
    const auto redefines = [&](ElementIdx m) { return m < redefining.size() && redefining[m] != 0; };
    // The first member of the gap not its own stops the search.
    for (std::uint32_t i = leader_first + run.head; i < leader_first + run.skip; ++i) {
      const auto mine = own_members.lookup(representatives_[k], keys[i].name);
      for (const ElementIdx m : table.members_at(i)) {
        if (std::find(mine.begin(), mine.end(), m) == mine.end()) return false;
      }
      if (lent(keys[i].name)) return false;
    }
    const auto leader_keys_begin = keys.begin() + leader_first;
    const auto leader_keys_end = keys.begin() + leader_last;
    const auto [first, last] = table.own_key_bounds(representatives_[k]);
    for (std::uint32_t i = first; i < last; ++i) {
      const NameId name = keys[i].name;
      if (lent(name)) return false;
      for (const ElementIdx m : table.members_at(i)) {
        if (redefines(m)) return false;
      }
      const auto found = std::lower_bound(leader_keys_begin, leader_keys_end, name,
                                          [](const ScopeMemberKey& key, NameId n) { return key.name < n; });
      if (found == leader_keys_end || found->name != name) continue;
      const auto position = static_cast<std::uint32_t>(found - leader_keys_begin);
      if (position < run.head || position >= run.skip) return false;
    }
    return true;
  }

  static constexpr std::uint32_t kNotGathered = UINT32_MAX;
  static constexpr std::uint32_t kNoLeader = UINT32_MAX;
  std::vector<std::uint32_t> visible_leader_;
  std::vector<ElementIdx> representatives_;
  /// Per element its position among the representatives (kNotGathered for
  /// none) when they were marked; empty when they were sorted.
  std::vector<std::uint32_t> position_of_;
  std::vector<SlotChunk> chunks_;
  // Per position where its row is read; the leaders (by position) and what
  // their prefixes may read; where the rows made in the second pass start
  // in their chunks.
  std::vector<RowRef> refs_;
  std::unordered_map<std::uint32_t, LeaderFacts> leading_;
  std::unordered_map<std::size_t, std::uint32_t> starts_;
  /// Indices of the renamed redefinitions by owner, and per element
  /// whether it owns one.
  std::vector<std::uint32_t> by_owner_;
  std::vector<std::uint8_t> owners_;
};

// The gathered rows of a run of slots: the chunks and the inherited rows
// their shared slots read.
struct GatheredRows {
  InheritedRows inherited;
  std::vector<SlotChunk> chunks;
};

// Whether a scope whose representative reads its leader's rows but for a
// gap and holds keys of its own (see `InheritedRows::visible_leader`) sees
// what the leader's scope sees: its own and imported members (`mine`,
// sorted) hold every member of the gap, and with its own keys' members they
// are the leader scope's own and imported members, but for those the
// leader's row (`leader_row`) holds. `room` is room.
bool same_visible_as_leader(const ResolutionResults& resolution, std::span<const ElementIdx> mine,
                            ElementIdx representative, ElementIdx leader, std::span<const ElementIdx> leader_row,
                            std::vector<ElementIdx>& room) {
  const ScopeMemberTable& table = resolution.inheritance.members;
  const auto run = table.prefix_run(representative);
  if (!run || run->leader != leader) return false;
  const auto [leader_first, leader_last] = table.own_key_bounds(leader);
  if (leader_first + run->skip > leader_last) return false;
  for (std::uint32_t i = leader_first + run->head; i < leader_first + run->skip; ++i) {
    for (const ElementIdx m : table.members_at(i)) {
      if (!std::binary_search(mine.begin(), mine.end(), m)) return false;
    }
  }
  const auto in_row = [&](ElementIdx m) { return std::binary_search(leader_row.begin(), leader_row.end(), m); };
  // Its side: its own and imported members and its own keys' members the
  // leader's row lacks; then the leader's side: its scope's own and
  // imported members the row lacks. Each side sorted, the two compared.
  room.clear();
  for (const ElementIdx m : mine) {
    if (!in_row(m)) room.push_back(m);
  }
  const auto [first, last] = table.own_key_bounds(representative);
  for (std::uint32_t i = first; i < last; ++i) {
    for (const ElementIdx m : table.members_at(i)) {
      if (!in_row(m)) room.push_back(m);
    }
  }
  sort_unique_members(room);
  const std::size_t ours = room.size();
  for (const ScopeMemberTable* members : {&resolution.own_members, &resolution.imported_members}) {
    for (const ScopeEntry entry : members->entries(leader)) {
      for (const ElementIdx m : entry.members) {
        if (!in_row(m)) room.push_back(m);
      }
    }
  }
  const auto theirs = room.begin() + static_cast<std::ptrdiff_t>(ours);
  std::sort(theirs, room.end());
  const auto theirs_end = std::unique(theirs, room.end());
  return std::equal(room.begin(), theirs, theirs, theirs_end);
}

// The rows of the root (when `with_root`) and of the scopes first .. end - 1,
// chunk by chunk in slot order. Each row is what `gather_visible` gives:
// the own and imported members sorted and merged with the representative's
// row, which is sorted once for all the scopes that share it; a scope with
// neither own nor imported members shares that row.
GatheredRows gather_chunks(const ResolutionResults& resolution, std::uint32_t first, std::uint32_t end,
                           bool with_root) {
  const std::uint32_t count = end - first + (with_root ? 1 : 0);
  GatheredRows gathered{InheritedRows(resolution.inheritance, resolution.own_members, first, end), {}};
  const InheritedRows& inherited = gathered.inherited;
  std::vector<SlotChunk>& chunks = gathered.chunks;
  chunks.resize((count + kSlotChunk - 1) / kSlotChunk);
  (void)index::run_pass_jobs(chunks.size(), true, [&](std::size_t c) {
    std::vector<ElementIdx> scratch;
    std::vector<ElementIdx> kept;
    SlotChunk& chunk = chunks[c];
    const auto from = static_cast<std::uint32_t>(c * kSlotChunk);
    const std::uint32_t to = std::min(count, from + kSlotChunk);
    ScopeWalk own(resolution.own_members);
    ScopeWalk imported(resolution.imported_members);
    for (std::uint32_t i = from; i < to; ++i) {
      if (with_root && i == 0) {
        gather_visible(scratch, resolution, std::nullopt);
        chunk.values.insert(chunk.values.end(), scratch.begin(), scratch.end());
        chunk.ends.push_back(static_cast<std::uint32_t>(chunk.values.size()));
        continue;
      }
      const ElementIdx scope = first + i - (with_root ? 1 : 0);
      scratch.clear();
      own.append(scratch, scope);
      imported.append(scratch, scope);
      const auto representative = resolution.inheritance.representative(scope);
      const std::size_t k = representative ? inherited.position(*representative) : inherited.size();
      if (const auto at = k < inherited.size() ? inherited.visible_leader(k) : std::nullopt) {
        const ElementIdx leader = inherited.representative_at(*at);
        sort_unique_members(scratch);
        if (leader >= first && leader < scope && !inherited.filters(scope) && !inherited.filters(leader) &&
            same_visible_as_leader(resolution, scratch, *representative, leader, inherited.made_row(*at), kept)) {
          chunk.shared.push_back(SharedSlot{i - from, 0, 0, 0, 0, SharedSlot::kSameRow, false,
                                            leader - first + (with_root ? 1 : 0)});
          chunk.ends.push_back(static_cast<std::uint32_t>(chunk.values.size()));
          continue;
        }
        // Its own members and what it inherits, gathered as they stand
        // (no member of its entries redefines under another name).
        std::vector<ElementIdx>& inherits = kept;
        inherits.clear();
        for (const ScopeEntry entry : resolution.inheritance.members.entries(*representative)) {
          inherits.insert(inherits.end(), entry.members.begin(), entry.members.end());
        }
        sort_unique_members(inherits);
        std::vector<ElementIdx> room;
        bool filtered = false;
        const MemberRow shared = inherited.filter_row(resolution.inheritance, scope, MemberRow(inherits), room, filtered);
        std::set_union(scratch.begin(), scratch.end(), shared.begin(), shared.end(), std::back_inserter(chunk.values));
        chunk.ends.push_back(static_cast<std::uint32_t>(chunk.values.size()));
        continue;
      }
      bool filtered = false;
      const MemberRow shared = inherited.row_for(resolution.inheritance, scope, k, kept, filtered);
      if (scratch.empty() && !filtered) {
        if (!shared.empty()) {
          const auto ref = inherited.ref_at(k);
          chunk.shared.push_back(
              SharedSlot{i - from, ref.row, ref.length, ref.tail_start, ref.tail_length, ref.tail_row});
        }
      } else {
        sort_unique_members(scratch);
        if (!filtered && !shared.empty()) {
          const auto ref = inherited.ref_at(k);
          const auto whole = inherited.made_row(ref.row);
          const auto own = static_cast<std::uint32_t>(scratch.size());
          if (ref.tail_length == 0) {
            // The slot's own members that are the next values of the row
            // its inherited ones are the first of (a type along a chain,
            // each inheriting what the one above holds): it reads that row
            // further.
            const auto next = whole.subspan(ref.length);
            if (next.size() >= scratch.size() && std::equal(scratch.begin(), scratch.end(), next.begin())) {
              chunk.shared.push_back(SharedSlot{i - from, ref.row, ref.length + own});
              chunk.ends.push_back(static_cast<std::uint32_t>(chunk.values.size()));
              continue;
            }
          } else if (ref.tail_of() == ref.row && ref.tail_start >= ref.length + own &&
                     std::equal(scratch.begin(), scratch.end(), whole.begin() + (ref.tail_start - own))) {
            // The values just before its tail (a type along a chain
            // declared against its order, whose members come before all it
            // inherits but after the chain's lent ones): its tail starts
            // there.
            chunk.shared.push_back(
                SharedSlot{i - from, ref.row, ref.length, ref.tail_start - own, ref.tail_length + own});
            chunk.ends.push_back(static_cast<std::uint32_t>(chunk.values.size()));
            continue;
          }
        }
        // Members of its own below the inherited row's tail (a type along a
        // chain, whose members come before what it inherits of the later
        // links): a head of its own, the union of them and the inherited
        // head, and the tail read as the inherited row reads it.
        if (!filtered && !shared.tail().empty() && scratch.back() < shared.tail().front()) {
          const auto ref = inherited.ref_at(k);
          const auto head = shared.head();
          const auto start = static_cast<std::uint32_t>(chunk.values.size());
          std::set_union(scratch.begin(), scratch.end(), head.begin(), head.end(), std::back_inserter(chunk.values));
          chunk.shared.push_back(SharedSlot{i - from, ref.tail_of(),
                                            static_cast<std::uint32_t>(chunk.values.size()) - start, ref.tail_start,
                                            ref.tail_length, SharedSlot::kSameRow, true});
          chunk.ends.push_back(static_cast<std::uint32_t>(chunk.values.size()));
          continue;
        }
        // Both runs ascending without repeats: their union is the row.
        if (shared.tail().empty()) {
          const auto head = shared.head();
          std::set_union(scratch.begin(), scratch.end(), head.begin(), head.end(), std::back_inserter(chunk.values));
        } else {
          std::set_union(scratch.begin(), scratch.end(), shared.begin(), shared.end(),
                         std::back_inserter(chunk.values));
        }
      }
      chunk.ends.push_back(static_cast<std::uint32_t>(chunk.values.size()));
    }
    return true;
  });
  return gathered;
}

// Appends one row; false past 32 bits.
bool push_row(index::RangeTable<std::uint32_t>& slots, std::span<const ElementIdx> members) {
  const std::size_t start = slots.values.size();
  if (start + members.size() > UINT32_MAX) return false;
  slots.values.insert(slots.values.end(), members.begin(), members.end());
  slots.rows.push_back(index::RangeRow{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(slots.values.size())});
  return true;
}

// The values the gathered rows take in a table: each chunk's own, and each
// inherited row that some slot shares once.
std::size_t gathered_values(const GatheredRows& gathered) {
  std::vector<std::uint8_t> used(gathered.inherited.size(), 0);
  std::size_t total = 0;
  for (const SlotChunk& chunk : gathered.chunks) {
    total += chunk.values.size();
    for (const SharedSlot& shared : chunk.shared) {
      if (shared.own_head || shared.same_as != SharedSlot::kSameRow) continue;
      if (used[shared.row] == 0) total += gathered.inherited.made_row(shared.row).size();
      used[shared.row] = 1;
    }
  }
  return total;
}

// The tails of appended rows: per row with one, its position among the
// rows appended and its run of `runs`' values (runs overlap).
struct AppendedTails {
  std::vector<std::uint32_t> at;
  index::RangeTable<std::uint32_t> runs;
};

// Appends the gathered rows; a shared inherited row is placed where a slot
// first reads it, and every later slot that shares it reads the same values.
// A slot that reads a tail of such a row besides reads it in `tails`, where
// the row is placed once too. False past 32 bits.
bool append_chunks(index::RangeTable<std::uint32_t>& slots, AppendedTails& tails, const GatheredRows& gathered) {
  constexpr std::uint32_t kUnplaced = UINT32_MAX;
  const auto first_row = static_cast<std::uint32_t>(slots.rows.size());
  std::vector<std::uint32_t> placed(gathered.inherited.size(), kUnplaced);
  std::vector<std::uint32_t> placed_tail;
  for (const SlotChunk& chunk : gathered.chunks) {
    std::uint32_t start = 0;
    auto shared = chunk.shared.begin();
    for (std::uint32_t at = 0; at < chunk.ends.size(); ++at) {
      const std::uint32_t end = chunk.ends[at];
      if (shared != chunk.shared.end() && shared->slot == at && shared->same_as != SharedSlot::kSameRow) {
        // The row of an earlier slot, its tail too.
        const std::uint32_t from = first_row + shared->same_as;
        if (from >= slots.rows.size()) return false;
        const auto tail = std::lower_bound(tails.at.begin(), tails.at.end(), shared->same_as);
        if (tail != tails.at.end() && *tail == shared->same_as) {
          const index::RangeRow run = tails.runs.rows[static_cast<std::size_t>(tail - tails.at.begin())];
          tails.at.push_back(static_cast<std::uint32_t>(slots.rows.size()) - first_row);
          tails.runs.rows.push_back(run);
        }
        const index::RangeRow row = slots.rows[from];
        slots.rows.push_back(row);
        ++shared;
      } else if (shared != chunk.shared.end() && shared->slot == at) {
        // The whole row is placed where a slot first reads any of it; a
        // head of the slot's own is its values in the chunk.
        const std::uint32_t k = shared->row;
        if (!shared->own_head && placed[k] == kUnplaced) {
          if (!push_row(slots, gathered.inherited.made_row(k))) return false;
          placed[k] = slots.rows.back().start;
          slots.rows.pop_back();
        }
        if (shared->tail_length != 0) {
          const std::uint32_t t = shared->tail_of();
          if (placed_tail.empty()) placed_tail.assign(gathered.inherited.size(), kUnplaced);
          if (placed_tail[t] == kUnplaced) {
            if (!push_row(tails.runs, gathered.inherited.made_row(t))) return false;
            placed_tail[t] = tails.runs.rows.back().start;
            tails.runs.rows.pop_back();
          }
          const std::uint32_t tail = placed_tail[t] + shared->tail_start;
          tails.at.push_back(static_cast<std::uint32_t>(slots.rows.size()) - first_row);
          tails.runs.rows.push_back(index::RangeRow{tail, tail + shared->tail_length});
        }
        if (shared->own_head) {
          if (!push_row(slots, std::span<const ElementIdx>(chunk.values).subspan(start, end - start))) return false;
        } else {
          slots.rows.push_back(index::RangeRow{placed[k], static_cast<std::uint32_t>(placed[k] + shared->length)});
        }
        ++shared;
      } else if (!push_row(slots, std::span<const ElementIdx>(chunk.values).subspan(start, end - start))) {
        return false;
      }
      start = end;
    }
  }
  return true;
}

// The tails appended as the rows from slot `first` on have them; null
// when none has one.
std::shared_ptr<const MemberTails> member_tails(AppendedTails tails, std::size_t first) {
  if (tails.at.empty()) return nullptr;
  auto out = std::make_shared<MemberTails>();
  const std::uint32_t front = tails.at.front();
  out->first = first + front;
  out->rows.values = std::move(tails.runs.values);
  out->rows.rows.assign(std::size_t{tails.at.back() - front} + 1, index::RangeRow{});
  for (std::size_t i = 0; i < tails.at.size(); ++i) out->rows.rows[tails.at[i] - front] = tails.runs.rows[i];
  return out;
}


// Whether `scope`'s entries in `now` are those of `was` in `before`, the
// names of the build before read through `names`.
bool same_entries(const ScopeMemberTable& now, ElementIdx scope, const ScopeMemberTable& before, ElementIdx was,
                  const NameMap& names) {
  const ScopeEntries x = now.entries(scope);
  const ScopeEntries y = before.entries(was);
  auto i = x.begin();
  auto j = y.begin();
  const auto x_end = x.end();
  const auto y_end = y.end();
  for (; i != x_end && j != y_end; ++i, ++j) {
    const ScopeEntry p = *i;
    const ScopeEntry q = *j;
    if (p.name != names(q.name) || !std::equal(p.members.begin(), p.members.end(), q.members.begin(), q.members.end())) {
      return false;
    }
  }
  return i == x_end && j == y_end;
}

// Whether two entries' members are the same (most entries hold one).
bool same_members(std::span<const ElementIdx> p, std::span<const ElementIdx> q) noexcept {
  if (p.size() != q.size()) return false;
  if (p.size() == 1) return p.front() == q.front();
  return std::equal(p.begin(), p.end(), q.begin());
}

// Whether the own layer's keys [i, last) of `now` and [j, to) of `before`
// hold the same entries (keys without members passed over, as the entries
// pass them), the names of the build before read through `names`.
bool same_keys(const ScopeMemberTable& now, std::uint32_t i, std::uint32_t last, const ScopeMemberTable& before,
               std::uint32_t j, std::uint32_t to, const NameMap& names) {
  while (true) {
    std::span<const ElementIdx> p;
    std::span<const ElementIdx> q;
    for (; i < last && (p = now.members_at(i)).empty(); ++i) {
    }
    for (; j < to && (q = before.members_at(j)).empty(); ++j) {
    }
    if (i == last || j == to) return i == last && j == to;
    if (now.keys()[i].name != names(before.keys()[j].name) || !same_members(p, q)) return false;
    ++i;
    ++j;
  }
}

// Whether the own keys of `scope` in `now` and of `was` in `before` are the
// same key for key, those without members too (they may hide entries of
// their name below), names read through `names`. The names first, all of
// them (a scope holds a few dozen keys and their names are read in one
// pass), then the members.
bool same_keys_one_for_one(const ScopeMemberTable& now, ElementIdx scope, const ScopeMemberTable& before,
                           ElementIdx was, const NameMap& names) {
  const auto [first, last] = now.own_key_bounds(scope);
  const auto [from, to] = before.own_key_bounds(was);
  if (last - first != to - from) return false;
  const std::vector<ScopeMemberKey>& x = now.keys();
  const std::vector<ScopeMemberKey>& y = before.keys();
  for (std::uint32_t i = first, j = from; i < last; ++i, ++j) {
    if (x[i].name != names(y[j].name)) return false;
  }
  for (std::uint32_t i = first, j = from; i < last; ++i, ++j) {
    if (!same_members(now.members_at(i), before.members_at(j))) return false;
  }
  return true;
}

// Whether every later scope's entries in a table can be read from its own
// layer's keys alone: no scope of it borrows or reads a prefix, and its
// base (if any) is a flat table that holds no key of a later scope (codes
// past `first`'s).
bool later_keys_own(const ScopeMemberTable& table, std::uint32_t first) noexcept {
  if (table.loan_count() != 0 || table.prefix_count() != 0) return false;
  const ScopeMemberTable* base = table.base().get();
  if (base == nullptr) return true;
  if (base->base() != nullptr || base->loan_count() != 0 || base->prefix_count() != 0) return false;
  return base->keys().empty() || base->keys().back().scope_code <= first;
}

// Marks in `again` (by later scope, from `first` on) every later scope
// whose entries in `now` are not those of the same scope in `before`, the
// own layers' keys of both read once side by side (keys without members
// passed over, as the entries pass them), the names of the build before
// read through `names`. False (nothing marked) when a table's later
// scopes read more than their own keys: they are then compared one by one.
bool mark_changed_later_scopes(const ScopeMemberTable& now, const ScopeMemberTable& before, std::uint32_t first,
                               std::uint32_t n, const NameMap& names, std::vector<std::uint8_t>& again) {
  if (!later_keys_own(now, first) || !later_keys_own(before, first)) return false;
  const std::vector<ScopeMemberKey>& x = now.keys();
  const std::vector<ScopeMemberKey>& y = before.keys();
  // Later scopes' codes are first + 1 .. n.
  const std::uint32_t low = first + 1;
  const std::uint32_t high = n + 1;
  const auto from = [&](const std::vector<ScopeMemberKey>& keys) {
    return static_cast<std::size_t>(
        std::partition_point(keys.begin(), keys.end(), [&](const ScopeMemberKey& k) { return k.scope_code < low; }) -
        keys.begin());
  };
  std::size_t i = from(x);
  std::size_t j = from(y);
  const std::size_t i_end = x.size();
  const std::size_t j_end = y.size();
  const auto mark = [&](std::uint32_t code) { again[code - low] = 1; };
  while (true) {
    std::span<const ElementIdx> p;
    std::span<const ElementIdx> q;
    for (; i < i_end && (p = now.members_at(i)).empty(); ++i) {
    }
    for (; j < j_end && (q = before.members_at(j)).empty(); ++j) {
    }
    const std::uint32_t a = i < i_end ? std::min(x[i].scope_code, high) : high;
    const std::uint32_t b = j < j_end ? std::min(y[j].scope_code, high) : high;
    if (a == high && b == high) return true;
    // A key one side holds and the other does not: its scope differs.
    if (a < b) {
      mark(a);
      ++i;
      continue;
    }
    if (b < a) {
      mark(b);
      ++j;
      continue;
    }
    if (x[i].name != names(y[j].name) || !same_members(p, q)) mark(a);
    ++i;
    ++j;
  }
}

// Whether `scope` has the same entries in `now` as in `before` because
// both read them over one base (the same shared table, or copies of one
// built table), neither borrows for it, and their own layers hold the same
// keys for it (those without members too: they may hide the base's
// entries of their name), names read through `names`. False says nothing:
// the entries may still be the same. A scope of a layer's frozen rows that
// holds live members is so compared by its few own keys instead of its
// whole merged entries.
bool same_over_one_base(const ScopeMemberTable& now, ElementIdx scope, const ScopeMemberTable& before,
                        const NameMap& names) {
  const ScopeMemberTable* a = now.base().get();
  const ScopeMemberTable* b = before.base().get();
  if (a == nullptr || b == nullptr || (a != b && !a->same_build(*b))) return false;
  if (now.borrows(scope) || before.borrows(scope)) return false;
  return same_keys_one_for_one(now, scope, before, scope, names);
}

// The same for a scope of the later elements in a member table: read
// from its own layer's keys when it borrows nothing and the table's flat
// base holds none of its keys (the later scopes of a table over the
// library's), else entry by entry.
bool same_later_entries(const ScopeMemberTable& now, ElementIdx scope, const ScopeMemberTable& before,
                        ElementIdx was, const NameMap& names) {
  const auto in_own_layer = [](const ScopeMemberTable& table, ElementIdx s) {
    if (table.borrows(s)) return false;
    const ScopeMemberTable* base = table.base().get();
    if (base == nullptr) return true;
    if (base->base() != nullptr || base->loan_count() != 0 || base->prefix_count() != 0) return false;
    const auto [first, last] = base->own_key_bounds(s);
    return first == last;
  };
  if (!in_own_layer(now, scope) || !in_own_layer(before, was)) return same_entries(now, scope, before, was, names);
  const auto [first, last] = now.own_key_bounds(scope);
  const auto [from, to] = before.own_key_bounds(was);
  return same_keys(now, first, last, before, from, to, names);
}

// The same for what a representative inherits: its own keys compared one
// by one and what it borrows compared where it lies (the library's rows in
// both builds); a representative reading a run of another's keys is
// compared entry by entry.
bool same_inherited(const ScopeMemberTable& now, ElementIdx scope, const ScopeMemberTable& before, ElementIdx was,
                    const NameMap& names) {
  if (now.prefix_run(scope) || before.prefix_run(was)) return same_entries(now, scope, before, was, names);
  // Key for key, those without members too (they may hide what is
  // borrowed under their name).
  if (!same_keys_one_for_one(now, scope, before, was, names)) return false;
  // What both borrow read in the same place (the same lenders of the same
  // tables): the same entries, without a look at them.
  if (now.same_borrowed(scope, before, was)) return true;
  if (now.borrows(scope) != before.borrows(was)) return false;
  if (!now.borrows(scope)) return true;
  if (now.borrowed_entries(scope).same_runs(before.borrowed_entries(was))) return true;
  return same_entries(now, scope, before, was, names);
}

#ifndef NDEBUG
// Whether what `scope` inherits in `now` and `was` in `before` are the
// same members entry for entry, in the same order (the rows of one origin:
// their names are the same numbers, which the two builds may give to
// other texts where a letter typed into a name moved them).
bool same_inherited_members(const ScopeMemberTable& now, ElementIdx scope, const ScopeMemberTable& before,
                            ElementIdx was) {
  const ScopeEntries x = now.entries(scope);
  const ScopeEntries y = before.entries(was);
  auto i = x.begin();
  auto j = y.begin();
  for (; i != x.end() && j != y.end(); ++i, ++j) {
    const ScopeEntry p = *i;
    const ScopeEntry q = *j;
    if (p.name != q.name || !same_members(p.members, q.members)) return false;
  }
  return i == x.end() && j == y.end();
}
#endif

// Whether two builds' renamed redefinitions are the same (names read
// through `names`), which the rows of every scope read.
bool same_renamed(const ResolutionResults& resolution, const ResolutionResults& before, const NameMap& names) {
  const std::vector<RenamedRedefinition>& a = resolution.inheritance.renamed;
  const std::vector<RenamedRedefinition>& b = before.inheritance.renamed;
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].member != b[k].member || a[k].owner != b[k].owner || a[k].feature != b[k].feature ||
        a[k].name != names(b[k].name)) {
      return false;
    }
  }
  return true;
}

// The rows of the later scopes (slots first + 1 .. n) taken from the build
// before (`before_rows` and `before`, of a model of as many elements on the
// same library): a scope whose own and imported entries, representative
// and what that inherits are the same in both builds (and the renamed
// redefinitions the same everywhere) has the row it had, read in place in
// a copy of the previous rows' values; the other scopes' rows are gathered
// and appended; `names` reads the build before's text ids as this build
// numbers them. What a representative inherits is the same where the
// resolution's rows of it have one origin in both builds (kept as they
// stood, or taken from a walk of the same inputs); only the others are
// compared. None when the build before cannot serve (other text pools
// below the workspace's: no `names`, rows with tails, more than a quarter of the
// scopes changed, or more than a quarter of the values no longer read):
// the rows are then gathered whole.
std::optional<index::RangeTable<std::uint32_t>> kept_later_rows(const ResolutionResults& resolution,
                                                                const index::PublicationIndex& previous,
                                                                std::uint32_t first, std::uint32_t n,
                                                                std::size_t& kept,
                                                                std::vector<std::uint32_t>& gathered,
                                                                const NameMap* names, index::LibraryRowChanges* changes) {
  const VisibleMemberIndex& before_rows = previous.member_rows.get();
  const ResolutionResults& before = previous.resolution.get();
  if (before_rows.tails != nullptr || before_rows.slots.row_count() != std::size_t{n} + 1 ||
      before_rows.slots.base_row_count() != std::size_t{first} + 1 || before_rows.slots.layered_base() != nullptr) {
    return std::nullopt;
  }
  if (names == nullptr || !same_renamed(resolution, before, *names)) return std::nullopt;
  const std::uint32_t later = n - first;
  // Per later scope whether its row is gathered again; per representative
  // (met first at a scope) whether what it inherits is the same.
  std::vector<std::uint8_t> again(later, 0);
  // The own and imported tables read whole where their later scopes hold
  // their own keys alone, else scope by scope.
  const bool own_read = mark_changed_later_scopes(resolution.own_members, before.own_members, first, n, *names, again);
  const bool imported_read =
      mark_changed_later_scopes(resolution.imported_members, before.imported_members, first, n, *names, again);
  // Per later representative met, the representative of the build before
  // it was compared with (plus one; zero: none yet) and the verdict. A
  // later element's representative is a later element; another pair (a
  // representative whose elements had several before) is compared again.
  struct InheritedVerdict {
    ElementIdx was_plus_one = 0;
    bool same = false;
  };
  std::vector<InheritedVerdict> inherited_same(later);
  // The verdicts of representatives outside the later elements (library
  // types inherited through by many later usages), by pair.
  std::unordered_map<std::uint64_t, bool> outside_same;
  std::size_t count = 0;
  std::size_t by_origin = 0;
  std::size_t compared = 0;
  for (ElementIdx e = first; e < n; ++e) {
    bool same = again[e - first] == 0 &&
                (own_read || same_later_entries(resolution.own_members, e, before.own_members, e, *names)) &&
                (imported_read ||
                 same_later_entries(resolution.imported_members, e, before.imported_members, e, *names));
    if (same) {
      const auto a = resolution.inheritance.representative(e);
      const auto b = before.inheritance.representative(e);
      if (a.has_value() != b.has_value()) {
        same = false;
      } else if (a) {
        const auto compare = [&] {
          // Rows of one origin are the same entries, their names the same
          // numbers (which may name other texts in the two builds: the
          // rows read only their members): only rows of other origins
          // (walked again, or of none known) are compared.
          const std::uint64_t origin = resolution.inheritance.origin_of(*a);
          if (origin != 0 && origin == before.inheritance.origin_of(*b)) {
            ++by_origin;
#ifndef NDEBUG
            if (!same_inherited_members(resolution.inheritance.members, *a, before.inheritance.members, *b)) {
              throw index::InternalError("member rows: the inherited rows of representative " + std::to_string(*a) +
                                         " differ from the build before's of the same origin");
            }
#endif
            return true;
          }
          ++compared;
          return same_inherited(resolution.inheritance.members, *a, before.inheritance.members, *b, *names);
        };
        if (*b == UINT32_MAX) {
          same = compare();
        } else if (*a < first || *a >= n) {
          const auto [it, inserted] = outside_same.try_emplace((std::uint64_t{*a} << 32) | *b, false);
          if (inserted) it->second = compare();
          same = it->second;
        } else {
          InheritedVerdict& verdict = inherited_same[*a - first];
          if (verdict.was_plus_one != *b + 1) verdict = InheritedVerdict{*b + 1, compare()};
          same = verdict.same;
        }
      }
    }
    if (!same) {
      again[e - first] = 1;
      if (++count * 4 > later) return std::nullopt;
    }
  }
  // The previous rows: the run of own rows it kept, from its own start.
  const index::RangeTable<std::uint32_t>& held = before_rows.slots.own_rows();
  const std::size_t held_start = before_rows.slots.own_start();
  if (held_start < std::size_t{first} + 1 || held_start + held.rows.size() > std::size_t{n} + 1) return std::nullopt;
  // Values no row reads any longer (rows gathered again were appended):
  // past a quarter of them, the rows are gathered whole again.
  {
    std::vector<index::RangeRow> ranges;
    ranges.reserve(held.rows.size());
    for (const index::RangeRow& row : held.rows) {
      if (row.end > row.start) ranges.push_back(row);
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const index::RangeRow& a, const index::RangeRow& b) { return a.start < b.start; });
    std::size_t read = 0;
    std::uint32_t reach = 0;
    for (const index::RangeRow& row : ranges) {
      if (row.end <= reach) continue;
      read += row.end - std::max(row.start, reach);
      reach = row.end;
    }
    if ((held.values.size() - read) * 4 > held.values.size()) return std::nullopt;
  }
  index::RangeTable<std::uint32_t> rows;
  rows.values = held.values;
  rows.rows.assign(later, index::RangeRow{});
  std::copy(held.rows.begin(), held.rows.end(),
            rows.rows.begin() + static_cast<std::ptrdiff_t>(held_start - first - 1));
  std::vector<ElementIdx> scratch;
  gathered.clear();
  for (std::uint32_t i = 0; i < later; ++i) {
    if (again[i] == 0) continue;
    gathered.push_back(first + i);
    gather_visible(scratch, resolution, first + i);
    if (!push_row(rows, scratch)) return std::nullopt;
    rows.rows[i] = rows.rows.back();
    rows.rows.pop_back();
  }
  kept = later - count;
  if (changes != nullptr) {
    changes->representatives_by_origin = by_origin;
    changes->representatives_compared = compared;
  }
  return rows;
}

}  // namespace relation_tables_impl

index::Indexed<VisibleMemberIndex> build_member_rows(std::uint32_t n, const RelationTable&, const RelationTable&,
                                                     const ResolutionResults& resolution) {
  namespace impl = relation_tables_impl;
  if (n == UINT32_MAX) return index::StorageError::capacity();
  // Every slot is gathered on its own: in chunks on the pool, joined in
  // slot order.
  const impl::GatheredRows gathered = impl::gather_chunks(resolution, 0, n, true);
  const std::size_t total = impl::gathered_values(gathered);
  if (total > UINT32_MAX) return index::StorageError::capacity();
  index::RangeTable<std::uint32_t> slots;
  slots.rows.reserve(std::size_t{n} + 1);
  slots.values.reserve(total);
  impl::AppendedTails tails;
  if (!impl::append_chunks(slots, tails, gathered)) return index::StorageError::capacity();
  return VisibleMemberIndex::frozen(std::move(slots), impl::member_tails(std::move(tails), 0));
}

index::Indexed<VisibleMemberIndex> build_member_rows(std::uint32_t n, const RelationTable& relations_1,
                                                     const RelationTable& relations_2,
                                                     const ResolutionResults& resolution,
                                                     const index::LibraryBase& library,
                                                     index::LibraryRowChanges* changes,
                                                     const index::PublicationIndex* previous,
                                                     const lower::FrozenLoweredModel* model) {
  namespace impl = relation_tables_impl;
  if (!library) return build_member_rows(n, relations_1, relations_2, resolution);
  if (n == UINT32_MAX) return index::StorageError::capacity();
  // The library's slots are one frozen table: the build reads them in
  // place, replacing only the rows it changes.
  const index::LayeredRangeTable<std::uint32_t>& library_slots = library.index->member_rows->slots;
  if (!library_slots.base() || !library_slots.own_rows().rows.empty() || !library_slots.replaced_rows().empty()) {
    return index::StorageError::invalid();
  }
  const index::RangeTable<std::uint32_t>& base = *library_slots.base();
  const std::shared_ptr<const MemberTails>& library_tails = library.index->member_rows->tails;
  const ResolutionResults& own = library.index->resolution;
  const std::uint32_t first = library.elements;
  if (first > n || base.rows.size() != std::size_t{first} + 1) {
    return index::StorageError::invalid();
  }
  // Per library scope, whether the build gives it the library build's
  // members: the same own and imported entries and the same inherited
  // entries (the representatives may differ by number; their entries
  // decide). A scope whose inputs differ is gathered again, and its row is
  // kept when it differs from the library's. In chunks on the pool.
  struct Changed {
    std::vector<ElementIdx> elements;
    impl::SlotChunk rows;
  };
  // A resolution that read the library's member tables in place (its
  // tables layered over them) gives every library scope the library
  // build's members but those its own layers name: a layer's frozen
  // package holding live members under its key. Only those are compared.
  const bool in_place = resolution.own_members.base().get() == &own.own_members &&
                        resolution.imported_members.base().get() == &own.imported_members &&
                        resolution.inheritance.members.base().get() == &own.inheritance.members;
  std::vector<ElementIdx> named_below;
  if (in_place) {
    for (const ScopeMemberTable* table : {&resolution.own_members, &resolution.imported_members}) {
      for (const ScopeMemberKey& key : table->keys()) {
        if (key.has_scope() && key.scope() < first) named_below.push_back(key.scope());
      }
    }
    std::sort(named_below.begin(), named_below.end());
    named_below.erase(std::unique(named_below.begin(), named_below.end()), named_below.end());
  }
  const std::size_t scope_count = in_place ? named_below.size() : first;
  const auto scope_at = [&](std::size_t i) { return in_place ? named_below[i] : static_cast<ElementIdx>(i); };
  // Those scopes (a layer's frozen packages holding live members) have the
  // rows they had in the build before on the same rows (a keystroke's after
  // the last one's) where their entries are the ones they had there: their
  // members are not gathered again.
  // The build before's text ids as this build numbers them: made once,
  // for both comparisons here and for the first-of-name marks after them
  // (held in `changes`).
  const bool previous_comparable = previous != nullptr && model != nullptr &&
                                   index::same_library_rows(previous->library.get(), library.index.get()) &&
                                   previous->model.tables.elements.size() == std::size_t{n};
  std::optional<index::NameMap> own_names;
  bool own_names_made = false;
  const auto previous_names = [&]() -> const index::NameMap* {
    std::optional<index::NameMap>& held = changes != nullptr ? changes->previous_names : own_names;
    bool& made = changes != nullptr ? changes->previous_names_made : own_names_made;
    if (!made) {
      held = index::NameMap::of(model->texts, previous->model.texts);
      made = true;
    }
    return held ? &*held : nullptr;
  };
  const index::PublicationIndex* before_index = nullptr;
  const index::NameMap* before_names = nullptr;
  if (in_place && !named_below.empty() && previous_comparable) {
    before_names = previous_names();
    if (before_names != nullptr && impl::same_renamed(resolution, previous->resolution.get(), *before_names)) {
      before_index = previous;
    }
  }
  std::vector<Changed> changed((scope_count + impl::kSlotChunk - 1) / impl::kSlotChunk);
  (void)index::run_pass_jobs(changed.size(), true, [&](std::size_t c) {
    std::unordered_map<std::uint64_t, bool> inherited_same;
    std::unordered_map<std::uint64_t, bool> inherited_as_before;
    std::vector<ElementIdx> scratch;
    // Whether the scope's entries are those it had in the build before.
    const auto as_before = [&](ElementIdx e) {
      const ResolutionResults& before = before_index->resolution.get();
      const index::NameMap& names = *before_names;
      // A frozen scope's own keys first: both builds read the rest of its
      // entries from the layer's tables.
      const auto same = [&](const ScopeMemberTable& now_table, const ScopeMemberTable& before_table) {
        return impl::same_over_one_base(now_table, e, before_table, names) ||
               impl::same_later_entries(now_table, e, before_table, e, names);
      };
      if (!same(resolution.own_members, before.own_members) ||
          !same(resolution.imported_members, before.imported_members)) {
        return false;
      }
      const auto a = resolution.inheritance.representative(e);
      const auto b = before.inheritance.representative(e);
      if (!a || !b) return !a && !b;
      const std::uint64_t key = (std::uint64_t{*a} << 32) | *b;
      const auto [it, inserted] = inherited_as_before.try_emplace(key, false);
      if (inserted) {
        it->second = impl::same_inherited(resolution.inheritance.members, *a, before.inheritance.members, *b, names);
      }
      return it->second;
    };
    const auto same_inputs = [&](ElementIdx e) {
      if (!same_scope_entries(resolution.own_members, e, own.own_members, e) ||
          !same_scope_entries(resolution.imported_members, e, own.imported_members, e)) {
        return false;
      }
      const auto a = resolution.inheritance.representative(e);
      const auto b = own.inheritance.representative(e);
      if (!a || !b) return !a && !b;
      const std::uint64_t key = (std::uint64_t{*a} << 32) | *b;
      const auto [it, inserted] = inherited_same.try_emplace(key, false);
      if (inserted) it->second = same_scope_entries(resolution.inheritance.members, *a, own.inheritance.members, *b);
      return it->second;
    };
    const std::size_t from = c * impl::kSlotChunk;
    const std::size_t to = std::min(scope_count, from + impl::kSlotChunk);
    for (std::size_t i = from; i < to; ++i) {
      const ElementIdx e = scope_at(i);
      if (same_inputs(e)) continue;
      const std::span<const std::uint32_t> head = index::index_range_row(base, std::size_t{e} + 1);
      const MemberRow kept =
          library_tails != nullptr ? MemberRow(head, library_tails->row(std::size_t{e} + 1)) : MemberRow(head);
      // The row of the build before is read where that build holds it.
      MemberRow row;
      if (before_index != nullptr && as_before(e)) {
        row = before_index->member_rows.get().row(std::size_t{e} + 1);
#ifndef NDEBUG
        // Checked builds gather the row again and compare.
        std::vector<ElementIdx> again;
        impl::gather_visible(again, resolution, e);
        if (!std::equal(again.begin(), again.end(), row.begin(), row.end())) {
          throw index::InternalError("member rows: the row of element " + std::to_string(e) +
                                     " taken from the build before is not the row gathered again");
        }
#endif
      } else {
        impl::gather_visible(scratch, resolution, e);
        row = MemberRow(scratch);
      }
      if (row == kept) continue;
      changed[c].elements.push_back(e);
      for (const std::span<const std::uint32_t> piece : row.pieces()) {
        changed[c].rows.values.insert(changed[c].rows.values.end(), piece.begin(), piece.end());
      }
      changed[c].rows.ends.push_back(static_cast<std::uint32_t>(changed[c].rows.values.size()));
    }
    return true;
  });

  // The root's row (the roots of every document) and the changed library
  // scopes' rows replace the library's; the later scopes' rows follow. The
  // overlay's values are the chunks' own, moved (the first) or appended in
  // turn, then the root's: its row is the overlay's first all the same.
  std::vector<std::uint32_t> replaced;
  index::RangeTable<std::uint32_t> overlay;
  std::size_t changed_count = 1;
  std::size_t changed_values = 0;
  for (const Changed& chunk : changed) {
    changed_count += chunk.elements.size();
    changed_values += chunk.rows.values.size();
  }
  std::vector<ElementIdx> root;
  impl::gather_visible(root, resolution, std::nullopt);
  if (changed_values + root.size() > UINT32_MAX) return index::StorageError::capacity();
  replaced.reserve(changed_count);
  overlay.rows.reserve(changed_count);
  replaced.push_back(0);
  overlay.rows.push_back(index::RangeRow{});
  for (Changed& chunk : changed) {
    if (chunk.elements.empty()) continue;
    const auto offset = static_cast<std::uint32_t>(overlay.values.size());
    if (overlay.values.empty()) {
      overlay.values = std::move(chunk.rows.values);
      overlay.values.reserve(changed_values + root.size());
    } else {
      overlay.values.insert(overlay.values.end(), chunk.rows.values.begin(), chunk.rows.values.end());
    }
    std::uint32_t start = 0;
    for (std::size_t k = 0; k < chunk.elements.size(); ++k) {
      const std::uint32_t end = chunk.rows.ends[k];
      replaced.push_back(chunk.elements[k] + 1);
      overlay.rows.push_back(index::RangeRow{offset + start, offset + end});
      start = end;
      if (changes != nullptr) changes->member_rows.push_back(chunk.elements[k]);
    }
  }
  const auto root_start = static_cast<std::uint32_t>(overlay.values.size());
  overlay.values.insert(overlay.values.end(), root.begin(), root.end());
  overlay.rows.front() = index::RangeRow{root_start, static_cast<std::uint32_t>(overlay.values.size())};
  // The later scopes' rows: those of the build before where their inputs
  // are its own (an editor's build of the same model's size on the same
  // library), else gathered in chunks.
  const auto gather_later = [&](index::RangeTable<std::uint32_t>& later_rows,
                                impl::AppendedTails& tails) -> index::Indexed<bool> {
    const impl::GatheredRows later = impl::gather_chunks(resolution, first, n, false);
    const std::size_t total = impl::gathered_values(later);
    if (total > UINT32_MAX) return index::StorageError::capacity();
    later_rows.rows.reserve(n - first);
    later_rows.values.reserve(total);
    if (!impl::append_chunks(later_rows, tails, later)) return index::StorageError::capacity();
    return true;
  };
  std::optional<index::RangeTable<std::uint32_t>> kept;
  if (previous_comparable) {
    std::size_t kept_rows = 0;
    std::vector<std::uint32_t> gathered;
    kept = impl::kept_later_rows(resolution, *previous, first, n, kept_rows, gathered, previous_names(), changes);
    if (kept && changes != nullptr) {
      changes->kept_member_rows = kept_rows;
      changes->member_rows_kept = true;
      changes->gathered_member_rows = std::move(gathered);
    }
  }
  index::RangeTable<std::uint32_t> later_rows;
  impl::AppendedTails tails;
  if (kept) {
    later_rows = std::move(*kept);
  } else if (auto gathered = gather_later(later_rows, tails); !gathered.ok()) {
    return gathered.error();
  }

  VisibleMemberIndex index;
  index.slots = index::LayeredRangeTable<std::uint32_t>::over(library_slots);
  index.slots.set_overlay(std::move(replaced), std::move(overlay));
  index.slots.set_own_rows(std::move(later_rows));
  // The own rows are the slots from the first workspace element's on.
  index.tails = impl::member_tails(std::move(tails), std::size_t{first} + 1);
  index.library_tails = library_tails;
#ifndef NDEBUG
  // Checked builds: every row taken from the build before is the row
  // gathered again.
  if (kept) {
    index::RangeTable<std::uint32_t> again_rows;
    impl::AppendedTails again_tails;
    if (auto gathered = gather_later(again_rows, again_tails); !gathered.ok()) return gathered.error();
    VisibleMemberIndex again;
    again.slots = index::LayeredRangeTable<std::uint32_t>::over(library_slots);
    again.slots.set_own_rows(std::move(again_rows));
    again.tails = impl::member_tails(std::move(again_tails), std::size_t{first} + 1);
    for (std::size_t slot = std::size_t{first} + 1; slot <= n; ++slot) {
      if (!(index.row(slot) == again.row(slot))) {
        throw index::InternalError("member rows: the row of element " + std::to_string(slot - 1) +
                                   " taken from the build before is not the row gathered again");
      }
    }
  }
#endif
  return index;
}

}  // namespace velmar::sysml_resolution::resolve
