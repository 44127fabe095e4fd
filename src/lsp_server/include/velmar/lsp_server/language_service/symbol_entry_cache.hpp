#pragma once

// The symbol entries of each document met lately, by URI and content
// digest: a document whose text did not change lists the same entries. A
// document without a parse is listed afresh every time (its entries cannot
// be keyed by content). Entries unused for `kStale` rounds are dropped once
// the cache holds many documents. Safe to share between threads: each
// session holds one, which its workspace-symbol and library-search
// requests fill and its statistics count.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velmar/lsp_server/language_service/workspace_symbols.hpp"
#include "velmar/sysml_query/facade.hpp"

namespace velmar::lsp_server::language_service {

class SymbolEntryCache {
 public:
  using Entries = std::shared_ptr<const std::vector<WorkspaceSymbolEntry>>;

  /// The entries of document `d` of the publication.
  Entries entries_of(const sysml_resolution::publication::SemanticPublication& publication, std::size_t d) {
    const std::string identity(
        sysml_resolution::publication::publication_document_uri(publication, static_cast<std::uint32_t>(d + 1))
            .value_or(std::string_view()));
    if (d >= publication.parsed_documents.size() || !publication.parsed_documents[d]) {
      return std::make_shared<const std::vector<WorkspaceSymbolEntry>>(
          document_symbol_entries(publication, identity));
    }
    std::string key = identity;
    key.push_back('\0');
    const auto& digest = publication.parsed_documents[d]->digest();
    key.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    {
      const std::lock_guard lock(mutex_);
      if (const auto found = cache_.find(key); found != cache_.end()) {
        found->second.used = generation_;
        return found->second.entries;
      }
    }
    auto made = std::make_shared<const std::vector<WorkspaceSymbolEntry>>(
        document_symbol_entries(publication, identity));
    const std::lock_guard lock(mutex_);
    cache_[std::move(key)] = Slot{made, generation_};
    return made;
  }

  /// The documents whose entries are held.
  [[nodiscard]] std::size_t size() const {
    const std::lock_guard lock(mutex_);
    return cache_.size();
  }

  /// Ends a round (a request or a search) that read `documents` documents.
  void end_round(std::size_t documents) {
    const std::lock_guard lock(mutex_);
    ++generation_;
    if (cache_.size() <= 2 * documents + 64) return;
    for (auto it = cache_.begin(); it != cache_.end();) {
      it = generation_ - it->second.used > kStale ? cache_.erase(it) : std::next(it);
    }
  }

 private:
  static constexpr std::uint64_t kStale = 8;
  struct Slot {
    Entries entries;
    std::uint64_t used = 0;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Slot, std::less<>> cache_;
  std::uint64_t generation_ = 0;
};

}  // namespace velmar::lsp_server::language_service
