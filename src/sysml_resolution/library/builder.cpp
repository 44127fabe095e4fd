#include "velmar/sysml_resolution/library/builder.hpp"

#include <algorithm>
#include <map>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "velmar/sysml_parser/ast/root.hpp"
#include "velmar/sysml_parser/diagnostic_codes.hpp"
#include "velmar/sysml_parser/reparse.hpp"
#include "velmar/sysml_resolution/core/digests.hpp"
#include "library/stratum_build.hpp"
#include "lower/store.hpp"
#include "pipeline/member_layer_move.hpp"
#include "pipeline/pipeline.hpp"
#include "resolve/imports.hpp"
#include "publication_index/publication_index.hpp"
#include "syntax/differing_bytes.hpp"
#include "stratum/stratum.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution::pipeline {

PublicationBuilder::PublicationBuilder(std::shared_ptr<syntax::SyntaxAuthority> authority)
    : PublicationBuilder(std::move(authority), std::make_shared<lower::LoweringStore>()) {}

PublicationBuilder::PublicationBuilder(std::shared_ptr<syntax::SyntaxAuthority> authority,
                                       std::shared_ptr<lower::LoweringStore> store)
    : authority_(std::move(authority)), store_(std::move(store)) {}

PublicationBuilder::PublicationBuilder(std::shared_ptr<syntax::SyntaxAuthority> authority,
                                       std::shared_ptr<lower::LoweringStore> store,
                                       std::shared_ptr<StratumCache> shared)
    : authority_(std::move(authority)), store_(std::move(store)), shared_(std::move(shared)) {}

SharedStratum StratumCache::find(const sysml_source::Digest32& digest) const {
  const std::lock_guard lock(mutex_);
  for (const auto& [key, stratum] : entries_) {
    if (key == digest) return stratum.lock();
  }
  return nullptr;
}

SharedStratum StratumCache::offer(SharedStratum stratum, const sysml_source::Digest32& digest) {
  const std::lock_guard lock(mutex_);
  std::erase_if(entries_, [](const auto& entry) { return entry.second.expired(); });
  for (const auto& [key, held] : entries_) {
    if (key != digest) continue;
    if (SharedStratum live = held.lock()) return live;
  }
  entries_.emplace_back(digest, stratum);
  return stratum;
}

std::size_t StratumCache::live_count() const {
  const std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& entry : entries_) count += entry.second.expired() ? 0 : 1;
  return count;
}

SharedStratum PublicationBuilder::current_stratum() const {
  const std::lock_guard lock(mutex_);
  return stratum_;
}

SharedStratum PublicationBuilder::project_layer() const {
  const std::lock_guard lock(mutex_);
  return layer_;
}

void PublicationBuilder::set_project_layer(SharedStratum layer) {
  SharedStratum previous;
  const std::lock_guard lock(mutex_);
  previous = std::exchange(layer_, std::move(layer));
}

SharedStratum PublicationBuilder::member_layer() const {
  const std::lock_guard lock(mutex_);
  return member_layer_;
}

SharedStratum PublicationBuilder::set_member_layer(SharedStratum layer) {
  const std::lock_guard lock(mutex_);
  replaced_member_layer_ = member_layer_ ? member_layer_->seed.publication : nullptr;
  return std::exchange(member_layer_, std::move(layer));
}

bool PublicationBuilder::built_on_member_layer(const publication::SemanticPublication& publication) const {
  const index::PublicationIndex* base = publication.index().library.get();
  if (base == nullptr) return false;
  const std::lock_guard lock(mutex_);
  if (member_layer_ && member_layer_->seed.publication && base == &member_layer_->seed.publication->index()) {
    return true;
  }
  const auto replaced = replaced_member_layer_.lock();
  return replaced && base == &replaced->index();
}

SharedStratum PublicationBuilder::drop_member_layer(const SharedStratum& stale) {
  return replace_member_layer(stale, nullptr);
}

SharedStratum PublicationBuilder::replace_member_layer(const SharedStratum& stale, SharedStratum moved) {
  const std::lock_guard lock(mutex_);
  if (!stale || member_layer_ != stale) return nullptr;
  return std::exchange(member_layer_, std::move(moved));
}

SharedStratum PublicationBuilder::spare_member_layer() const {
  const std::lock_guard lock(mutex_);
  return spare_member_layer_;
}

SharedStratum PublicationBuilder::set_spare_member_layer(SharedStratum layer) {
  const std::lock_guard lock(mutex_);
  return std::exchange(spare_member_layer_, std::move(layer));
}

SharedStratum PublicationBuilder::take_spare_member_layer(const SharedStratum& spare, SharedStratum placed) {
  const std::lock_guard lock(mutex_);
  if (spare && spare_member_layer_ == spare) spare_member_layer_.reset();
  replaced_member_layer_ = member_layer_ ? member_layer_->seed.publication : nullptr;
  return std::exchange(member_layer_, std::move(placed));
}

SharedStratum PublicationBuilder::make_current(SharedStratum stratum, const sysml_source::Digest32& digest) const {
  SharedStratum released = std::exchange(other_, std::exchange(stratum_, std::move(stratum)));
  other_digest_ = std::exchange(digest_, digest);
  if (!other_) other_digest_ = {};
  return released;
}

SharedStratum PublicationBuilder::cached_stratum(const sysml_source::Digest32& digest) const {
  SharedStratum released;
  {
    const std::lock_guard lock(mutex_);
    if (stratum_ && digest_ == digest) return stratum_;
    if (other_ && other_digest_ == digest) {
      std::swap(stratum_, other_);
      std::swap(digest_, other_digest_);
      return stratum_;
    }
  }
  if (!shared_) return nullptr;
  SharedStratum found = shared_->find(digest);
  if (!found) return nullptr;
  const std::lock_guard lock(mutex_);
  released = make_current(found, digest);
  return found;
}

SharedStratum PublicationBuilder::offer_stratum(SharedStratum stratum, const sysml_source::Digest32& digest) {
  if (shared_) stratum = shared_->offer(std::move(stratum), digest);
  SharedStratum released;
  const std::lock_guard lock(mutex_);
  if (stratum_ && digest_ == digest) return stratum_;
  released = make_current(std::move(stratum), digest);
  return stratum_;
}

SharedPublicationBuilder new_publication_builder(std::shared_ptr<syntax::SyntaxAuthority> authority) {
  return std::make_shared<PublicationBuilder>(std::move(authority));
}

SharedPublicationBuilder new_publication_builder(std::shared_ptr<syntax::SyntaxAuthority> authority,
                                                 std::shared_ptr<lower::LoweringStore> store) {
  return std::make_shared<PublicationBuilder>(std::move(authority), std::move(store));
}

sysml_source::Digest32 library_sources_digest(std::span<const BuildSource> library_sources) {
  sysml_source::Blake3Hasher hasher = sysml_source::hasher_with_length_prefixed(index::kLibraryStratumDomain);
  for (const BuildSource& source : library_sources) {
    sysml_source::hash_library_source_fields(hasher, source.uri, static_cast<std::uint8_t>(source.kind),
                                             static_cast<std::uint8_t>(source.dialect), source.digest,
                                             source.library_root_slot, source.library_relative_path);
  }
  return sysml_source::finalize_digest(hasher);
}

namespace {

// The cache key of a stratum made for fewer needs than all: the library's
// digest and the needs under another domain.
sysml_source::Digest32 reduced_stratum_key(const sysml_source::Digest32& digest, library::StratumNeeds needs) {
  sysml_source::Blake3Hasher hasher = sysml_source::hasher_with_length_prefixed("library-stratum-for-fewer-needs");
  sysml_source::hash_digest_field(hasher, digest);
  const std::uint8_t flags[2] = {std::uint8_t{needs.syntax_trees}, std::uint8_t{needs.contextual_readings}};
  hasher.update(flags, sizeof(flags));
  return sysml_source::finalize_digest(hasher);
}

}  // namespace

Outcome<SharedStratum, PublicationBuildFailure> build_library_stratum_cached(
    PublicationBuilder& builder, std::span<const BuildSource> library_sources, SharedCancellationToken cancellation,
    const RetentionPolicy& retention) {
  if (auto cancelled = check_build_cancelled(cancellation.get(), PipelineStage::LibrarySeed))
    return std::move(*cancelled);
  const sysml_source::Digest32 digest = library_sources_digest(library_sources);
  if (SharedStratum cached = builder.cached_stratum(digest)) return cached;
  // Builds that keep no syntax trees or make no contextual readings (a batch
  // command's one build) get a stratum that keeps or makes none either. It
  // is cached under its own key, so that no build that reads them is handed
  // it; a stratum made for every need serves them all.
  const library::StratumNeeds needs{retention.keep_syntax_trees, retention.make_contextual_readings};
  const sysml_source::Digest32 key = needs.all() ? digest : reduced_stratum_key(digest, needs);
  if (!needs.all()) {
    if (SharedStratum cached = builder.cached_stratum(key)) return cached;
  }
  // A batch command's stratum serves its one build: the library's
  // lowerings need not stay in the store for builds to come, and the join
  // takes their rows instead of copying them.
  auto built = library::build_publication_for_sources(
      std::vector<BuildSource>(library_sources.begin(), library_sources.end()), builder.syntax_authority(),
      needs.all() ? builder.lowering_store() : nullptr, cancellation, nullptr, needs);
  if (!built.ok()) return failure_of_build_error(built.error(), PublicationBuildStage::LibraryConstruction);
  auto stratum = std::make_shared<const library::LibraryStratum>(std::move(built).value());
  if (auto cancelled = check_build_cancelled(cancellation.get(), PipelineStage::LibrarySeed))
    return std::move(*cancelled);
  return builder.offer_stratum(std::move(stratum), key);
}

Outcome<SharedStratum, PublicationBuildFailure> build_project_layer_stratum(PublicationBuilder& builder,
                                                                          std::vector<BuildSource> sources,
                                                                          SharedCancellationToken cancellation,
                                                                          LibraryBaseline library_baseline) {
  if (auto cancelled = check_build_cancelled(cancellation.get(), PipelineStage::LibrarySeed))
    return std::move(*cancelled);
  auto built = library::build_project_layer(std::move(sources), builder.syntax_authority(), builder.lowering_store(),
                                            cancellation, library_baseline);
  if (!built.ok()) return failure_of_build_error(built.error(), PublicationBuildStage::LibraryConstruction);
  if (auto cancelled = check_build_cancelled(cancellation.get(), PipelineStage::LibrarySeed))
    return std::move(*cancelled);
  return SharedStratum(std::make_shared<const library::LibraryStratum>(std::move(built).value()));
}

namespace {

// The names of the root elements a source declares, from its parse and
// lowering through the request's syntax memo and lowering store (which the
// build then reuses); none when either cannot be had.
// The parse of a source: the one it carries, or its shared text's through
// the syntax memo; null for an owned text or without a memo.
syntax::SharedParsedSource parse_of_source(const std::shared_ptr<syntax::SyntaxAuthority>& authority,
                                           const BuildSource& source) {
  const auto dialect = static_cast<std::uint8_t>(source.dialect);
  syntax::SharedParsedSource parsed;
  if (const auto* earlier = std::get_if<syntax::SharedParsedSource>(&source.text)) {
    parsed = *earlier;
  } else if (const auto* shared = std::get_if<sysml_source::SharedText>(&source.text);
             shared != nullptr && authority) {
    parsed = authority->parse(dialect, source.digest, *shared);
  }
  if (parsed && parsed->dialect_byte() != dialect) return nullptr;
  return parsed;
}

std::optional<std::vector<std::string>> root_names_of_source(const PublicationBuildRequest& request,
                                                             const BuildSource& source) {
  const auto dialect = static_cast<std::uint8_t>(source.dialect);
  const syntax::SharedParsedSource parsed = parse_of_source(request.syntax_authority, source);
  if (!parsed || !request.lowering_store) return std::nullopt;
  auto lowered = request.lowering_store->lower_or_reuse_document(dialect, source.digest, 0, parsed);
  if (!lowered.ok() || !lowered.value().document) return std::nullopt;
  const lower::LoweredDocument& document = *lowered.value().document;
  std::vector<std::string> names;
  for (const lower::ElementRow& row : document.tables.elements) {
    if (row.owner || row.name_state != lower::NameState::Interned) continue;
    if (const auto name = document.texts.text(row.name)) names.emplace_back(*name);
  }
  return names;
}

// Whether a source outside a project layer may be built on it: a workspace
// source that declares no root name of the layer's and none its references
// looked for in vain (the seed would not match the model, and the build
// would resolve the library and the layer again).
bool stands_beside_layer(const PublicationBuildRequest& request, const library::LibraryStratum& layer,
                         const BuildSource& source) {
  if (source.kind != sysml_source::SourceKind::Workspace) return false;
  const auto names = root_names_of_source(request, source);
  if (!names) return false;
  return std::none_of(names->begin(), names->end(), [&](const std::string& name) {
    return layer.seed.root_names.contains(name) || layer.seed.unresolved_first_segments.contains(name);
  });
}

// What a member layer needs to know of the edited document's text: its
// parse, its root element rows' names (none for an anonymous one) and
// spans, by ordinal. None when the text cannot be split into its root
// elements soundly: a parse finding (the findings of the whole parse would
// be reported by the layer and the build alike), a recovered region (its
// list is read per document), a root element
// that lowers to no root element row or to several (the ordinals of the
// readers and of the lowering's blocks would differ), or a lowering the
// store keeps no layout of.
struct MemberRoots {
  syntax::SharedParsedSource parsed;
  std::vector<std::optional<std::string>> names;
  std::vector<sysml_parser::Span> spans;
  /// Per root element row, the parse's root element it is the row of (the
  /// lowering's block).
  std::vector<std::uint32_t> block_of;
  /// The parse's root elements that lower to nothing (a comment outside
  /// every package).
  std::vector<std::uint32_t> empty_blocks;
  /// The parse's root elements (the lowering's blocks).
  std::uint32_t block_count = 0;
  /// The root element rows (ordinals) the text's syntax errors damage
  /// (`damaged_root_elements`): to be live.
  std::vector<std::uint32_t> damaged;
};

// The lowering's blocks of the root element rows `ordinals`, with the empty
// blocks when `with_empty`, ascending.
std::vector<std::uint32_t> blocks_of(const MemberRoots& roots, std::span<const std::uint32_t> ordinals,
                                     bool with_empty) {
  std::vector<std::uint32_t> blocks;
  for (const std::uint32_t r : ordinals) blocks.push_back(roots.block_of[r]);
  if (with_empty) blocks.insert(blocks.end(), roots.empty_blocks.begin(), roots.empty_blocks.end());
  std::sort(blocks.begin(), blocks.end());
  return blocks;
}

// The parse and the lowering of a workspace source that parses without a
// finding and lowers without a recovered member: what a member layer can
// take apart.
struct CleanLowering {
  syntax::SharedParsedSource parsed;
  std::shared_ptr<const lower::LoweredDocument> document;
  lower::LoweringKey key;
  // Its layout, handed out with it (`StoredDocument::layout`): a layer's
  // making looks the text up beside the keystrokes' builds, whose passes
  // evict the text it is made of (the one published before them) as soon
  // as they have lowered their own.
  std::shared_ptr<const lower::MemberLayout> layout;
};

// With `findings`, a text with parse findings and recovered regions too
// (the caller places them).
std::optional<CleanLowering> clean_lowering_of_source(const std::shared_ptr<syntax::SyntaxAuthority>& authority,
                                                      const std::shared_ptr<lower::LoweringStore>& store,
                                                      const BuildSource& source, bool findings = false) {
  if (source.kind != sysml_source::SourceKind::Workspace || !store) return std::nullopt;
  const auto dialect = static_cast<std::uint8_t>(source.dialect);
  syntax::SharedParsedSource parsed = parse_of_source(authority, source);
  if (!parsed || parsed->parser_failed() || (!findings && !parsed->parse_diagnostics().empty())) return std::nullopt;
  auto lowered = store->lower_or_reuse_document(dialect, source.digest, 0, parsed);
  if (!lowered.ok() || !lowered.value().document) return std::nullopt;
  if (!findings && !lowered.value().document->tables.recovered_member_spans.empty()) return std::nullopt;
  return CleanLowering{std::move(parsed), std::move(lowered.value().document), lower::LoweringKey{dialect, source.digest},
                       std::move(lowered.value().layout)};
}

// A package whose closing brace is missing (a brace opened inside one of its
// members and not closed yet: that member reads on to the end of the text
// and takes the package's brace for its own) is reported at the end of the
// text, after every member: that finding damages the last member, the one
// that reads to the end, and leaves the members before it whole.
bool unclosed_package_finding(std::string_view text, std::span<const sysml_parser::Span> units,
                              const sysml_parser::ParseDiagnostic& finding) {
  if (units.empty() || !finding.offset || finding.code != sysml_parser::codes::missing_closing_brace) return false;
  const std::uint64_t last_end = units.back().end();
  if (*finding.offset < last_end || last_end > text.size()) return false;
  const std::string_view after = text.substr(last_end);
  return std::all_of(after.begin(), after.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// The first-level members of a package (`units`, their spans in the text,
// ascending) that the parse findings `findings` and the recovered regions
// `regions` of the text leave damaged, by their place among them, or none
// when one of those lies before the first unit or after the last (in the
// package's own declaration or braces, in a member without a body there):
// the text is then not to be cut at them. One between two units (a word,
// a member without a body) damages both. A member is recovered
// whole when it ends with its own closing brace and every finding and
// region that reaches it lies strictly inside it: its rows are those any
// text holding the same bytes there gives, and its findings are the
// text's. A member a finding or region crosses, or touches at its first
// or last byte (a declaration cut short, a closing brace taken for
// another's), or that does not end with a brace (its recovery read on
// into its neighbours) is damaged: its rows are to be live.
//
// A missing closing brace of the package (`unclosed_package_finding`)
// damages its last member. Inside the package's body (`body`, from after
// its opening brace to its end) but before the first unit or after the
// last (a word, a member without a body, a brace the recovery skipped),
// one damages that unit as one between two units damages both.
// The bytes of the body of the package whose root element spans `root`:
// from after its first opening brace outside comments, quoted names and
// strings, to `end` (the package's end, or the text's when its brace is
// missing). None when there is no such brace.
std::optional<std::pair<std::uint64_t, std::uint64_t>> package_body_bytes(std::string_view text,
                                                                          const sysml_parser::Span& root,
                                                                          std::uint64_t end) {
  end = std::min<std::uint64_t>(end, text.size());
  for (std::uint64_t at = root.offset; at < end; ++at) {
    const char c = text[at];
    if (c == '{') return std::pair(at + 1, end);
    if (c == '/' && at + 1 < end && text[at + 1] == '/') {
      while (at < end && text[at] != '\n') ++at;
    } else if (c == '/' && at + 1 < end && text[at + 1] == '*') {
      const std::size_t close = text.find("*/", at + 2);
      if (close == std::string_view::npos || close >= end) return std::nullopt;
      at = close + 1;
    } else if (c == '\'' || c == '"') {
      for (++at; at < end && text[at] != c; ++at) {
        if (text[at] == '\\') ++at;
      }
    }
  }
  return std::nullopt;
}

template <class Regions>
std::optional<std::vector<std::size_t>> damaged_package_members(std::string_view text,
                                                                std::span<const sysml_parser::Span> units,
                                                                std::span<const sysml_parser::ParseDiagnostic> findings,
                                                                const Regions& regions,
                                                                std::optional<std::pair<std::uint64_t, std::uint64_t>> body =
                                                                    std::nullopt) {
  for (std::size_t m = 1; m < units.size(); ++m) {
    if (units[m].offset < units[m - 1].end()) return std::nullopt;
  }
  std::vector<std::uint8_t> damaged(units.size(), 0);
  const auto place = [&](std::uint64_t offset, std::uint64_t length) {
    // The units it overlaps (a finding of no length at its offset's byte).
    const std::uint64_t end = offset + std::max<std::uint64_t>(length, 1);
    auto first = std::upper_bound(units.begin(), units.end(), offset,
                                  [](std::uint64_t at, const sysml_parser::Span& unit) { return at < unit.end(); });
    bool overlaps = false;
    for (auto unit = first; unit != units.end() && unit->offset < end; ++unit) {
      overlaps = true;
      const bool inside = unit->offset < offset && end < unit->end();
      if (!inside) damaged[static_cast<std::size_t>(unit - units.begin())] = 1;
    }
    if (overlaps) return true;
    // Before the first member or after the last, inside the body: that
    // member is damaged.
    const bool in_body = body && body->first <= offset && end <= body->second;
    if (in_body && first == units.begin() && first != units.end()) {
      damaged.front() = 1;
      return true;
    }
    if (in_body && first == units.end() && !units.empty()) {
      damaged.back() = 1;
      return true;
    }
    // Between two members (a word, a member without a body): the package's
    // own rows there are the text's, and the members on either side, whose
    // parse its recovery may reach, are damaged.
    if (first == units.begin() || first == units.end()) return false;
    damaged[static_cast<std::size_t>(first - units.begin())] = 1;
    damaged[static_cast<std::size_t>(first - units.begin()) - 1] = 1;
    return true;
  };
  for (const sysml_parser::ParseDiagnostic& finding : findings) {
    if (unclosed_package_finding(text, units, finding)) {
      damaged.back() = 1;
      continue;
    }
    if (!finding.offset || !place(*finding.offset, finding.length.value_or(0))) return std::nullopt;
  }
  for (const lower::RecoveredMemberSpan& region : regions) {
    if (!place(region.span.offset, region.span.len)) return std::nullopt;
  }
  std::vector<std::size_t> places;
  for (std::size_t m = 0; m < units.size(); ++m) {
    const sysml_parser::Span& unit = units[m];
    const bool closed = unit.len > 0 && unit.end() <= text.size() && text[unit.end() - 1] == '}';
    if (damaged[m] != 0 || !closed) places.push_back(m);
  }
  return places;
}

// Whether a parse finding is a closing brace too many of `text` that lies
// outside every root element `roots` (between two, or after the last): the
// root elements around it ended at their own braces before it, and the
// parse of each is that of its own bytes, so it damages none of them.
bool stray_closing_brace(std::string_view text, const std::vector<sysml_parser::Node<sysml_parser::RootElement>>& roots,
                         const sysml_parser::ParseDiagnostic& finding) {
  if (!finding.offset || finding.code != sysml_parser::codes::unexpected_closing_brace ||
      finding.length.value_or(1) != 1 || *finding.offset >= text.size() || text[*finding.offset] != '}') {
    return false;
  }
  const std::uint64_t at = *finding.offset;
  const auto after = std::upper_bound(roots.begin(), roots.end(), at, [](std::uint64_t offset, const auto& root) {
    return offset < std::uint64_t{root.span.offset} + root.span.len;
  });
  if (after != roots.end() && after->span.offset <= at) return false;
  if (after == roots.begin()) return false;
  const sysml_parser::Span before = std::prev(after)->span;
  return before.len > 0 && text[before.end() - 1] == '}';
}

// The root element rows (ordinals, ascending) of `roots` that the parse
// findings of `parsed` and the recovered regions `regions` damage: each
// one they reach, and the rows on either side of one between two root
// elements (its recovery may have read into either); one before the first
// or after the last (a closing brace missing at the end) damages that
// one. None when one reaches or borders a root element that lowers to no
// row.
template <class Regions>
std::optional<std::vector<std::uint32_t>> damaged_root_elements(const MemberRoots& roots,
                                                                const syntax::ParsedSource& parsed,
                                                                const Regions& regions) {
  const auto& blocks = parsed.output().roots;
  if (blocks.size() != roots.block_count) return std::nullopt;
  constexpr std::uint32_t kNoRow = ~std::uint32_t{0};
  std::vector<std::uint32_t> row_of(blocks.size(), kNoRow);
  for (std::uint32_t r = 0; r < roots.block_of.size(); ++r) row_of[roots.block_of[r]] = r;
  std::vector<std::uint8_t> damaged(roots.block_of.size(), 0);
  const auto damage = [&](std::size_t k) {
    if (k >= blocks.size() || row_of[k] == kNoRow) return false;
    damaged[row_of[k]] = 1;
    return true;
  };
  const auto place = [&](std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t end = offset + std::max<std::uint64_t>(length, 1);
    const auto first = std::upper_bound(blocks.begin(), blocks.end(), offset, [](std::uint64_t at, const auto& block) {
      return at < std::uint64_t{block.span.offset} + block.span.len;
    });
    bool overlaps = false;
    for (auto block = first; block != blocks.end() && block->span.offset < end; ++block) {
      overlaps = true;
      if (!damage(static_cast<std::size_t>(block - blocks.begin()))) return false;
    }
    if (overlaps) return true;
    if (blocks.empty()) return false;
    const auto after = static_cast<std::size_t>(first - blocks.begin());
    if (after == blocks.size()) return damage(after - 1);
    if (after == 0) return damage(0);
    return damage(after - 1) && damage(after);
  };
  for (const sysml_parser::ParseDiagnostic& finding : parsed.parse_diagnostics()) {
    if (stray_closing_brace(parsed.text(), blocks, finding)) continue;
    if (!finding.offset || !place(*finding.offset, finding.length.value_or(0))) return std::nullopt;
  }
  for (const lower::RecoveredMemberSpan& region : regions) {
    if (!place(region.span.offset, region.span.len)) return std::nullopt;
  }
  std::vector<std::uint32_t> rows;
  for (std::uint32_t r = 0; r < damaged.size(); ++r) {
    if (damaged[r] != 0) rows.push_back(r);
  }
  return rows;
}

// With `findings`, a text with syntax errors too: the rows they damage are
// noted (`MemberRoots::damaged`).
std::optional<MemberRoots> member_roots_of_source(const std::shared_ptr<syntax::SyntaxAuthority>& authority,
                                                  const std::shared_ptr<lower::LoweringStore>& store,
                                                  const BuildSource& source, bool findings = false) {
  auto clean = clean_lowering_of_source(authority, store, source, findings);
  if (!clean) return std::nullopt;
  syntax::SharedParsedSource parsed = std::move(clean->parsed);
  const lower::LoweredDocument& document = *clean->document;
  // Where the root elements' rows lie: a document of several.
  const auto& layout = clean->layout;
  if (!layout || layout->roots < 2 || layout->marks.size() != 3 * std::size_t{layout->roots} + 1) return std::nullopt;
  const auto& elements = document.tables.elements;
  MemberRoots roots;
  roots.parsed = std::move(parsed);
  roots.block_count = layout->roots;
  // The element rows are the first table of each mark: a root element's
  // walk holds its root row, and the blocks after the walks hold none.
  for (std::uint32_t r = 0; r < layout->roots; ++r) {
    const std::uint32_t begin = layout->marks[r].rows[0];
    const std::uint32_t end = layout->marks[r + 1].rows[0];
    std::optional<std::uint32_t> root;
    for (std::uint32_t e = begin; e < end && e < elements.size(); ++e) {
      if (elements[e].owner) continue;
      if (root) return std::nullopt;
      root = e;
    }
    if (!root) {
      // A root element that makes no row at all and interns nothing.
      if (layout->marks[r + 1] != layout->marks[r] || (r < layout->pending.size() && layout->pending[r] != 0)) {
        return std::nullopt;
      }
      roots.empty_blocks.push_back(r);
      continue;
    }
    roots.block_of.push_back(r);
    const lower::ElementRow& row = elements[*root];
    std::optional<std::string> name;
    if (row.name_state == lower::NameState::Interned) {
      if (const auto text = document.texts.text(row.name)) name.emplace(*text);
    }
    roots.names.push_back(std::move(name));
    roots.spans.push_back(row.span);
  }
  for (std::uint32_t e = layout->marks[layout->roots].rows[0]; e < elements.size(); ++e) {
    if (!elements[e].owner) return std::nullopt;
  }
  if (!roots.parsed->parse_diagnostics().empty() || !document.tables.recovered_member_spans.empty()) {
    auto damaged = damaged_root_elements(roots, *roots.parsed, document.tables.recovered_member_spans);
    if (!damaged) return std::nullopt;
    roots.damaged = std::move(*damaged);
  }
  return roots;
}

// Whether a live root element is anonymous. An anonymous root element's
// ordinal counts the anonymous root elements of its kind before it, so a
// frozen one keeps the ordinal the layer gave it only while every live
// root element before it stays named (the frozen ones before it are the
// same text).
bool anonymous_live(const MemberRoots& roots, std::span<const std::uint32_t> live) {
  return std::any_of(live.begin(), live.end(), [&](std::uint32_t r) { return r >= roots.names.size() || !roots.names[r]; });
}

// What a member layer whose units are the members of a document's one
// root package, or of the packages inside it, needs to know of its text:
// its parse, the package's block, and per member with a body of one of
// those packages (the layout's noted members under the package, at any
// depth, in text order, outer first), its span, name, the unit around it
// and the package row it is a member of; the names and short names of
// every member of a package that has a unit among its members (the root
// package's among them), and the first-level members its parse findings
// leave damaged. None when the text cannot be cut so soundly: a parse
// finding or a recovered region outside the first-level members with a
// body, a root element row more or fewer than one, a root element that is
// not a package, or a lowering the store keeps no layout of.
struct PackageMembers {
  static constexpr std::size_t kNoUnit = ~std::size_t{0};
  struct Declared {
    std::string name;
    sysml_parser::Span span;
    lower::ElementIdx owner = 0;
  };
  syntax::SharedParsedSource parsed;
  std::uint32_t block = 0;
  std::uint32_t block_count = 0;
  std::vector<sysml_parser::Span> spans;
  std::vector<std::optional<std::string>> names;
  /// The unit around each (`kNoUnit` for a first-level member).
  std::vector<std::size_t> parents;
  /// One past the last unit inside each.
  std::vector<std::size_t> inner_ends;
  /// The package row each unit's row is a member of.
  std::vector<lower::ElementIdx> owners;
  /// Every name and short name of a member of a package that owns a unit,
  /// with the span of the member that declares it and that package's row.
  std::vector<Declared> declared;
  /// The packages (rows) with an alias member.
  std::set<lower::ElementIdx> aliasing;
  /// The root package's row and its name, when it has one.
  lower::ElementIdx package = 0;
  std::optional<std::string> name;
  /// The document's lowering, whose references tell what its members read.
  std::shared_ptr<const lower::LoweredDocument> document;
  /// The first-level members (places among the units) the text's parse
  /// findings leave damaged (`damaged_package_members`): to be live.
  std::vector<std::size_t> damaged;
  /// Below the first level, the units those findings damage inside a unit
  /// that holds them strictly (`damaged_inside_units`): each with that
  /// unit, whose own rows lie around them. They are to be live when that
  /// unit's rows are cut, some live and some frozen.
  std::vector<std::pair<std::size_t, std::size_t>> damaged_inside;
  /// Whether the text holds a parse finding or a recovered region.
  bool findings = false;
  /// Of a text of several root elements, per root element of the parse
  /// (block): its span, and its root element row's name (none for an
  /// anonymous one, or one of no row), whether it has a row.
  std::vector<sysml_parser::Span> root_spans;
  std::vector<std::optional<std::string>> root_names;
  std::vector<std::uint8_t> root_rows;

  // The root element of the parse (block) that holds byte `at`, when it is
  // not the package's.
  [[nodiscard]] std::optional<std::uint32_t> other_root_at(std::uint64_t at) const noexcept {
    for (std::uint32_t b = 0; b < root_spans.size(); ++b) {
      if (b != block && root_spans[b].offset <= at && at < root_spans[b].end()) return b;
    }
    return std::nullopt;
  }

  [[nodiscard]] bool first_level(std::size_t u) const noexcept { return parents[u] == kNoUnit; }
  [[nodiscard]] bool inside(std::size_t outer, std::size_t u) const noexcept {
    return outer < u && u < inner_ends[outer];
  }
  [[nodiscard]] bool holds(std::size_t u, const sysml_parser::Span& span) const noexcept {
    return spans[u].offset <= span.offset && span.end() <= spans[u].end();
  }
  // The first-level member around a unit (itself for one).
  [[nodiscard]] std::size_t top(std::size_t u) const noexcept {
    while (parents[u] != kNoUnit) u = parents[u];
    return u;
  }
};

// Below the first level, what the parse findings `findings` and the
// recovered regions `regions` of a text damage inside the units that hold
// them, as `damaged_package_members` does among a package's first-level
// members: from the first-level member that holds one strictly inside and
// ends with its own brace, down through the units inside it that do so
// too, the innermost such unit (the holder); then the units directly
// inside the holder that it reaches without lying so inside one of them,
// or, when it reaches none (it lies among the holder's own rows: a word,
// a member without a body), those on either side of it, whose parse its
// recovery may reach. A unit that does not end with its own brace (its
// recovery read on) is damaged inside the unit around it. Each as
// (holder, damaged unit). The holder's own rows around them are those any
// text holding the same bytes there gives.
template <class Regions>
std::vector<std::pair<std::size_t, std::size_t>> damaged_inside_units(
    const PackageMembers& members, std::string_view text, std::span<const sysml_parser::ParseDiagnostic> findings,
    const Regions& regions) {
  constexpr std::size_t kNone = PackageMembers::kNoUnit;
  const auto closed = [&](std::size_t u) {
    const sysml_parser::Span& span = members.spans[u];
    return span.len > 0 && span.end() <= text.size() && text[span.end() - 1] == '}';
  };
  const auto strictly_inside = [&](std::size_t u, std::uint64_t at, std::uint64_t end) {
    return members.spans[u].offset < at && end < members.spans[u].end() && closed(u);
  };
  std::vector<std::pair<std::size_t, std::size_t>> damaged;
  const auto place = [&](std::uint64_t at, std::uint64_t length) {
    const std::uint64_t end = at + std::max<std::uint64_t>(length, 1);
    std::size_t holder = kNone;
    for (std::size_t u = 0; u < members.spans.size() && holder == kNone; ++u) {
      if (members.first_level(u) && strictly_inside(u, at, end)) holder = u;
    }
    while (holder != kNone) {
      std::vector<std::size_t> reached;
      std::optional<std::size_t> before;
      std::optional<std::size_t> after;
      for (std::size_t v = holder + 1; v < members.inner_ends[holder]; ++v) {
        if (members.parents[v] != holder) continue;
        const sysml_parser::Span& span = members.spans[v];
        if (span.end() <= at) {
          before = v;
        } else if (end <= span.offset) {
          if (!after) after = v;
        } else {
          reached.push_back(v);
        }
      }
      if (reached.size() == 1 && strictly_inside(reached.front(), at, end)) {
        holder = reached.front();
        continue;
      }
      if (reached.empty()) {
        if (before) reached.push_back(*before);
        if (after) reached.push_back(*after);
      }
      for (const std::size_t v : reached) damaged.emplace_back(holder, v);
      break;
    }
  };
  for (const sysml_parser::ParseDiagnostic& finding : findings) {
    if (finding.offset) place(*finding.offset, finding.length.value_or(0));
  }
  for (const lower::RecoveredMemberSpan& region : regions) place(region.span.offset, region.span.len);
  for (std::size_t v = 0; v < members.spans.size(); ++v) {
    if (!members.first_level(v) && !closed(v)) damaged.emplace_back(members.parents[v], v);
  }
  std::sort(damaged.begin(), damaged.end());
  damaged.erase(std::unique(damaged.begin(), damaged.end()), damaged.end());
  return damaged;
}

// A text of several root elements is cut so at the root package that holds
// byte `at` when it holds syntax errors (a closing brace too many ends its
// package early, and the parser's recovery reads on as root elements of
// their own): the other root elements lie outside every unit, frozen whole
// with the package's own rows, their findings theirs (the same bytes, where
// they were, parse the same). A clean text of several is cut at its root
// elements instead.
std::optional<PackageMembers> package_members_of_source(const std::shared_ptr<syntax::SyntaxAuthority>& authority,
                                                        const std::shared_ptr<lower::LoweringStore>& store,
                                                        const BuildSource& source,
                                                        std::optional<std::uint64_t> at = std::nullopt) {
  auto clean = clean_lowering_of_source(authority, store, source, true);
  if (!clean) return std::nullopt;
  syntax::SharedParsedSource parsed = std::move(clean->parsed);
  const lower::LoweredDocument& document = *clean->document;
  const auto& layout = clean->layout;
  if (!layout || layout->marks.size() != 3 * std::size_t{layout->roots} + 1 ||
      layout->nested.size() != layout->roots) {
    return std::nullopt;
  }
  const auto& elements = document.tables.elements;
  std::optional<std::uint32_t> package;
  PackageMembers members;
  members.block_count = layout->roots;
  std::size_t root_rows = 0;
  std::optional<std::uint32_t> holding;
  for (std::uint32_t e = 0; e < elements.size(); ++e) {
    if (elements[e].owner) continue;
    ++root_rows;
    if (!package) package = e;
    if (at && elements[e].span.offset <= *at && *at < elements[e].span.end()) holding = e;
  }
  if (root_rows > 1) {
    if (!at || !holding || parsed->parse_diagnostics().empty()) return std::nullopt;
    package = holding;
  }
  if (!package) return std::nullopt;
  const auto is_package = [&](lower::ElementIdx e) {
    const lower::ElementKind kind = elements[e].kind;
    return kind == lower::ElementKind::Package || kind == lower::ElementKind::LibraryPackage;
  };
  if (!is_package(*package)) return std::nullopt;
  members.package = *package;
  // The package's block: the one whose walk holds its row, its first.
  for (std::uint32_t r = 0; r < layout->roots; ++r) {
    if (layout->marks[r].rows[0] == *package && layout->marks[r + 1].rows[0] > *package) members.block = r;
  }
  if (layout->marks[members.block].rows[0] != *package) return std::nullopt;
  if (parsed->output().roots.size() != layout->roots) return std::nullopt;
  const std::uint32_t root_offset = parsed->output().roots[members.block].span.offset;
  const auto name_of = [&](lower::ElementIdx e) -> std::optional<std::string> {
    if (elements[e].name_state != lower::NameState::Interned) return std::nullopt;
    const auto text = document.texts.text(elements[e].name);
    if (!text) return std::nullopt;
    return std::string(*text);
  };
  // The units: each noted member's row is a member of a package; the unit
  // around it is the last one before it that holds it.
  std::vector<std::size_t> open;
  std::set<lower::ElementIdx> owning = {*package};
  for (const lower::NestedMember& noted : layout->nested[members.block]) {
    const lower::ElementIdx top = *package + noted.walk_begin.rows[0];
    const bool first_level = noted.owner == 0;
    if (top >= elements.size() || !elements[top].owner) return std::nullopt;
    if (first_level && *elements[top].owner != *package) return std::nullopt;
    const sysml_parser::Span span(root_offset + noted.offset, 0, 0, noted.len);
    while (!open.empty() && !members.holds(open.back(), span)) {
      members.inner_ends[open.back()] = members.spans.size();
      open.pop_back();
    }
    const std::size_t parent = first_level || open.empty() ? PackageMembers::kNoUnit : open.back();
    // A deeper member is a unit when a package owns it, inside the unit
    // around it.
    if (!first_level && (parent == PackageMembers::kNoUnit || !is_package(*elements[top].owner))) continue;
    if (first_level && !open.empty()) return std::nullopt;
    members.spans.push_back(span);
    members.names.push_back(name_of(top));
    members.parents.push_back(parent);
    members.inner_ends.push_back(0);
    members.owners.push_back(*elements[top].owner);
    owning.insert(*elements[top].owner);
    open.push_back(members.spans.size() - 1);
  }
  for (const std::size_t u : open) members.inner_ends[u] = members.spans.size();
  for (lower::ElementIdx e = *package + 1; e < elements.size(); ++e) {
    if (!elements[e].owner || !owning.contains(*elements[e].owner)) continue;
    const lower::ElementIdx owner = *elements[e].owner;
    if (elements[e].kind == lower::ElementKind::Alias) members.aliasing.insert(owner);
    if (auto name = name_of(e)) members.declared.push_back({std::move(*name), elements[e].span, owner});
    if (const auto& short_name = document.tables.details[e].short_name) {
      if (const auto text = document.texts.text(*short_name)) {
        members.declared.push_back({std::string(*text), elements[e].span, owner});
      }
    }
  }
  members.name = name_of(*package);
  std::vector<std::size_t> first;
  std::vector<sysml_parser::Span> first_spans;
  for (std::size_t u = 0; u < members.spans.size(); ++u) {
    if (!members.first_level(u)) continue;
    first.push_back(u);
    first_spans.push_back(members.spans[u]);
  }
  // Of a text of several root elements, the findings and recovered regions
  // that reach the package's root element (the last one's to the end of the
  // text, where its missing closing brace is reported): the others lie in
  // other root elements or between them.
  const sysml_parser::Span root_span = parsed->output().roots[members.block].span;
  const std::uint64_t reach_end = members.block + 1 == layout->roots ? parsed->text().size() : root_span.end();
  const auto reaches_package = [&](std::uint64_t offset, std::uint64_t length) {
    return root_rows == 1 || (offset < reach_end && root_span.offset < offset + std::max<std::uint64_t>(length, 1));
  };
  std::vector<sysml_parser::ParseDiagnostic> findings;
  for (const sysml_parser::ParseDiagnostic& finding : parsed->parse_diagnostics()) {
    if (!finding.offset || reaches_package(*finding.offset, finding.length.value_or(0))) findings.push_back(finding);
  }
  std::vector<lower::RecoveredMemberSpan> regions;
  for (const lower::RecoveredMemberSpan& region : document.tables.recovered_member_spans) {
    if (reaches_package(region.span.offset, region.span.len)) regions.push_back(region);
  }
  // Its body ends before its own closing brace, or with the text.
  const std::uint64_t body_end =
      reach_end == root_span.end() && root_span.len > 0 && parsed->text()[root_span.end() - 1] == '}'
          ? root_span.end() - 1
          : reach_end;
  auto damaged = damaged_package_members(parsed->text(), first_spans, findings, regions,
                                         package_body_bytes(parsed->text(), root_span, body_end));
  if (!damaged) return std::nullopt;
  for (const std::size_t m : *damaged) members.damaged.push_back(first[m]);
  if (!findings.empty() || !regions.empty()) {
    members.damaged_inside = damaged_inside_units(members, parsed->text(), findings, regions);
  }
  members.findings = !parsed->parse_diagnostics().empty() || !document.tables.recovered_member_spans.empty();
  if (root_rows > 1) {
    for (std::uint32_t b = 0; b < layout->roots; ++b) {
      members.root_spans.push_back(parsed->output().roots[b].span);
      std::optional<lower::ElementIdx> row;
      for (lower::ElementIdx e = layout->marks[b].rows[0]; e < layout->marks[b + 1].rows[0] && e < elements.size(); ++e) {
        if (!elements[e].owner) {
          row = e;
          break;
        }
      }
      members.root_rows.push_back(row ? 1 : 0);
      members.root_names.push_back(row ? name_of(*row) : std::nullopt);
    }
  }
  members.parsed = std::move(parsed);
  members.document = std::move(clean->document);
  return members;
}

// What references read of the members of a package by name: the first
// segment of each (a look-up from any scope inside the package, or from
// one whose import brings the package's members, may find the package's
// own member of that name), and after the package's own name the second;
// `whole` when one names the package alone (an import of it brings all its
// members). A frozen reference that reads a live member's name would
// settle otherwise beside it: an import of it (the frozen package's
// `import Definitions::*`, a frozen sibling's `import A::B::**`) would
// bring what the live rows declare into a frozen import table, and a
// reference found through the package's imports (`Vehicle` through
// `Definitions::*`) would find the live member of that name first. A
// member deeper down is reached by any segment (`A::B` names `B` inside
// `A`, `import A::*` brings it, `import A::**` walks to it): `segments`
// holds every segment of every reference, for the members below the first
// level and the packages around them.
struct NamesRead {
  std::set<std::string, std::less<>> names;
  std::set<std::string, std::less<>> segments;
  bool whole = false;
};

template <class Rows>
void add_names_read(const Rows& rows, const lower::ReferenceRow& row, std::string_view package, NamesRead& read) {
  const auto path = rows.paths.path(row.path);
  if (!path || path->segments.empty()) return;
  for (const auto segment : path->segments) {
    if (const auto text = rows.texts.text(segment)) read.segments.emplace(*text);
  }
  const auto first = rows.texts.text(path->segments.front());
  if (!first) return;
  if (*first != package) {
    read.names.emplace(*first);
  } else if (path->segments.size() == 1) {
    read.whole = true;
  } else if (const auto second = rows.texts.text(path->segments[1])) {
    read.names.emplace(*second);
  }
}

// The units of `members` that begin at `live` (offsets, ascending), by
// their place among them; none when one is not such a unit or lies inside
// another of them.
std::optional<std::vector<std::size_t>> live_package_members(const PackageMembers& members,
                                                             std::span<const std::uint32_t> live) {
  std::vector<std::size_t> found;
  std::size_t from = 0;
  for (const std::uint32_t offset : live) {
    while (from < members.spans.size() && members.spans[from].offset != offset) ++from;
    if (from == members.spans.size()) return std::nullopt;
    if (!found.empty() && members.inside(found.back(), from)) return std::nullopt;
    found.push_back(from++);
  }
  return found;
}

// Whether some of the live units `live` lie below the first level.
bool below_first_level(const PackageMembers& members, std::span<const std::size_t> live) {
  return std::any_of(live.begin(), live.end(), [&](std::size_t u) { return !members.first_level(u); });
}

// The live units as a set none of whose members lies inside another:
// making one live takes in those inside it, and one inside a live unit is
// live already.
class LiveUnits {
 public:
  explicit LiveUnits(const PackageMembers& members) : members_(members), live_(members.spans.size(), 0) {}

  [[nodiscard]] bool covered(std::size_t u) const {
    for (std::size_t at = u; at != PackageMembers::kNoUnit; at = members_.parents[at]) {
      if (live_[at] != 0) return true;
    }
    return false;
  }
  // Makes `u` live, or the named unit around it when it is anonymous and
  // lies below the first level (an anonymous member's ordinal counts those
  // of its kind before it under its owner); gives the unit made live.
  std::size_t add(std::size_t u) {
    while (!members_.names[u] && members_.parents[u] != PackageMembers::kNoUnit) u = members_.parents[u];
    if (covered(u)) return u;
    for (std::size_t inner = u + 1; inner < members_.inner_ends[u]; ++inner) live_[inner] = 0;
    live_[u] = 1;
    return u;
  }
  [[nodiscard]] std::vector<std::size_t> places() const {
    std::vector<std::size_t> places;
    for (std::size_t u = 0; u < live_.size(); ++u) {
      if (live_[u] != 0) places.push_back(u);
    }
    return places;
  }

 private:
  const PackageMembers& members_;
  std::vector<std::uint8_t> live_;
};

// The names whose reading reaches the live units `places`: a first-level
// one's own names as `NamesRead::names` holds them (`first`), and a deeper
// one's own names and those of the units around it as any segment does
// (`deep`), each with the first-level members those units lie in.
struct LiveNames {
  std::set<std::string, std::less<>> first;
  std::map<std::string, std::set<std::size_t>, std::less<>> deep;
  /// The names the live units declare themselves (not those of the units
  /// around them), at any level: what an import made again per build
  /// brings of them is found under these from anywhere.
  std::set<std::string, std::less<>> own;
};

void add_live_names(const PackageMembers& members, std::size_t u, LiveNames& names) {
  const std::size_t top = members.top(u);
  for (const auto& declared : members.declared) {
    if (declared.owner != members.owners[u] || !members.holds(u, declared.span)) continue;
    names.own.insert(declared.name);
    if (members.first_level(u)) {
      names.first.insert(declared.name);
    } else {
      names.deep[declared.name].insert(top);
    }
  }
  for (std::size_t at = members.parents[u]; at != PackageMembers::kNoUnit; at = members.parents[at]) {
    if (members.names[at]) names.deep[*members.names[at]].insert(top);
  }
}

// Whether a reference with the segments `segments`, inside the first-level
// member `holder_top` (`kNoUnit` for one outside every member), can reach
// what lies inside the first-level member `top`: it lies inside it, or
// names it (or the package around it) by a segment. A look-up from
// elsewhere finds the first-level members alone under the package; what
// lies inside one is found through its name (`A::B`, `import A::B::*`,
// `import A::**`), or through an import that names it, which is a reading
// of its own.
bool reaches_inside(const PackageMembers& members, const std::set<std::string, std::less<>>& segments,
                    std::size_t holder_top, std::size_t top) {
  if (holder_top == PackageMembers::kNoUnit || holder_top == top) return true;
  if (members.name && segments.contains(*members.name)) return true;
  return std::any_of(members.declared.begin(), members.declared.end(), [&](const PackageMembers::Declared& declared) {
    return declared.owner == members.package && members.holds(top, declared.span) && segments.contains(declared.name);
  });
}

// The name among `names` a reading reaches, if one: a deeper unit's from
// where it can reach inside the first-level member around that unit.
const std::string* name_reached(const PackageMembers& members, const NamesRead& read, std::size_t holder_top,
                                const LiveNames& names) {
  for (const std::string& name : read.names) {
    if (names.first.contains(name)) return &name;
  }
  for (const std::string& name : read.segments) {
    const auto found = names.deep.find(name);
    if (found == names.deep.end()) continue;
    for (const std::size_t top : found->second) {
      if (reaches_inside(members, read.segments, holder_top, top)) return &name;
    }
  }
  return nullptr;
}

// The imports of a layer's frozen rows that its builds make again (the
// whole document's import elements), and the frozen namespaces whose own or
// imported members those builds change (packages owning a live unit, the
// namespaces of those imports), both by row, ascending.
// A frozen namespace whose imports are made again: its span, its name and
// those of the namespaces around it (an import naming one brings what it
// re-exports, a recursive one walks it), and the first-level unit it lies in
// (`kNoUnit` for the root package).
struct OpenedScope {
  sysml_parser::Span span;
  std::set<std::string, std::less<>> names;
  std::size_t top = PackageMembers::kNoUnit;
};

// Whether a reference with the segments `segments` can find what an opened
// scope's imports bring: it lies in the scope (`at`, the span of its
// element or of the unit around it, none for one in another document), or
// names the scope or one around it from where it can reach inside the
// first-level unit holding it (`holder_top`, see `reaches_inside`).
bool reaches_opened_scope(const PackageMembers& members, std::span<const OpenedScope> scopes,
                          std::optional<sysml_parser::Span> at, std::size_t holder_top,
                          const std::set<std::string, std::less<>>& segments) {
  for (const OpenedScope& scope : scopes) {
    if (at && at->offset < scope.span.end() && scope.span.offset < at->end()) return true;
    const bool named = std::any_of(segments.begin(), segments.end(),
                                   [&](const std::string& segment) { return scope.names.contains(segment); });
    if (!named) continue;
    if (scope.top == PackageMembers::kNoUnit || reaches_inside(members, segments, holder_top, scope.top)) return true;
  }
  return false;
}

// The row of unit `u`: the member of its owner that spans it.
std::optional<lower::ElementIdx> unit_row(const PackageMembers& members, std::size_t u) {
  const auto& elements = members.document->tables.elements;
  for (lower::ElementIdx e = members.owners[u] + 1; e < elements.size(); ++e) {
    if (elements[e].owner == members.owners[u] && elements[e].span.offset == members.spans[u].offset &&
        elements[e].span.len == members.spans[u].len) {
      return e;
    }
  }
  return std::nullopt;
}

// The names (and short names) the members of the row `row` of `document`
// declare, appended to `names`: what an import of it brings. (Its members
// follow it among the rows.)
void add_owned_member_names(const lower::LoweredDocument& document, lower::ElementIdx row,
                            std::vector<std::string>& names) {
  const auto& elements = document.tables.elements;
  for (lower::ElementIdx e = row + 1; e < elements.size(); ++e) {
    if (elements[e].owner != row) continue;
    if (elements[e].name_state == lower::NameState::Interned) {
      if (const auto text = document.texts.text(elements[e].name)) names.emplace_back(*text);
    }
    if (const auto& short_name = document.tables.details[e].short_name) {
      if (const auto text = document.texts.text(*short_name)) names.emplace_back(*text);
    }
  }
}

// The names (and short names) the members of unit `u`'s row declare.
std::vector<std::string> unit_member_names(const PackageMembers& members, std::size_t u) {
  std::vector<std::string> names;
  if (const std::optional<lower::ElementIdx> row = unit_row(members, u)) {
    add_owned_member_names(*members.document, *row, names);
  }
  return names;
}

struct ImportsMadeAgain {
  std::vector<lower::ElementIdx> imports;
  std::vector<lower::ElementIdx> open;
  std::vector<OpenedScope> scopes;
  /// Of `imports`, those whose target is a live unit: their outcomes are
  /// resolved again too. Each with the live unit's name, which the layer
  /// keeps.
  std::vector<std::pair<lower::ElementIdx, std::string>> retargeted;
};

// Whether a look-up of a name from a namespace of a package's text can find
// an element of that name other than a given one of the text: among the
// members of the namespace and of every namespace around it, what their
// imports bring (followed through the imports of what they bring, into the
// library's rows too), the text's root elements and the library's. What it
// cannot follow (a name it finds nowhere, an alias on the way) counts as
// found: the answer errs towards "found". Without the library's rows, what
// only the library could bring counts as found too, or, `optimistic` (a
// guess of what a layer's making will decide, which decides again with
// them), as not found.
class SameNameReach {
 public:
  SameNameReach(const lower::LoweredDocument& document, const lower::FrozenLoweredModel* library,
                const std::set<std::string, std::less<>>* library_roots, bool optimistic = false)
      : document_(document), library_(library_roots != nullptr ? library : nullptr),
        library_roots_(library_ != nullptr ? library_roots : nullptr), optimistic_(optimistic) {}

  // Whether the look-up of `name` from `scope` (the namespace of the import
  // `import`, which takes no part in its own look-up) may find an element of
  // that name other than `target`.
  bool other_found(lower::ElementIdx import, lower::ElementIdx scope, std::string_view name,
                   lower::ElementIdx target) {
    if (library_ == nullptr && !optimistic_) return true;
    import_ = import;
    target_ = target;
    name_ = std::string(name);
    ids_ = {document_.texts.find(name),
            library_ != nullptr ? library_->texts.find(name) : std::optional<lower::TextId>()};
    visited_[0].clear();
    visited_[1].clear();
    const auto& elements = document_.tables.elements;
    for (std::optional<lower::ElementIdx> at = scope; at && *at < elements.size(); at = elements[*at].owner) {
      if (exports({false, *at})) return true;
    }
    for (const Place root : roots(false, name)) {
      if (root.e != target) return true;
    }
    return ids_[1] && library_roots_ != nullptr && library_roots_->contains(name);
  }

 private:
  // An element of the text (`library` false) or of the library's rows.
  struct Place {
    bool library = false;
    lower::ElementIdx e = 0;
  };
  // Per element, its owned elements (the last list: those of none).
  struct Children {
    std::vector<std::uint32_t> starts;
    std::vector<lower::ElementIdx> rows;
    std::vector<std::uint32_t> import_starts;
    std::vector<lower::ReferenceIdx> imports;
  };

  template <class Model>
  static Children children_of(const Model& model) {
    const auto& elements = model.tables.elements;
    const std::size_t n = elements.size();
    Children made;
    made.starts.assign(n + 2, 0);
    for (const lower::ElementRow& row : elements) ++made.starts[(row.owner && *row.owner < n ? *row.owner : n) + 1];
    for (std::size_t k = 1; k < made.starts.size(); ++k) made.starts[k] += made.starts[k - 1];
    made.rows.resize(n);
    std::vector<std::uint32_t> next(made.starts.begin(), made.starts.end() - 1);
    for (lower::ElementIdx e = 0; e < n; ++e) {
      const auto& owner = elements[e].owner;
      made.rows[next[owner && *owner < n ? *owner : n]++] = e;
    }
    // The import references, by their import element.
    const auto& references = model.tables.references;
    made.import_starts.assign(n + 1, 0);
    const auto imports = [&](const lower::ReferenceRow& row) {
      return row.element < n && (row.kind == lower::ReferenceKind::NamespaceImport ||
                                 row.kind == lower::ReferenceKind::MembershipImport ||
                                 row.kind == lower::ReferenceKind::FilterImport);
    };
    for (const lower::ReferenceRow& row : references) {
      if (imports(row)) ++made.import_starts[row.element + 1];
    }
    for (std::size_t k = 1; k < made.import_starts.size(); ++k) made.import_starts[k] += made.import_starts[k - 1];
    made.imports.resize(made.import_starts.back());
    std::vector<std::uint32_t> at(made.import_starts.begin(), made.import_starts.end() - 1);
    for (lower::ReferenceIdx r = 0; r < references.size(); ++r) {
      if (imports(references[r])) made.imports[at[references[r].element]++] = r;
    }
    return made;
  }

  const Children& children(bool library) {
    std::optional<Children>& made = children_[library ? 1 : 0];
    if (!made) made = library ? children_of(*library_) : children_of(document_);
    return *made;
  }

  template <class Fn>
  auto with_model(bool library, Fn&& fn) {
    return library ? fn(*library_) : fn(document_);
  }

  std::span<const lower::ElementIdx> owned(Place at) {
    const Children& made = children(at.library);
    const std::size_t k = at.e;
    return std::span<const lower::ElementIdx>(made.rows).subspan(made.starts[k], made.starts[k + 1] - made.starts[k]);
  }

  // Whether element `e` of the model bears the name (or short name) `name`.
  bool named(Place at, std::string_view name) {
    return bears(at, with_model(at.library, [&](const auto& model) { return model.texts.find(name); }));
  }

  // Whether element `at` bears the interned text `id` as its name or short
  // name.
  bool bears(Place at, const std::optional<lower::TextId>& id) {
    if (!id) return false;
    return with_model(at.library, [&](const auto& model) {
      const lower::ElementRow& row = model.tables.elements[at.e];
      if (row.name_state == lower::NameState::Interned && row.name == *id) return true;
      const auto& short_name = model.tables.details[at.e].short_name;
      return short_name && *short_name == *id;
    });
  }

  // Whether `at` bears the name looked up, and is not the target.
  bool other(Place at) {
    if (!at.library && at.e == target_) return false;
    return bears(at, ids_[at.library ? 1 : 0]);
  }

  std::optional<lower::ElementIdx> owner_of(Place at) {
    return with_model(at.library, [&](const auto& model) {
      return std::optional<lower::ElementIdx>(model.tables.elements[at.e].owner);
    });
  }

  bool is_kind(Place at, lower::ElementKind kind) {
    return with_model(at.library, [&](const auto& model) { return model.tables.elements[at.e].kind == kind; });
  }

  // The root elements of the text or of the library named `name`.
  std::vector<Place> roots(bool library, std::string_view name) {
    std::vector<Place> found;
    if (library && library_ == nullptr) return found;
    const Children& made = children(library);
    const std::size_t n = made.starts.size() - 2;
    for (std::uint32_t k = made.starts[n]; k < made.starts[n + 1]; ++k) {
      if (named({library, made.rows[k]}, name)) found.push_back({library, made.rows[k]});
    }
    return found;
  }

  // What the segments `path` (texts) name, looked up from the namespace
  // `from`; none when it is not followed (`unknown` set).
  std::vector<Place> resolve(Place from, const std::vector<std::string>& path, bool& unknown) {
    std::vector<Place> found;
    if (path.empty()) {
      unknown = true;
      return found;
    }
    for (std::optional<lower::ElementIdx> at = from.e; at && found.empty(); at = owner_of({from.library, *at})) {
      for (const lower::ElementIdx c : owned({from.library, *at})) {
        if (named({from.library, c}, path.front())) found.push_back({from.library, c});
      }
    }
    if (found.empty()) found = roots(from.library, path.front());
    // (Unknown, the library is guessed to hold the name.)
    if (found.empty() && !from.library && library_roots_ == nullptr) return found;
    if (found.empty() && !from.library && library_roots_->contains(path.front())) {
      // A library package: it brings nothing of a name none of the
      // library's rows bears.
      if (!ids_[1]) return found;
      found = roots(true, path.front());
    }
    for (std::size_t s = 1; s < path.size() && !found.empty(); ++s) {
      std::vector<Place> next;
      for (const Place p : found) {
        for (const lower::ElementIdx c : owned(p)) {
          if (named({p.library, c}, path[s])) next.push_back({p.library, c});
        }
      }
      found = std::move(next);
    }
    if (found.empty()) unknown = true;
    for (const Place p : found) {
      if (is_kind(p, lower::ElementKind::Alias)) unknown = true;
    }
    return found;
  }

  // Whether the namespace `at` holds, or brings through its imports, an
  // element of the name other than the target.
  bool exports(Place at) {
    if (!visited_[at.library ? 1 : 0].insert(at.e).second) return false;
    for (const lower::ElementIdx c : owned(at)) {
      const Place member{at.library, c};
      if (is_kind(member, lower::ElementKind::Import)) {
        if ((at.library || c != import_) && brings(member)) return true;
      } else if (other(member)) {
        return true;
      }
    }
    return false;
  }

  // Whether the namespace `at` or one inside it, at any depth, holds or
  // brings an element of the name other than the target.
  bool exports_within(Place at) {
    if (exports(at)) return true;
    for (const lower::ElementIdx c : owned(at)) {
      const Place member{at.library, c};
      if (other(member) || (!is_kind(member, lower::ElementKind::Import) && exports_within(member))) return true;
    }
    return false;
  }

  // Whether the import `at` brings an element of the name other than the
  // target.
  bool brings(Place at) {
    // The library brings nothing of a name none of its rows bears, and
    // imports nothing of the text's.
    if (at.library && !ids_[1]) return false;
    const Children& made = children(at.library);
    for (std::uint32_t k = made.import_starts[at.e]; k < made.import_starts[at.e + 1]; ++k) {
      const lower::ReferenceIdx r = made.imports[k];
      std::vector<std::string> path;
      bool recursive = false;
      bool membership = false;
      std::optional<lower::ElementIdx> owner;
      const bool read = with_model(at.library, [&](const auto& model) {
        const lower::ReferenceRow& row = model.tables.references[r];
        recursive = row.import_detail[0] != 0;
        membership = row.kind == lower::ReferenceKind::MembershipImport;
        owner = model.tables.elements[at.e].owner;
        const auto view = model.paths.path(row.path);
        if (!view) return false;
        for (const auto segment : view->segments) {
          const auto text = model.texts.text(segment);
          if (!text) return false;
          path.emplace_back(*text);
        }
        return true;
      });
      if (!read || !owner) return true;
      bool unknown = false;
      const std::vector<Place> targets = resolve({at.library, *owner}, path, unknown);
      if (unknown) return true;
      for (const Place t : targets) {
        if (membership ? other(t) || (recursive && exports_within(t)) : recursive ? exports_within(t) : exports(t)) {
          return true;
        }
      }
    }
    return false;
  }

  const lower::LoweredDocument& document_;
  const lower::FrozenLoweredModel* library_;
  const std::set<std::string, std::less<>>* library_roots_;
  bool optimistic_ = false;
  lower::ElementIdx import_ = 0;
  lower::ElementIdx target_ = 0;
  std::string name_;
  std::array<std::optional<lower::TextId>, 2> ids_;
  std::array<std::set<lower::ElementIdx>, 2> visited_;
  std::array<std::optional<Children>, 2> children_;
};

// The library a look-up from a package's text reaches, for the widening
// of its layer's units: the stratum given, or made when first asked
// (`make`); with neither, a guess (`SameNameReach`'s optimistic one).
struct LibraryReach {
  SharedStratum stratum;
  std::function<SharedStratum()> make;

  [[nodiscard]] bool guessed() const noexcept { return !stratum && !make; }
  const library::LibraryStratum* get() {
    if (!stratum && make) {
      stratum = make();
      make = nullptr;
    }
    return stratum.get();
  }
};

// Widens the live units `places` (places among `members`' units,
// ascending, none inside another) by the innermost unit around each
// reference that reads the name of a live one (see `NamesRead`: a name
// found through an import, a segment naming it or a package around it),
// until no reference outside them reads one: the frozen rows' look-ups then
// never meet a live row. Below the first level, a frozen import of a
// package around a live unit (`Definitions`' `public import
// PartDefinitions::*`, and the root package's `public import
// Definitions::*` that re-exports it) stays frozen: every import of its
// namespace is made again by each build on the layer (`again`), over the
// build's tables, and the live units' own names are then found from
// anywhere, so every reference naming one by any segment is live. An
// import that names a live unit itself (its target is live rows), or a
// recursive one that reads a live name, makes the unit around it live. A
// reference in the rows of a package around a live unit but in none of its
// units (a member without a body) makes that package live whole. Live units
// asked for at the first level alone widen by first-level members, the
// package's imports never made again. Why not, when such a reference lies
// in no unit at all (an import of the root package that cannot be made
// again, a member of it without a body), whose rows cannot be live. Of a
// text of several root elements, the other root elements that read a live
// unit are live whole beside it (`roots`). The names `spelled_before` (the
// spelling a name typed into had before the keystroke) are read as names
// the units asked for declare: the references that read them are live
// too, so that the letter taken away again stands on the layer.
std::optional<std::string> widen_to_readers(const PackageMembers& members, std::vector<std::size_t>& places,
                                            std::vector<std::uint32_t>& roots, ImportsMadeAgain* again = nullptr,
                                            std::span<const std::string> spelled_before = {},
                                            LibraryReach* library = nullptr) {
  const bool innermost = below_first_level(members, places);
  constexpr std::size_t kNone = PackageMembers::kNoUnit;
  // The references of the package's own imports, apart from those of the
  // other rows outside every member (members without a body).
  constexpr std::size_t kOwnImport = kNone - 1;
  // Where a reference in another root element reads from (`reaches_inside`):
  // neither inside a member nor among the package's own rows.
  constexpr std::size_t kElsewhere = kNone - 1;
  const lower::LoweredDocument& document = *members.document;
  const auto& elements = document.tables.elements;
  const std::string_view package = members.name ? std::string_view(*members.name) : std::string_view();
  // The innermost unit around a span: the last one to begin at or before
  // it, or one around that (units are in text order, outer first).
  const auto holder_of = [&](const sysml_parser::Span& span) {
    const auto after = std::upper_bound(members.spans.begin(), members.spans.end(), span.offset,
                                        [](std::uint32_t at, const sysml_parser::Span& unit) { return at < unit.offset; });
    if (after == members.spans.begin()) return kNone;
    for (auto u = static_cast<std::size_t>(std::prev(after) - members.spans.begin()); u != kNone;
         u = members.parents[u]) {
      if (members.holds(u, span)) return u;
    }
    return kNone;
  };
  struct Reading {
    std::size_t holder = 0;
    /// Set: the reference lies in this other root element (of the parse).
    std::optional<std::uint32_t> root;
    NamesRead read;
    /// The last segments of its imports' targets.
    std::set<std::string, std::less<>> imported;
  };
  std::vector<Reading> readings;
  // Below the first level each import on its own: the unit around it, what
  // it reads, its element and namespace, whether it walks, and whether it
  // filters (a filter's condition is not made again with it).
  struct ImportReading {
    std::size_t holder = 0;
    NamesRead read;
    lower::ElementIdx element = 0;
    std::optional<lower::ElementIdx> scope;
    bool recursive = false;
    bool filtered = false;
    /// The last segments of its targets.
    std::set<std::string, std::less<>> imported;
    /// Its references, and the one segment of its one reference's name
    /// when that is all it names (`import PartDefinitions::*`).
    std::size_t references = 0;
    std::optional<std::string> single;
  };
  std::vector<ImportReading> imports;
  // The namespaces recursive imports (and exposes) walk, by the last segment
  // of their names: a walk from a frozen package around a live unit reads
  // that package's list of owned namespaces, which lacks the live one.
  std::set<std::string, std::less<>> walked;
  {
    // Each reference's reads, grouped by the unit around it.
    std::unordered_map<std::size_t, std::size_t> reading_of;
    std::unordered_map<lower::ElementIdx, std::size_t> import_of;
    for (lower::ReferenceIdx r = 0; r < document.tables.references.size(); ++r) {
      const lower::ReferenceRow& row = document.tables.references[r];
      std::size_t holder = row.element < elements.size() ? holder_of(elements[row.element].span) : kNone;
      if (holder != kNone && !innermost) holder = members.top(holder);
      const bool is_import = row.element < elements.size() && elements[row.element].kind == lower::ElementKind::Import;
      const bool own_import = holder == kNone && is_import && elements[row.element].owner == members.package;
      std::optional<std::uint32_t> root;
      if (holder == kNone && !own_import && row.element < elements.size()) {
        root = members.other_root_at(elements[row.element].span.offset);
      }
      // The last segment of an import's target.
      std::optional<std::string_view> imported;
      if (row.kind == lower::ReferenceKind::NamespaceImport || row.kind == lower::ReferenceKind::MembershipImport ||
          row.kind == lower::ReferenceKind::FilterImport) {
        if (const auto path = document.paths.path(row.path); path && !path->segments.empty()) {
          imported = document.texts.text(path->segments.back());
        }
      }
      const bool walks = row.kind == lower::ReferenceKind::ViewExpose
                             ? row.import_detail[1] != 0
                             : (row.kind == lower::ReferenceKind::NamespaceImport ||
                                row.kind == lower::ReferenceKind::MembershipImport ||
                                row.kind == lower::ReferenceKind::FilterImport) &&
                                   row.import_detail[0] != 0;
      if (innermost && is_import && !root) {
        const auto [slot, fresh] = import_of.try_emplace(row.element, imports.size());
        if (fresh) imports.push_back(ImportReading{holder, {}, row.element, elements[row.element].owner});
        ImportReading& reading = imports[slot->second];
        add_names_read(document, row, package, reading.read);
        reading.recursive = reading.recursive || walks;
        reading.filtered = reading.filtered || row.kind == lower::ReferenceKind::FilterImport;
        if (imported) reading.imported.emplace(*imported);
        reading.single.reset();
        if (++reading.references == 1 && row.kind == lower::ReferenceKind::NamespaceImport) {
          if (const auto path = document.paths.path(row.path); path && path->segments.size() == 1) {
            if (const auto text = document.texts.text(path->segments.front())) reading.single.emplace(*text);
          }
        }
      } else {
        if (own_import) holder = kOwnImport;
        const std::size_t key = root ? kNone - 2 - *root : holder;
        const auto [slot, fresh] = reading_of.try_emplace(key, readings.size());
        if (fresh) readings.push_back(Reading{holder, root, {}, {}});
        add_names_read(document, row, package, readings[slot->second].read);
        if (imported) readings[slot->second].imported.emplace(*imported);
      }
      if (walks && innermost) {
        if (const auto path = document.paths.path(row.path); path && !path->segments.empty()) {
          if (const auto last = document.texts.text(path->segments.back())) walked.emplace(*last);
        }
      }
    }
  }
  const auto meets = [](const NamesRead& read, const std::set<std::string, std::less<>>& names) {
    return std::any_of(read.segments.begin(), read.segments.end(),
                       [&](const std::string& segment) { return names.contains(segment); });
  };
  const auto name_of = [&](lower::ElementIdx e) -> std::optional<std::string> {
    if (e >= elements.size() || elements[e].name_state != lower::NameState::Interned) return std::nullopt;
    const auto text = document.texts.text(elements[e].name);
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
  };
  LiveUnits live(members);
  // The names of every unit made live (those of one a later one takes in
  // stay: they lie inside it).
  LiveNames names;
  for (const std::size_t u : places) add_live_names(members, live.add(u), names);
  for (const std::string& name : spelled_before) {
    if (name.empty()) continue;
    names.own.insert(name);
    for (const std::size_t u : places) {
      if (members.first_level(u)) {
        names.first.insert(name);
      } else {
        names.deep[name].insert(members.top(u));
      }
    }
  }
  // The frozen namespaces whose imports are made again.
  std::set<lower::ElementIdx> importing;
  std::vector<OpenedScope> opened;
  // The frozen imports whose target is a live unit, resolved again by each
  // build.
  std::set<lower::ElementIdx> retargeted;
  const auto owns_import = [&](lower::ElementIdx owner) {
    for (lower::ElementIdx e = owner + 1; e < elements.size() && elements[e].span.offset < elements[owner].span.end(); ++e) {
      if (elements[e].owner == owner &&
          (elements[e].kind == lower::ElementKind::Import || elements[e].kind == lower::ElementKind::Alias)) {
        return true;
      }
    }
    return false;
  };
  const auto open_scope = [&](lower::ElementIdx scope) {
    if (!importing.insert(scope).second) return;
    OpenedScope made;
    made.span = elements[scope].span;
    for (std::optional<lower::ElementIdx> at = scope; at && *at < elements.size(); at = elements[*at].owner) {
      if (auto name = name_of(*at)) made.names.insert(std::move(*name));
    }
    for (std::size_t u = 0; u < members.spans.size(); ++u) {
      if (members.first_level(u) && members.holds(u, made.span)) made.top = u;
    }
    opened.push_back(std::move(made));
  };
  // Whether a reading (`holder` the unit around it) can find what an opened
  // namespace's imports bring: its unit overlaps that namespace (one outside
  // every unit lies in the root package), or it names it where it can reach.
  const auto reaches_opened = [&](std::size_t holder, const NamesRead& read, bool by_name_only) {
    const bool outside = holder == kNone || holder == kOwnImport;
    if (!by_name_only && outside &&
        std::any_of(opened.begin(), opened.end(), [](const OpenedScope& scope) { return scope.top == PackageMembers::kNoUnit; })) {
      return true;
    }
    const std::optional<sysml_parser::Span> at =
        by_name_only || outside ? std::nullopt : std::optional<sysml_parser::Span>(members.spans[holder]);
    return reaches_opened_scope(members, opened, at, outside ? kNone : members.top(holder), read.segments);
  };
  // Once an import is made again, the live units' own names are found
  // through it from where its namespace is seen.
  const auto found_anywhere = [&](std::size_t holder, const NamesRead& read) -> const std::string* {
    if (opened.empty()) return nullptr;
    for (const std::string& segment : read.segments) {
      if (const auto it = names.own.find(segment); it != names.own.end()) {
        return reaches_opened(holder, read, false) ? &*it : nullptr;
      }
    }
    return nullptr;
  };
  // Of a text of several root elements, the other root elements that read
  // a live unit are live whole (their rows are built again beside the live
  // ones), and so are those that read one of them, by its name: a look-up
  // from anywhere finds a root element by its name, and what it brings
  // through its imports (`Definitions`' `public import
  // InterfaceDefinitions::*`) is found through that.
  std::vector<std::uint8_t> live_root(members.root_spans.size(), 0);
  std::set<std::string, std::less<>> root_names;
  const auto reads_live_root = [&](const NamesRead& read) -> const std::string* {
    for (const std::string& name : root_names) {
      if (read.names.contains(name)) return &name;
    }
    return nullptr;
  };
  // Whether the look-up of a frozen import's one segment from its namespace
  // finds another element of that name beside the live unit it names (a
  // package of the same name nested elsewhere, brought into a namespace
  // around the import by that namespace's own imports; a library package):
  // over the frozen tables, where the live unit is not, the import made
  // again would find that one too, or instead. Asked once per import.
  std::optional<SameNameReach> reach;
  std::map<lower::ElementIdx, bool> found_beside_of;
  const auto found_beside = [&](const ImportReading& reading, lower::ElementIdx target) {
    const auto [slot, fresh] = found_beside_of.try_emplace(reading.element, true);
    if (fresh) {
      if (!reach) {
        const library::LibraryStratum* stratum = library != nullptr ? library->get() : nullptr;
        const lower::FrozenLoweredModel* model = nullptr;
        if (stratum != nullptr && stratum->lowering && stratum->lowering->model) {
          model = stratum->lowering->model.get();
        } else if (stratum != nullptr && stratum->seed.library) {
          model = &stratum->seed.library->model;
        }
        reach.emplace(document, model, stratum != nullptr ? &stratum->seed.root_names : nullptr,
                      library == nullptr || library->guessed());
      }
      slot->second = reach->other_found(reading.element, *reading.scope, *reading.single, target);
    }
    return slot->second;
  };
  for (bool widened = true; widened;) {
    widened = false;
    for (const Reading& reading : readings) {
      if (reading.root) {
        const std::uint32_t b = *reading.root;
        if (live_root[b] != 0) continue;
        if (!reading.read.whole && name_reached(members, reading.read, kElsewhere, names) == nullptr &&
            reads_live_root(reading.read) == nullptr && found_anywhere(kNone, reading.read) == nullptr) {
          continue;
        }
        if (members.root_rows[b] == 0 || !members.root_names[b]) {
          return std::string("an anonymous root element reads a live member");
        }
        live_root[b] = 1;
        root_names.insert(*members.root_names[b]);
        widened = true;
        continue;
      }
      const bool outside = reading.holder == kNone || reading.holder == kOwnImport;
      if (!outside && live.covered(reading.holder)) continue;
      const std::string* read =
          name_reached(members, reading.read, outside ? kNone : members.top(reading.holder), names);
      if (read == nullptr) read = found_anywhere(reading.holder, reading.read);
      if (read == nullptr) read = reads_live_root(reading.read);
      if (!reading.read.whole && read == nullptr) continue;
      if (reading.holder == kOwnImport) {
        // Its outcome and the package's import tables would hold live rows,
        // and so would the outcomes of the frozen members that find names
        // through it.
        return reading.read.whole ? std::string("the package imports itself")
                                  : "the package's own import reads the live member " + *read;
      }
      if (outside) {
        return reading.read.whole ? std::string("a reference outside the package's members names the package")
                                  : "a reference outside the package's members reads the name " + *read;
      }
      add_live_names(members, live.add(reading.holder), names);
      widened = true;
    }
    for (const ImportReading& reading : imports) {
      if (reading.holder != kNone && live.covered(reading.holder)) continue;
      const bool outside = reading.holder == kNone;
      const bool in_importing = reading.scope && importing.contains(*reading.scope);
      const std::string* read =
          name_reached(members, reading.read, outside ? kNone : members.top(reading.holder), names);
      if (read == nullptr) read = found_anywhere(reading.holder, reading.read);
      const bool reexports = reaches_opened(reading.holder, reading.read, true);
      if (!reading.read.whole && read == nullptr && !reexports && !in_importing) continue;
      // Made again per build: it names no live unit (its target is a frozen
      // row), walks nothing it reads a live name from, and filters nothing.
      const bool made_again = !reading.read.whole && !meets(reading.read, names.own) &&
                              !(reading.recursive && (read != nullptr || reexports)) && !reading.filtered &&
                              reading.scope.has_value();
      // Or its one segment names a live unit whole that is a member of the
      // import's own namespace (`Definitions`' `public import
      // PartDefinitions::*` with `PartDefinitions` live): its look-up finds
      // that member first, so each build resolves it again to the live
      // row, and the layer keeps the unit's name (`retargeted`).
      // What it brings are the unit's own members: one that imports
      // itself would bring what no name of the layer's tells (`Real`
      // through `ScalarValues::*`), so its importer is made live instead.
      std::optional<lower::ElementIdx> target;
      if (!made_again && !reading.read.whole && !reading.recursive && !reading.filtered && reading.scope &&
          reading.single) {
        for (std::size_t u = 0; u < members.spans.size() && !target; ++u) {
          if (members.names[u] == reading.single && members.owners[u] == *reading.scope && live.covered(u)) {
            target = unit_row(members, u);
          }
        }
      }
      const bool retargets = target && !owns_import(*target) && !found_beside(reading, *target);
      if (retargets && retargeted.insert(reading.element).second) {
        // Its members' names are found wherever its importer is seen.
        std::vector<std::string> brought;
        add_owned_member_names(document, *target, brought);
        for (std::string& name : brought) names.own.insert(std::move(name));
        widened = true;
      }
      if (made_again || retargets) {
        if (!in_importing) {
          open_scope(*reading.scope);
          widened = true;
        }
        continue;
      }
      const std::string what = read != nullptr ? *read : std::string("a name it re-exports");
      if (outside) {
        if (reading.scope == members.package) {
          return reading.read.whole ? std::string("the package imports itself")
                                    : "the package's own import reads the live member " + what;
        }
        return reading.read.whole ? std::string("a reference outside the package's members names the package")
                                  : "a reference outside the package's members reads the name " + what;
      }
      add_live_names(members, live.add(reading.holder), names);
      widened = true;
    }
    // A walk of the root package itself reads its list of owned namespaces
    // from the layer: a build lists the live namespaces a frozen package
    // owns beside its frozen ones (so a walk from one around a live unit
    // meets them), but the root package's rows are outside every unit.
    if (!package.empty() && walked.contains(package) && below_first_level(members, live.places())) {
      return std::string("a recursive import walks the package itself");
    }
  }
  places = live.places();
  roots.clear();
  for (std::uint32_t b = 0; b < live_root.size(); ++b) {
    if (live_root[b] != 0) roots.push_back(b);
  }
  // Root elements live whole beside the members: a layer that keeps more
  // than three quarters of the text live is not worth its making.
  if (!roots.empty()) {
    std::uint64_t held = 0;
    for (const std::size_t u : places) held += members.spans[u].len;
    for (const std::uint32_t b : roots) held += members.root_spans[b].len;
    if (4 * held > 3 * members.parsed->text().size()) {
      return std::string("the live members and the root elements that read them hold more than three quarters of the text");
    }
  }
  if (again != nullptr) {
    *again = {};
    // Every import of a namespace made again (those inside live units are
    // the build's own), and the frozen packages owning live units.
    std::set<lower::ElementIdx> open;
    for (const ImportReading& reading : imports) {
      if (!reading.scope || !importing.contains(*reading.scope)) continue;
      if (reading.holder != kNone && live.covered(reading.holder)) continue;
      again->imports.push_back(reading.element);
      open.insert(*reading.scope);
    }
    for (const std::size_t u : places) open.insert(members.owners[u]);
    std::sort(again->imports.begin(), again->imports.end());
    for (const ImportReading& reading : imports) {
      if (retargeted.contains(reading.element)) again->retargeted.emplace_back(reading.element, *reading.single);
    }
    std::sort(again->retargeted.begin(), again->retargeted.end());
    again->open.assign(open.begin(), open.end());
    if (!again->imports.empty()) again->scopes = std::move(opened);
  }
  return std::nullopt;
}

// Why an alias of the root package or of a package owning a live unit of
// `live` refuses the layer, or none. What an alias brings is found under
// its own name, which it declares (a frozen member's, which no live unit
// may declare); what lies under its target is found through that name
// alone. So an alias whose target is frozen stands on the layer: one whose
// target names by any segment a live unit, or a package or unit around
// one, would bring live rows under a frozen name, and is refused. (A
// letter that gives a live unit the name of a segment a frozen alias
// reads is refused by the frozen reads.)
std::optional<std::string> alias_reads_live(const PackageMembers& members, std::span<const std::size_t> live) {
  std::set<lower::ElementIdx> owners = {members.package};
  for (const std::size_t u : live) owners.insert(members.owners[u]);
  if (std::none_of(owners.begin(), owners.end(), [&](lower::ElementIdx o) { return members.aliasing.contains(o); })) {
    return std::nullopt;
  }
  LiveNames names;
  for (const std::size_t u : live) add_live_names(members, u, names);
  const lower::LoweredDocument& document = *members.document;
  const auto& elements = document.tables.elements;
  for (const lower::ReferenceRow& row : document.tables.references) {
    if (row.element >= elements.size() || elements[row.element].kind != lower::ElementKind::Alias) continue;
    const auto& owner = elements[row.element].owner;
    if (!owner || !owners.contains(*owner)) continue;
    const auto path = document.paths.path(row.path);
    if (!path) return std::string("a package owning a live member aliases");
    for (const auto segment : path->segments) {
      const auto text = document.texts.text(segment);
      if (!text) return std::string("a package owning a live member aliases");
      if (names.own.contains(*text) || names.first.contains(*text) || names.deep.contains(*text)) {
        return "an alias of a package owning a live member reads the live name " + std::string(*text);
      }
    }
  }
  return std::nullopt;
}

// Why the live units `live` (places among `members`' units) cannot be a
// layer's units, or none: a live unit is anonymous, an alias of the root
// package or of a package owning a live unit reads a live name
// (`alias_reads_live`), a live unit shares a name (or short name)
// with another member of its package (the package's duplicate names are
// the layer's findings, and the layer holds the frozen members alone), or
// it declares a name that frozen references read (`read`: see
// `NamesRead`; a first-level unit's names as `names` holds them, a deeper
// one's as `segments` does).
std::optional<std::string> package_members_refused(const PackageMembers& members, std::span<const std::size_t> live,
                                                   const NamesRead& read) {
  for (const std::size_t u : live) {
    if (!members.names[u]) return "a live member is anonymous";
  }
  if (auto why = alias_reads_live(members, live)) return why;
  for (const std::size_t u : live) {
    const std::set<std::string, std::less<>>& frozen_read = members.first_level(u) ? read.names : read.segments;
    for (const auto& own : members.declared) {
      if (own.owner != members.owners[u] || !members.holds(u, own.span)) continue;
      if (frozen_read.contains(own.name)) return "a reference outside the live members reads the name " + own.name;
      for (const auto& other : members.declared) {
        if (other.owner != own.owner || other.name != own.name) continue;
        const bool other_live = std::any_of(live.begin(), live.end(), [&](std::size_t v) {
          return members.owners[v] == other.owner && members.holds(v, other.span);
        });
        if (!other_live) return "a live member shares a name with a frozen one";
        // The same element's name and short name share its span.
        if (other.span.offset != own.span.offset || other.span.len != own.span.len) return "two live members share a name";
      }
    }
  }
  return std::nullopt;
}

// Per live unit of `live` (in that order), the names the members of the
// package owning it and of the root package declare outside the live
// units, sorted: a later text whose frozen members declare others is not
// the layer's, and a live unit may declare none of its own package's (a
// name another package declares too, `TransmissionChoices`, is no clash).
std::vector<std::vector<std::string>> frozen_member_names_of(const PackageMembers& members,
                                                             std::span<const std::size_t> live) {
  std::map<lower::ElementIdx, std::vector<std::string>> by_owner;
  for (const std::size_t u : live) by_owner.try_emplace(members.owners[u]);
  by_owner.try_emplace(members.package);
  for (const auto& declared : members.declared) {
    const auto owner = by_owner.find(declared.owner);
    if (owner == by_owner.end()) continue;
    const bool is_live = std::any_of(live.begin(), live.end(), [&](std::size_t u) {
      return members.owners[u] == declared.owner && members.holds(u, declared.span);
    });
    if (!is_live) owner->second.push_back(declared.name);
  }
  std::vector<std::vector<std::string>> names;
  names.reserve(live.size());
  for (const std::size_t u : live) {
    std::vector<std::string> of_unit = by_owner.at(members.owners[u]);
    if (members.owners[u] != members.package) {
      const std::vector<std::string>& root = by_owner.at(members.package);
      of_unit.insert(of_unit.end(), root.begin(), root.end());
    }
    std::sort(of_unit.begin(), of_unit.end());
    names.push_back(std::move(of_unit));
  }
  return names;
}

// Whether unit `u` is live: it or a unit around it is among `places`.
bool covered_by(const PackageMembers& members, std::span<const std::size_t> places, std::size_t u) {
  for (std::size_t at = u; at != PackageMembers::kNoUnit; at = members.parents[at]) {
    if (std::binary_search(places.begin(), places.end(), at)) return true;
  }
  return false;
}

// The units below the first level the text's syntax errors damage
// (`PackageMembers::damaged_inside`) that must be live beside the live
// units `places` (ascending, none inside another): those whose holder is
// cut, itself frozen with a live unit inside it. Its own rows around the
// errors are frozen then, and the units beside them must be built again.
std::vector<std::size_t> damaged_beside(const PackageMembers& members, std::span<const std::size_t> places) {
  std::vector<std::size_t> wanted;
  for (const auto& [holder, unit] : members.damaged_inside) {
    if (covered_by(members, places, holder) || covered_by(members, places, unit)) continue;
    if (std::any_of(places.begin(), places.end(), [&](std::size_t u) { return members.inside(holder, u); })) {
      wanted.push_back(unit);
    }
  }
  return wanted;
}

// Whether the live units `places` take in every unit the text's syntax
// errors damage: the first-level ones, and those beside a cut holder
// (`damaged_beside`).
bool damage_live(const PackageMembers& members, std::span<const std::size_t> places) {
  return std::all_of(members.damaged.begin(), members.damaged.end(),
                     [&](std::size_t u) { return covered_by(members, places, u); }) &&
         damaged_beside(members, places).empty();
}

// The live units asked for (`places`) as a layer keeps them: with the
// members the text's syntax errors damage, widened to their readers
// (`widen_to_readers`), and the other root elements live whole beside
// them (`roots`); or why they cannot be a layer's before anything is
// built.
std::optional<std::string> widen_live_units(const PackageMembers& members, std::vector<std::size_t>& places,
                                            std::vector<std::uint32_t>& roots, ImportsMadeAgain* again = nullptr,
                                            std::span<const std::string> spelled_before = {},
                                            LibraryReach* library = nullptr) {
  // The members the text's syntax errors damage are made again with the
  // live ones (those recovered whole stay frozen, their findings the text's).
  if (!members.damaged.empty()) {
    LiveUnits joined(members);
    for (const std::size_t u : places) joined.add(u);
    for (const std::size_t u : members.damaged) joined.add(u);
    places = joined.places();
  }
  // Below the first level, the units damaged beside a holder the live ones
  // cut, and their readers, until none is left.
  for (;;) {
    if (auto why = widen_to_readers(members, places, roots, again, spelled_before, library)) return why;
    const std::vector<std::size_t> beside = damaged_beside(members, places);
    if (beside.empty()) break;
    LiveUnits joined(members);
    for (const std::size_t u : places) joined.add(u);
    for (const std::size_t u : beside) joined.add(u);
    places = joined.places();
  }
  const std::size_t first_level =
      static_cast<std::size_t>(std::count(members.parents.begin(), members.parents.end(), PackageMembers::kNoUnit));
  if (!below_first_level(members, places) && places.size() >= first_level) return "every member of its package is live";
  return package_members_refused(members, places, NamesRead{});
}

// Gives the layer's seed the imports its builds make again and the
// namespaces they open (`again`, rows of the whole document's lowering), as
// rows of the layer: its member document's elements matched by span and
// kind, the imports' classified references. False when one is not there.
bool take_imports_made_again(const PackageMembers& members, const ImportsMadeAgain& again,
                             library::LibraryStratum& stratum) {
  const lower::FrozenLoweredModel& model = stratum.seed.library->model;
  const auto& elements = model.tables.elements;
  const auto& whole = members.document->tables.elements;
  const auto key_of = [](const lower::ElementRow& row) {
    return std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>(row.span.offset, row.span.len,
                                                                   static_cast<std::uint8_t>(row.kind));
  };
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint8_t>, lower::ElementIdx> wanted;
  for (const auto* list : {&again.imports, &again.open}) {
    for (const lower::ElementIdx e : *list) {
      if (e >= whole.size()) return false;
      wanted.emplace(key_of(whole[e]), 0);
    }
  }
  std::size_t found = 0;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].document != stratum.member->document) continue;
    const auto it = wanted.find(key_of(elements[e]));
    if (it == wanted.end() || it->second != 0) continue;
    it->second = e;
    ++found;
  }
  if (found != wanted.size()) return false;
  std::set<lower::ElementIdx> imports;
  for (const lower::ElementIdx e : again.imports) imports.insert(wanted.at(key_of(whole[e])));
  std::set<lower::ElementIdx> retargeted;
  for (const auto& [e, name] : again.retargeted) {
    const auto found = wanted.find(key_of(whole[e]));
    if (found == wanted.end()) return false;
    retargeted.insert(found->second);
  }
  std::vector<std::uint32_t> references;
  std::vector<std::uint32_t> retargeted_references;
  for (std::uint32_t r = 0; r < model.tables.references.size(); ++r) {
    const lower::ReferenceRow& row = model.tables.references[r];
    if (imports.contains(row.element) && resolve::reference_classification(row) != 255) references.push_back(r);
    if (retargeted.contains(row.element)) retargeted_references.push_back(r);
  }
  if (retargeted_references.size() != retargeted.size()) return false;
  std::vector<lower::ElementIdx> open;
  for (const lower::ElementIdx e : again.open) open.push_back(wanted.at(key_of(whole[e])));
  std::sort(open.begin(), open.end());
  stratum.seed.reexpanded_imports = std::make_shared<const std::vector<std::uint32_t>>(std::move(references));
  stratum.seed.open_namespaces = std::make_shared<const std::vector<lower::ElementIdx>>(std::move(open));
  if (!retargeted_references.empty()) {
    stratum.seed.retargeted_imports =
        std::make_shared<const std::vector<std::uint32_t>>(std::move(retargeted_references));
  }
  return true;
}

// The library stratum the builder holds for the library sources among
// `sources` (every one it was made of, no other), made for every need;
// null when it holds none.
SharedStratum library_stratum_of(PublicationBuilder& builder, std::span<const BuildSource> sources) {
  std::vector<BuildSource> library;
  for (const BuildSource& source : sources) {
    if (sysml_source::is_library_kind(source.kind)) library.push_back(source);
  }
  if (library.empty()) return nullptr;
  std::sort(library.begin(), library.end(), [](const BuildSource& a, const BuildSource& b) { return a.uri < b.uri; });
  SharedStratum stratum = builder.cached_stratum(library_sources_digest(library));
  if (!stratum || stratum->member || stratum->seed.workspace_layer || !stratum->made_for.all() ||
      stratum->documents.size() != library.size()) {
    return nullptr;
  }
  return stratum;
}

}  // namespace

Outcome<SharedStratum, PublicationBuildFailure> build_package_member_layer_stratum(
    PublicationBuilder& builder, std::vector<BuildSource> sources, std::string_view uri,
    std::span<const std::uint32_t> live, SharedCancellationToken cancellation, LibraryBaseline library_baseline,
    std::shared_ptr<const publication::SemanticPublication> built_from, std::span<const std::string> spelled_before) {
  if (auto cancelled = check_build_cancelled(cancellation.get(), PipelineStage::LibrarySeed))
    return std::move(*cancelled);
  const auto refused = [&](std::string why) {
    return PublicationBuildFailure{PublicationBuildStage::LibraryConstruction,
                                   "no member layer of " + std::string(uri) + ": " + std::move(why)};
  };
  const auto source = std::find_if(sources.begin(), sources.end(), [&](const BuildSource& s) { return s.uri == uri; });
  if (source == sources.end()) return refused("it is not among the sources");
  const bool ascending = std::adjacent_find(live.begin(), live.end(), std::greater_equal<>()) == live.end();
  if (live.empty() || !ascending) return refused("the live members are not its package's");
  const auto members =
      package_members_of_source(builder.syntax_authority(), builder.lowering_store(), *source, live.front());
  if (!members) return refused("its text cannot be taken apart into the members of one package");
  auto places = live_package_members(*members, live);
  if (!places) return refused("the live members are not its package's");
  std::vector<std::uint32_t> live_roots;
  ImportsMadeAgain again;
  SharedStratum library = library_stratum_of(builder, sources);
  // Without one cached, the widening makes the library's stratum when it
  // needs to know what the library brings.
  LibraryReach reach{library, nullptr};
  if (!library) {
    reach.make = [&]() -> SharedStratum {
      std::vector<BuildSource> of_library;
      for (const BuildSource& s : sources) {
        if (sysml_source::is_library_kind(s.kind)) of_library.push_back(s);
      }
      if (of_library.empty()) return nullptr;
      std::sort(of_library.begin(), of_library.end(),
                [](const BuildSource& a, const BuildSource& b) { return a.uri < b.uri; });
      auto made = build_library_stratum_cached(builder, of_library, cancellation, RetentionPolicy{});
      return made.ok() ? std::move(made).value() : nullptr;
    };
  }
  if (auto why = widen_live_units(*members, *places, live_roots, &again, spelled_before, &reach)) {
    return refused(std::move(*why));
  }
  std::vector<sysml_parser::Span> live_spans;
  std::vector<std::uint32_t> live_offsets;
  for (const std::size_t m : *places) {
    live_spans.push_back(members->spans[m]);
    live_offsets.push_back(members->spans[m].offset);
  }
  const std::string_view package = members->name ? std::string_view(*members->name) : std::string_view();
  std::vector<std::vector<std::string>> frozen_names = frozen_member_names_of(*members, *places);
  const bool deep = below_first_level(*members, *places);
  const auto dialect = static_cast<std::uint8_t>(source->dialect);
  const auto digest = source->digest;
  auto built = library::build_member_layer(
      std::move(sources), std::string(uri), {0}, {members->block}, 1, builder.syntax_authority(),
      builder.lowering_store(), cancellation, library_baseline, std::move(built_from),
      PackageMemberCut{live_offsets, false, live_roots}, std::move(library));
  if (!built.ok()) return failure_of_build_error(built.error(), PublicationBuildStage::LibraryConstruction);
  if (auto cancelled = check_build_cancelled(cancellation.get(), PipelineStage::LibrarySeed))
    return std::move(*cancelled);
  library::LibraryStratum& stratum = built.value();
  if (stratum.member) {
    // What every workspace row of the layer reads by name: the placement
    // of a later text refuses a live member that declares one.
    // Below the first level, the segments of a reference that cannot reach
    // inside the first-level members around the live ones
    // (`reaches_inside`) reach no live row, whatever they name: a letter in
    // one of two copies of a file in one package does not read the other's.
    auto read = std::make_shared<NamesRead>();
    // With imports made again per build, a live unit's own name is found
    // wherever their namespaces are seen: every segment of a frozen
    // reference that can see one counts.
    if (stratum.seed.library) {
      const lower::FrozenLoweredModel& model = stratum.seed.library->model;
      const auto& elements = model.tables.elements;
      if (!again.open.empty() && !take_imports_made_again(*members, again, stratum)) {
        return refused("an import made again per build is not among the layer's rows");
      }
      std::set<std::size_t> tops;
      for (const std::size_t u : *places) tops.insert(members->top(u));
      constexpr std::size_t kElsewhere = PackageMembers::kNoUnit - 1;
      NamesRead one;
      // (The imports resolved again by each build read the live units'
      // names, which the layer keeps: `kept_names`.)
      const std::vector<std::uint32_t> no_retargeted;
      const std::vector<std::uint32_t>& retargeted =
          stratum.seed.retargeted_imports ? *stratum.seed.retargeted_imports : no_retargeted;
      for (std::uint32_t r = 0; r < model.tables.references.size(); ++r) {
        const lower::ReferenceRow& row = model.tables.references[r];
        if (row.document >= stratum.documents.size() || stratum.documents[row.document].kind != 0) continue;
        if (std::binary_search(retargeted.begin(), retargeted.end(), r)) continue;
        if (!deep) {
          add_names_read(model, row, package, *read);
          continue;
        }
        one.names.clear();
        one.segments.clear();
        add_names_read(model, row, package, one);
        read->whole = read->whole || one.whole;
        read->names.insert(one.names.begin(), one.names.end());
        std::size_t holder_top = kElsewhere;
        if (row.element < elements.size() && elements[row.element].document == stratum.member->document) {
          holder_top = PackageMembers::kNoUnit;
          for (std::size_t u = 0; u < members->spans.size(); ++u) {
            if (members->first_level(u) && members->holds(u, elements[row.element].span)) holder_top = u;
          }
        }
        const bool here = row.element < elements.size() && elements[row.element].document == stratum.member->document;
        const std::optional<sysml_parser::Span> at =
            here ? std::optional<sysml_parser::Span>(elements[row.element].span) : std::nullopt;
        if (reaches_opened_scope(*members, again.scopes, at, holder_top, one.segments) ||
            std::any_of(tops.begin(), tops.end(), [&](std::size_t top) {
              return reaches_inside(*members, one.segments, holder_top, top);
            })) {
          read->segments.insert(one.segments.begin(), one.segments.end());
        }
      }
    } else {
      read->whole = true;
    }
    if (read->whole) return refused("a reference outside the live members names the package itself");
    // A root element of another document (or of the library) bearing the
    // name of a live package a frozen import resolved again names: over the
    // frozen tables that import finds it too.
    for (const auto& [e, name] : again.retargeted) {
      if (stratum.seed.root_names.contains(name)) {
        return refused("a root element elsewhere bears the name of the live package " + name +
                       " a frozen import names");
      }
    }
    // What the imports resolved again bring (the live package's members)
    // is found wherever their namespaces are seen (below the first level,
    // where alone they are, the segments of the references that can see
    // them are what frozen rows read).
    for (const auto& [e, name] : again.retargeted) {
      for (const std::size_t u : *places) {
        if (members->names[u] != name || members->document->tables.elements[e].owner != members->owners[u]) continue;
        for (const std::string& inner : unit_member_names(*members, u)) {
          if (read->segments.contains(inner)) {
            return refused("a reference outside the live members reads the name " + inner);
          }
        }
      }
    }
    if (auto why = package_members_refused(*members, *places, *read)) return refused(std::move(*why));
    // A root element live whole beside the members: no frozen row reads it
    // by its name (those of its own text were made live with it), and no
    // frozen root element shares its name.
    for (const std::uint32_t b : live_roots) {
      const std::string& name = *members->root_names[b];
      if (read->names.contains(name)) return refused("a reference outside the live members reads the root element " + name);
      if (stratum.seed.root_names.contains(name)) return refused("a live root element shares a name with a frozen one");
    }
    stratum.member->blocks = {members->block};
    stratum.member->block_count = members->block_count;
    stratum.member->live_members = std::move(live_spans);
    stratum.member->frozen_member_names = std::move(frozen_names);
    // The live units that frozen imports resolved again by each build name.
    for (const auto& [e, name] : again.retargeted) {
      const std::optional<lower::ElementIdx> scope = members->document->tables.elements[e].owner;
      for (std::size_t k = 0; k < places->size(); ++k) {
        const std::size_t u = (*places)[k];
        if (members->names[u] == name && scope == members->owners[u]) {
          stratum.member->kept_names.emplace_back(static_cast<std::uint32_t>(k), name);
        }
      }
    }
    stratum.member->live_roots = live_roots;
    stratum.member->below_first_level = deep;
    // Below the first level a frozen reference reaches a live member by any
    // segment.
    stratum.member->frozen_reads =
        std::shared_ptr<const std::set<std::string, std::less<>>>(read, deep ? &read->segments : &read->names);
    // The live members' rows of the layer's text, held for the first
    // keystroke on the layer: it makes its live rows from them instead of
    // lowering the whole text.
    (void)builder.lowering_store()->hold_package_members(dialect, digest, members->parsed, members->block,
                                                         live_offsets, live_roots);
  }
  return SharedStratum(std::make_shared<const library::LibraryStratum>(std::move(stratum)));
}

std::optional<std::vector<sysml_parser::Span>> package_member_units_holding(PublicationBuilder& builder,
                                                                            const BuildSource& source,
                                                                            sysml_parser::Span at) {
  // (Of a text of several root elements with syntax errors, the package
  // that holds `at`.)
  const auto members =
      package_members_of_source(builder.syntax_authority(), builder.lowering_store(), source, at.offset);
  if (!members) return std::nullopt;
  // Units are in text order, outer first: those around `at` from the
  // first-level one in.
  std::vector<sysml_parser::Span> around;
  for (std::size_t u = 0; u < members->spans.size(); ++u) {
    if (members->holds(u, at)) around.push_back(members->spans[u]);
  }
  std::reverse(around.begin(), around.end());
  return around;
}

PackageMemberLiveSet package_member_layer_live(PublicationBuilder& builder, const BuildSource& source,
                                               std::span<const sysml_parser::Span> asked) {
  PackageMemberLiveSet out;
  const auto members = package_members_of_source(
      builder.syntax_authority(), builder.lowering_store(), source,
      asked.empty() ? std::nullopt : std::optional<std::uint64_t>(asked.front().offset));
  if (!members) {
    out.refused = "its text cannot be taken apart into the members of one package";
    return out;
  }
  LiveUnits live(*members);
  // The imports among the rows asked for (`import PartDefinitions::*` of a
  // package around the unit asked for reads it by target): the layer's
  // widening decides whether such an import is made again by each build or
  // makes its unit live.
  std::set<std::pair<std::uint32_t, std::uint32_t>> imports;
  for (const lower::ElementRow& row : members->document->tables.elements) {
    if (row.kind == lower::ElementKind::Import) imports.emplace(row.span.offset, row.span.len);
  }
  for (const sysml_parser::Span& span : asked) {
    if (imports.contains({span.offset, span.len})) continue;
    // The innermost unit holding it: the last one holding it (outer first).
    std::size_t holder = PackageMembers::kNoUnit;
    for (std::size_t u = 0; u < members->spans.size() && members->spans[u].offset <= span.offset; ++u) {
      if (members->holds(u, span)) holder = u;
    }
    if (holder == PackageMembers::kNoUnit) {
      out.refused = "a member asked for lies in none of its package's members with a body";
      return out;
    }
    live.add(holder);
  }
  std::vector<std::size_t> places = live.places();
  if (places.empty()) {
    out.refused = "no member is asked for";
    return out;
  }
  std::vector<std::uint32_t> live_roots;
  // The library the builder's last build stood on, as the layer's making
  // finds it (`library_stratum_of`).
  LibraryReach library{builder.current_stratum(), nullptr};
  if (library.stratum && (library.stratum->member || library.stratum->seed.workspace_layer)) library.stratum.reset();
  if (auto why = widen_live_units(*members, places, live_roots, nullptr, {}, &library)) {
    out.refused = std::move(*why);
    return out;
  }
  for (const std::size_t u : places) out.live.push_back(members->spans[u]);
  return out;
}

Outcome<SharedStratum, PublicationBuildFailure> build_member_layer_stratum(
    PublicationBuilder& builder, std::vector<BuildSource> sources, std::string_view uri,
    std::span<const std::uint32_t> live, SharedCancellationToken cancellation, LibraryBaseline library_baseline,
    std::shared_ptr<const publication::SemanticPublication> built_from) {
  if (auto cancelled = check_build_cancelled(cancellation.get(), PipelineStage::LibrarySeed))
    return std::move(*cancelled);
  const auto refused = [&](std::string why) {
    return PublicationBuildFailure{PublicationBuildStage::LibraryConstruction,
                                   "no member layer of " + std::string(uri) + ": " + std::move(why)};
  };
  const auto source = std::find_if(sources.begin(), sources.end(), [&](const BuildSource& s) { return s.uri == uri; });
  if (source == sources.end()) return refused("it is not among the sources");
  const auto roots = member_roots_of_source(builder.syntax_authority(), builder.lowering_store(), *source, true);
  if (!roots) return refused("its text cannot be taken apart into its root elements");
  const auto count = static_cast<std::uint32_t>(roots->names.size());
  const bool ascending = std::adjacent_find(live.begin(), live.end(), std::greater_equal<>()) == live.end();
  if (live.empty() || !ascending || live.back() >= count) return refused("the live root elements are not its own");
  // The root elements the text's syntax errors damage are made again with
  // the live ones; those they leave alone are frozen, their findings the
  // whole parse's.
  std::vector<std::uint32_t> joined;
  std::set_union(live.begin(), live.end(), roots->damaged.begin(), roots->damaged.end(), std::back_inserter(joined));
  live = joined;
  if (anonymous_live(*roots, live)) return refused("a live root element is anonymous");
  std::vector<std::uint32_t> frozen;
  for (std::uint32_t r = 0; r < count; ++r) {
    if (!std::binary_search(live.begin(), live.end(), r)) frozen.push_back(r);
  }
  if (frozen.empty()) return refused("every root element is live");
  const std::vector<std::uint32_t> frozen_blocks = blocks_of(*roots, frozen, true);
  const auto dialect = static_cast<std::uint8_t>(source->dialect);
  const auto digest = source->digest;
  SharedStratum library = library_stratum_of(builder, sources);
  auto built = library::build_member_layer(std::move(sources), std::string(uri), std::move(frozen), frozen_blocks, count,
                                           builder.syntax_authority(), builder.lowering_store(), cancellation,
                                           library_baseline, std::move(built_from), std::nullopt, std::move(library));
  if (!built.ok()) return failure_of_build_error(built.error(), PublicationBuildStage::LibraryConstruction);
  if (auto cancelled = check_build_cancelled(cancellation.get(), PipelineStage::LibrarySeed))
    return std::move(*cancelled);
  library::LibraryStratum& stratum = built.value();
  if (stratum.member) {
    stratum.member->blocks = roots->block_of;
    stratum.member->block_count = roots->block_count;
    // The live root elements' rows of the layer's text, held for the first
    // keystroke on the layer: it lowers its changed root element from them
    // (or takes them, its text being the layer's) instead of lowering the
    // whole text, which the stored lowering of the text may no longer hold.
    (void)builder.lowering_store()->hold_root_elements(dialect, digest, roots->parsed, blocks_of(*roots, live, false));
  }
  return SharedStratum(std::make_shared<const library::LibraryStratum>(std::move(stratum)));
}

std::optional<std::string> member_layer_document(const library::LibraryStratum& stratum) {
  if (!stratum.member) return std::nullopt;
  return stratum.member->uri;
}

bool member_layer_resolution_given(const library::LibraryStratum& stratum) noexcept {
  return stratum.member && stratum.member->resolution_given;
}

bool member_layer_made_on_library(const library::LibraryStratum& stratum) noexcept {
  return stratum.member && stratum.member->on_library;
}

bool built_on(const publication::SemanticPublication& publication, const library::LibraryStratum& layer) {
  return layer.seed.publication && publication.index().library.get() == &layer.seed.publication->index();
}

bool member_layer_keeps_live(const library::LibraryStratum& stratum, std::string_view uri, std::uint32_t root) {
  if (!stratum.member || stratum.member->uri != uri || root >= stratum.member->root_count) return false;
  return !std::binary_search(stratum.member->frozen.begin(), stratum.member->frozen.end(), root);
}

std::span<const sysml_parser::Span> member_layer_live_members(const library::LibraryStratum& stratum) {
  if (!stratum.member) return {};
  return stratum.member->live_members;
}

bool is_project_layer(const library::LibraryStratum& stratum) noexcept { return stratum.seed.workspace_layer; }

std::vector<std::string> project_layer_documents(const library::LibraryStratum& layer) {
  std::vector<std::string> uris;
  for (const library::LibraryDocument& document : layer.documents) {
    if (document.kind == 0) uris.push_back(document.uri);
  }
  return uris;
}

namespace {

// Whether the layer's library documents are the request's library stratum's,
// first and unchanged.
// Puts `request` on `layer`: the sources it holds (`taken`) leave it, into
// `layer_sources` when given (in the request's order), the others stay.
void take_layer_sources(PublicationBuildRequest& request, const SharedStratum& layer,
                        std::span<const std::uint8_t> taken, std::size_t held,
                        std::vector<BuildSource>* layer_sources) {
  std::vector<BuildSource> rest;
  rest.reserve(request.sources.size() - std::min(held, request.sources.size()));
  if (layer_sources != nullptr) {
    layer_sources->clear();
    layer_sources->reserve(held);
  }
  for (std::size_t i = 0; i < request.sources.size(); ++i) {
    if (taken[i] == 0) {
      rest.push_back(std::move(request.sources[i]));
    } else if (layer_sources != nullptr) {
      layer_sources->push_back(std::move(request.sources[i]));
    }
  }
  request.sources = std::move(rest);
  request.library_stratum = layer;
}

bool layer_holds_library_of(const PublicationBuildRequest& request, const library::LibraryStratum& layer) {
  static const std::vector<library::LibraryDocument> no_library;
  const auto& library = request.library_stratum ? request.library_stratum->documents : no_library;
  const auto& held = layer.documents;
  if (held.size() <= library.size()) return false;
  for (std::size_t i = 0; i < library.size(); ++i) {
    const library::LibraryDocument& a = held[i];
    const library::LibraryDocument& b = library[i];
    if (a.uri != b.uri || a.digest != b.digest || a.dialect != b.dialect || a.kind != b.kind) return false;
  }
  return true;
}

// How the frozen root elements of the layer's text stand in a new text.
enum class FrozenMembers : std::uint8_t {
  /// At the same bytes, lines and columns, with the same parser records.
  Unchanged,
  /// Some lie after the change, at other positions: the layer must be
  /// moved to the new text first.
  Moved,
  /// A frozen root element lies over the change.
  Changed,
};

// Whether the bytes hold no line feed and are all ASCII (a change of them
// moves no line and no character of the text after it, when its length is
// kept).
bool keeps_lines_and_characters(std::string_view bytes) noexcept {
  return std::none_of(bytes.begin(), bytes.end(),
                      [](char c) { return c == '\n' || static_cast<unsigned char>(c) >= 0x80; });
}

// How the frozen root elements of the layer's text `before` stand in the
// new text `after`, given their spans there (`frozen`: their rows', or the
// parse's root elements they are made of): each must lie wholly before the
// change (the bytes between the texts' common prefix and suffix) or wholly
// after it. Those after it stand where they stood when the change keeps
// the text's length, moves no line or character after it and keeps the
// number of parser records (the layer's rows hold the layer text's
// positions and record numbers); else the layer is to be moved. When
// `held` is given (the same root elements' spans in `before`), each must
// also be the same bytes there, moved past the change: a root element
// before it that now ends elsewhere (a parser's recovery reading on past
// its old end) leaves the same text read from another start.
FrozenMembers frozen_members_in(const syntax::ParsedSource& before, const syntax::ParsedSource& after,
                                std::span<const sysml_parser::Span> frozen,
                                std::span<const sysml_parser::Span> held = {}) {
  const std::string_view a = before.text();
  const std::string_view b = after.text();
  const std::size_t prefix = sysml_parser::common_prefix_length(a, b);
  if (prefix == a.size() && a.size() == b.size()) return FrozenMembers::Unchanged;
  const std::size_t suffix = sysml_parser::common_suffix_length(a, b, prefix);
  const std::size_t changed_end = b.size() - suffix;
  if (!held.empty() && held.size() != frozen.size()) return FrozenMembers::Changed;
  const std::int64_t delta = static_cast<std::int64_t>(b.size()) - static_cast<std::int64_t>(a.size());
  bool after_change = false;
  for (std::size_t i = 0; i < frozen.size(); ++i) {
    const sysml_parser::Span& span = frozen[i];
    const std::size_t end = std::size_t{span.offset} + span.len;
    const bool before_change = end <= prefix;
    if (!before_change && span.offset < changed_end) return FrozenMembers::Changed;
    if (!held.empty()) {
      const sysml_parser::Span& was = held[i];
      const std::int64_t moved = static_cast<std::int64_t>(was.offset) + (before_change ? 0 : delta);
      if (was.len != span.len || moved != static_cast<std::int64_t>(span.offset)) return FrozenMembers::Changed;
    }
    if (!before_change) after_change = true;
  }
  if (!after_change) return FrozenMembers::Unchanged;
  const auto& old_output = before.output();
  const auto& new_output = after.output();
  const bool kept = a.size() == b.size() && keeps_lines_and_characters(a.substr(prefix, a.size() - suffix - prefix)) &&
                    keeps_lines_and_characters(b.substr(prefix, changed_end - prefix)) &&
                    old_output.qualified_names.size() == new_output.qualified_names.size() &&
                    old_output.name_segments.size() == new_output.name_segments.size();
  return kept ? FrozenMembers::Unchanged : FrozenMembers::Moved;
}

// Whether `[offset, offset + length)` lies inside one of the parse's root
// elements `blocks` (ascending): a finding there, or a recovered region, is
// the build's to report, and reaches no other root element.
bool inside_blocks(const std::vector<sysml_parser::Node<sysml_parser::RootElement>>& roots,
                   std::span<const std::uint32_t> blocks, std::uint64_t offset, std::uint64_t length) {
  return std::any_of(blocks.begin(), blocks.end(), [&](std::uint32_t k) {
    const sysml_parser::Span span = roots[k].span;
    return span.offset <= offset && offset < span.end() && offset + length <= span.end();
  });
}

// Whether `[offset, offset + length)` lies between two of the parse's root
// elements, both among `blocks` (ascending), or after the last one, when it
// is: a stray closing brace, a word the recovery skipped, the end of a text
// whose last root element is missing its brace (damaged root elements are
// live with the root elements on either side).
bool between_blocks(const std::vector<sysml_parser::Node<sysml_parser::RootElement>>& roots,
                    std::span<const std::uint32_t> blocks, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t end = offset + std::max<std::uint64_t>(length, 1);
  const auto after = std::upper_bound(roots.begin(), roots.end(), offset, [](std::uint64_t at, const auto& root) {
    return at < std::uint64_t{root.span.offset} + root.span.len;
  });
  if (after != roots.end() && after->span.offset < end) return false;
  const auto k = static_cast<std::uint32_t>(after - roots.begin());
  const auto live = [&](std::uint32_t b) { return std::binary_search(blocks.begin(), blocks.end(), b); };
  if (k == roots.size()) return k > 0 && live(k - 1);
  return live(k) && (k == 0 || live(k - 1));
}

// What the placement reads of the edited document's new text when the
// layer knows the blocks of its root elements: the frozen root elements
// are read from the layer, so only the live ones are lowered (their rows
// stored for the build to take, made from their rows of the text before
// when the parse is a reparse of one of them), and the frozen ones are
// placed by the parse's root elements they are made of (`frozen_spans`,
// with those that lower to no row: all of them must be the same text as
// in the layer's, outside the change, and `held_spans` are theirs in the
// layer's text `held`). A text with parse findings is read so when every
// finding and every recovered region of the live rows lies inside a live
// root element: the layer's rows of the frozen ones are those the whole
// text's lowering makes of them, and the build reports the findings with
// the live members'. None when that cannot be: the parse has another
// number of root elements, a finding elsewhere, a live root element's
// block holds no root element row or several, or its rows cannot be had;
// the caller then reads the whole text.
std::optional<MemberRoots> member_roots_on_layer(const std::shared_ptr<syntax::SyntaxAuthority>& authority,
                                                 const std::shared_ptr<lower::LoweringStore>& store,
                                                 const BuildSource& source,
                                                 const library::MemberLayerDocument& member,
                                                 const syntax::ParsedSource& held,
                                                 std::span<const std::uint32_t> live,
                                                 std::vector<sysml_parser::Span>& frozen_spans,
                                                 std::vector<sysml_parser::Span>& held_spans) {
  if (source.kind != sysml_source::SourceKind::Workspace || !store || member.blocks.size() != member.root_count ||
      member.block_count == 0) {
    return std::nullopt;
  }
  const auto dialect = static_cast<std::uint8_t>(source.dialect);
  syntax::SharedParsedSource parsed = parse_of_source(authority, source);
  if (!parsed || parsed->parser_failed() || parsed->tree_released() || held.tree_released()) return std::nullopt;
  const auto& parse_roots = parsed->output().roots;
  const auto& held_roots = held.output().roots;
  if (parse_roots.size() != member.block_count || held_roots.size() != member.block_count) return std::nullopt;
  std::vector<std::uint32_t> live_blocks;
  live_blocks.reserve(live.size());
  for (const std::uint32_t r : live) live_blocks.push_back(member.blocks[r]);
  if (std::adjacent_find(live_blocks.begin(), live_blocks.end(), std::greater_equal<>()) != live_blocks.end() ||
      live_blocks.back() >= member.block_count) {
    return std::nullopt;
  }
  for (const sysml_parser::ParseDiagnostic& finding : parsed->parse_diagnostics()) {
    if (stray_closing_brace(parsed->text(), parse_roots, finding)) continue;
    if (!finding.offset || (!inside_blocks(parse_roots, live_blocks, *finding.offset, finding.length.value_or(0)) &&
                            !between_blocks(parse_roots, live_blocks, *finding.offset, finding.length.value_or(0)))) {
      return std::nullopt;
    }
  }
  frozen_spans.clear();
  held_spans.clear();
  for (std::uint32_t k = 0; k < member.block_count; ++k) {
    if (std::binary_search(live_blocks.begin(), live_blocks.end(), k)) continue;
    frozen_spans.push_back(parse_roots[k].span);
    held_spans.push_back(held_roots[k].span);
  }
  std::shared_ptr<const lower::MemberLayout> layout;
  auto lowered = store->lower_root_elements(dialect, source.digest, 0, parsed, live_blocks, &layout);
  if (!lowered.ok() || !lowered.value() || !layout || layout->roots != member.block_count ||
      layout->marks.size() != 3 * std::size_t{layout->roots} + 1) {
    return std::nullopt;
  }
  const lower::LoweredDocument& document = *lowered.value();
  for (const lower::RecoveredMemberSpan& region : document.tables.recovered_member_spans) {
    if (!inside_blocks(parse_roots, live_blocks, region.span.offset, region.span.len)) return std::nullopt;
  }
  const auto& elements = document.tables.elements;
  MemberRoots roots;
  roots.parsed = std::move(parsed);
  roots.block_count = member.block_count;
  roots.block_of = member.blocks;
  roots.names.resize(member.root_count);
  roots.spans.resize(member.root_count);
  for (std::size_t i = 0; i < live.size(); ++i) {
    const std::uint32_t k = live_blocks[i];
    std::optional<std::uint32_t> root;
    for (std::uint32_t e = layout->marks[k].rows[0]; e < layout->marks[k + 1].rows[0] && e < elements.size(); ++e) {
      if (elements[e].owner) continue;
      if (root) return std::nullopt;
      root = e;
    }
    if (!root) return std::nullopt;
    const lower::ElementRow& row = elements[*root];
    std::optional<std::string> name;
    if (row.name_state == lower::NameState::Interned) {
      if (const auto text = document.texts.text(row.name)) name.emplace(*text);
    }
    roots.names[live[i]] = std::move(name);
    roots.spans[live[i]] = row.span;
  }
  for (std::uint32_t e = layout->marks[layout->roots].rows[0]; e < elements.size(); ++e) {
    if (!elements[e].owner) return std::nullopt;
  }
  // The blocks that lower to nothing, as the layer's text had them.
  for (std::uint32_t k = 0; k < member.block_count; ++k) {
    if (!std::binary_search(member.blocks.begin(), member.blocks.end(), k)) roots.empty_blocks.push_back(k);
  }
  return roots;
}

// The member layer moved to the edited document's new text `after`: its
// publication's rows, ranges and findings of the document past the change
// moved (`move_member_layer_publication`), its document's parse and digest
// `after`'s; the seed's tables, which hold no position (outcomes,
// candidates, implied relationships, name sets, memo, pass shares, check
// rows), shared or copied as they are. Null when it cannot be moved.
SharedStratum moved_member_layer(const library::LibraryStratum& layer, const syntax::SharedParsedSource& after,
                                 std::vector<sysml_parser::Span> live_members = {}) {
  if (!layer.member || !layer.seed.publication || !layer.lowering || !after) return nullptr;
  const library::MemberLayerDocument& member = *layer.member;
  if (member.document >= layer.documents.size()) return nullptr;
  auto moved = move_member_layer_publication(*layer.seed.publication, member.document, after);
  if (!moved) return nullptr;
  auto stratum = std::make_shared<library::LibraryStratum>();
  stratum->documents = layer.documents;
  library::LibraryDocument& document = stratum->documents[member.document];
  document.syntax = after;
  document.digest = after->digest();
  stratum->seed = layer.seed;
  stratum->seed.hold_publication(std::make_shared<const publication::SemanticPublication>(std::move(*moved)));
  library::LibraryLowering lowering = *layer.lowering;
  const auto& resolved = stratum->seed.library;
  lowering.model = std::shared_ptr<const lower::FrozenLoweredModel>(resolved, &resolved->model);
  stratum->lowering = std::make_shared<const library::LibraryLowering>(std::move(lowering));
  stratum->manifest = layer.manifest;
  for (sysml_source::SourceManifestEntry& entry : stratum->manifest) {
    if (entry.uri != member.uri) continue;
    entry.digest = after->digest();
    entry.content_length = after->text().size();
  }
  stratum->source_uris = layer.source_uris;
  stratum->made_for = layer.made_for;
  stratum->member = member;
  stratum->member->digest = after->digest();
  if (!live_members.empty()) stratum->member->live_members = std::move(live_members);
  return stratum;
}

// The package body of a root element, when it is a package.
const sysml_parser::PackageBody* root_package_body(const sysml_parser::Node<sysml_parser::RootElement>& root) {
  const auto body_of = [](const auto& value) -> const sysml_parser::PackageBody* {
    if (const auto* p = std::get_if<sysml_parser::Box<sysml_parser::Node<sysml_parser::PackageDecl>>>(&value)) {
      return &(**p).payload.body;
    }
    if (const auto* p = std::get_if<sysml_parser::Box<sysml_parser::Node<sysml_parser::LibraryPackageDecl>>>(&value)) {
      return &(**p).payload.body;
    }
    return nullptr;
  };
  if (const auto* body = body_of(root.payload.value)) return body;
  if (const auto* element =
          std::get_if<sysml_parser::Box<sysml_parser::Node<sysml_parser::PackageBodyElement>>>(&root.payload.value)) {
    return body_of((**element).payload.value);
  }
  return nullptr;
}

// Whether the root elements of `after` are those of `before` where the two
// texts are the same, those after the change moved past it, and the
// root element `around` (which holds the change) grown by it.
bool roots_moved_past(const syntax::ParsedSource& before, const syntax::ParsedSource& after, std::uint32_t around) {
  const auto& was = before.output().roots;
  const auto& now = after.output().roots;
  if (was.size() != now.size() || around >= now.size()) return false;
  const std::int64_t delta = static_cast<std::int64_t>(after.text().size()) - static_cast<std::int64_t>(before.text().size());
  for (std::size_t r = 0; r < now.size(); ++r) {
    const std::int64_t offset = static_cast<std::int64_t>(was[r].span.offset) + (r > around ? delta : 0);
    const std::int64_t len = static_cast<std::int64_t>(was[r].span.len) + (r == around ? delta : 0);
    if (offset != now[r].span.offset || len != now[r].span.len) return false;
  }
  return true;
}

// The live members of a package member layer in the edited document's new
// text, read from the live rows alone (the whole text is not lowered),
// when a change strictly inside one of them (the texts' common prefix and
// suffix `prefix`, `suffix`) left the package's members where they were:
// the new text parses into as many root elements, every syntax error
// strictly inside one of the package's members, the package's members
// are as many, each the layer's text's moved past the change (the one
// around it grown); the live rows hold no recovered region outside the
// live members and name no import or alias under the package. Their first byte and span in the
// new text (`offsets`, `spans`), the names their rows declare directly
// under the package (`declared`, with their spans), and each live member's
// name. None when that does not hold; the caller then reads the whole
// text.
struct LiveMembersNow {
  syntax::SharedParsedSource parsed;
  std::vector<std::uint32_t> offsets;
  std::vector<sysml_parser::Span> spans;
  std::vector<std::optional<std::string>> names;
  std::vector<std::pair<std::string, sysml_parser::Span>> declared;
  /// Whether each is a first-level member (not one of a nested package).
  std::vector<std::uint8_t> first_level;
  /// The names the members of the live members frozen imports name
  /// declare (`MemberLayerDocument::kept_names`): what those imports bring.
  std::vector<std::string> brought;
};

std::optional<LiveMembersNow> live_members_from_rows(const PublicationBuildRequest& request,
                                                     const BuildSource& source,
                                                     const library::MemberLayerDocument& member,
                                                     const syntax::ParsedSource& layer_text) {
  if (!request.lowering_store || member.blocks.size() != 1) return std::nullopt;
  syntax::SharedParsedSource parsed = parse_of_source(request.syntax_authority, source);
  if (!parsed || parsed->parser_failed()) return std::nullopt;
  const std::uint32_t block = member.blocks.front();
  const auto& roots = parsed->output().roots;
  const auto& roots_before = layer_text.output().roots;
  if (roots.size() != member.block_count || roots_before.size() != roots.size() || block >= roots.size()) {
    return std::nullopt;
  }
  const std::string_view a = layer_text.text();
  const std::string_view b = parsed->text();
  if (parsed->digest() == layer_text.digest()) return std::nullopt;
  // Where the texts differ: from the end of their common prefix to where
  // the bytes they end with begin in the layer's text. A parse made from
  // the other's text holds that change; else the texts are compared.
  std::size_t prefix = 0;
  std::size_t changed_to = 0;
  if (const auto known = syntax::differing_bytes_of(layer_text, *parsed)) {
    prefix = known->from;
    changed_to = known->to;
#ifndef NDEBUG
    // Checked builds: the change the parse holds is where the texts differ.
    const std::size_t common = sysml_parser::common_prefix_length(a, b);
    if (prefix != common || changed_to != a.size() - sysml_parser::common_suffix_length(a, b, common)) {
      throw index::InternalError("live_members_from_rows: the parse's change is not where the texts differ");
    }
#endif
  } else {
    prefix = sysml_parser::common_prefix_length(a, b);
    changed_to = a.size() - sysml_parser::common_suffix_length(a, b, prefix);
  }
  const std::int64_t delta = static_cast<std::int64_t>(b.size()) - static_cast<std::int64_t>(a.size());
  // Where a span of the text before lies now: before the change as it was,
  // after it moved, around it grown; none when it reaches into it.
  const auto moved = [&](const sysml_parser::Span& span) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
    if (span.end() <= prefix) return std::pair(span.offset, span.len);
    if (span.offset >= changed_to) return std::pair(static_cast<std::uint32_t>(span.offset + delta), span.len);
    if (span.offset < prefix && changed_to < span.end()) {
      return std::pair(span.offset, static_cast<std::uint32_t>(span.len + delta));
    }
    return std::nullopt;
  };
  // The root elements and the package's members: the same, moved.
  for (std::size_t r = 0; r < roots.size(); ++r) {
    const auto now = moved(roots_before[r].span);
    if (!now || now->first != roots[r].span.offset || now->second != roots[r].span.len) return std::nullopt;
  }
  const sysml_parser::PackageBody* body = root_package_body(roots[block]);
  const sysml_parser::PackageBody* body_before = root_package_body(roots_before[block]);
  if (body == nullptr || body_before == nullptr || body->members.size() != body_before->members.size()) {
    return std::nullopt;
  }
  for (std::size_t m = 0; m < body->members.size(); ++m) {
    const auto now = moved(body_before->members[m].span);
    if (!now || now->first != body->members[m].span.offset || now->second != body->members[m].span.len) {
      return std::nullopt;
    }
  }
  LiveMembersNow live;
  bool holds_change = false;
  for (const sysml_parser::Span& unit : member.live_members) {
    const auto now = moved(unit);
    if (!now) return std::nullopt;
    holds_change = holds_change || (unit.offset < prefix && changed_to < unit.end());
    live.offsets.push_back(now->first);
    live.spans.push_back(sysml_parser::Span(now->first, 0, 0, now->second));
  }
  if (!holds_change) return std::nullopt;
  // Syntax errors: inside the package's members, each strictly. One in a
  // frozen member is the layer's text's (the same bytes, where they were);
  // one in a live member is the live rows'. The package's missing closing
  // brace is its last member's, when that one is live.
  const bool last_live = !body->members.empty() && !live.spans.empty() &&
                         live.spans.back().end() == body->members.back().span.end();
  // In a text of several root elements, one wholly outside the package's
  // lies in a frozen root element or between two (every root element is
  // the layer's text's, moved).
  const sysml_parser::Span package_span = roots[block].span;
  const std::uint64_t package_reach = block + 1 == roots.size() ? b.size() : package_span.end();
  for (const sysml_parser::ParseDiagnostic& finding : parsed->parse_diagnostics()) {
    if (last_live && unclosed_package_finding(b, std::span(&body->members.back().span, 1), finding)) continue;
    if (!finding.offset) return std::nullopt;
    const std::uint64_t at = *finding.offset;
    const std::uint64_t end = at + std::max<std::uint64_t>(finding.length.value_or(0), 1);
    if (roots.size() > 1 && (end <= package_span.offset || at >= package_reach)) continue;
    const auto unit = std::upper_bound(body->members.begin(), body->members.end(), at,
                                       [](std::uint64_t offset, const auto& m) { return offset < m.span.end(); });
    if (unit == body->members.end() || !(unit->span.offset < at && end < unit->span.end())) return std::nullopt;
  }
  // Below the first level, the findings outside the live members are the
  // layer's text's, moved past the change: the bytes there are the same,
  // and the layer made live what those damage beside the live members.
  if (member.below_first_level) {
    const auto outside = [](std::span<const sysml_parser::Span> units, const sysml_parser::ParseDiagnostic& finding) {
      const std::uint64_t at = *finding.offset;
      const std::uint64_t end = at + std::max<std::uint64_t>(finding.length.value_or(0), 1);
      return std::none_of(units.begin(), units.end(),
                          [&](const sysml_parser::Span& unit) { return unit.offset < at && end < unit.end(); });
    };
    std::vector<const sysml_parser::ParseDiagnostic*> now;
    for (const sysml_parser::ParseDiagnostic& finding : parsed->parse_diagnostics()) {
      if (outside(live.spans, finding)) now.push_back(&finding);
    }
    std::size_t next = 0;
    for (const sysml_parser::ParseDiagnostic& finding : layer_text.parse_diagnostics()) {
      if (!finding.offset) return std::nullopt;
      if (!outside(member.live_members, finding)) continue;
      const auto moved_to = moved(sysml_parser::Span(static_cast<std::uint32_t>(*finding.offset), 0, 0,
                                                     static_cast<std::uint32_t>(finding.length.value_or(0))));
      if (!moved_to || next == now.size()) return std::nullopt;
      const sysml_parser::ParseDiagnostic& same = *now[next++];
      if (same.offset != std::optional<std::uint64_t>(moved_to->first) || same.length != finding.length ||
          same.code != finding.code || same.message != finding.message) {
        return std::nullopt;
      }
    }
    if (next != now.size()) return std::nullopt;
  }
  const auto dialect = static_cast<std::uint8_t>(source.dialect);
  auto rows = request.lowering_store->lower_package_members(dialect, source.digest, 0, parsed, block, live.offsets,
                                                            true, member.live_roots);
  if (!rows.ok() || !rows.value()) return std::nullopt;
  const lower::LoweredDocument& document = *rows.value();
  for (const lower::RecoveredMemberSpan& region : document.tables.recovered_member_spans) {
    if (std::none_of(live.spans.begin(), live.spans.end(), [&](const sysml_parser::Span& unit) {
          return unit.offset <= region.span.offset && region.span.end() <= unit.end();
        })) {
      return std::nullopt;
    }
  }
  const auto& elements = document.tables.elements;
  live.names.resize(live.offsets.size());
  std::vector<std::uint8_t> found(live.offsets.size(), 0);
  std::vector<std::optional<lower::ElementIdx>> top_rows(live.offsets.size());
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    const lower::ElementRow& row = elements[e];
    // Directly under the package: owned by the row outside the live ones.
    if (!row.owner || *row.owner < elements.size()) continue;
    if (row.kind == lower::ElementKind::Import || row.kind == lower::ElementKind::Alias) return std::nullopt;
    std::optional<std::string> name;
    if (row.name_state == lower::NameState::Interned) {
      if (const auto text = document.texts.text(row.name)) name.emplace(*text);
    }
    if (name) live.declared.emplace_back(*name, row.span);
    if (const auto& short_name = document.tables.details[e].short_name) {
      if (const auto text = document.texts.text(*short_name)) live.declared.emplace_back(std::string(*text), row.span);
    }
    const auto at = std::find(live.offsets.begin(), live.offsets.end(), row.span.offset);
    if (at == live.offsets.end()) continue;
    const auto k = static_cast<std::size_t>(at - live.offsets.begin());
    if (found[k] != 0) return std::nullopt;
    found[k] = 1;
    live.names[k] = std::move(name);
    top_rows[k] = e;
  }
  std::set<lower::ElementIdx> kept;
  for (const auto& [k, name] : member.kept_names) {
    if (k < top_rows.size() && top_rows[k]) kept.insert(*top_rows[k]);
  }
  for (const lower::ElementIdx row : kept) add_owned_member_names(document, row, live.brought);
  live.first_level.assign(live.offsets.size(), 0);
  for (std::size_t k = 0; k < live.offsets.size(); ++k) {
    live.first_level[k] = std::any_of(body->members.begin(), body->members.end(),
                                      [&](const auto& m) { return m.span.offset == live.offsets[k]; })
                              ? 1
                              : 0;
  }
  if (std::find(found.begin(), found.end(), 0) != found.end()) return std::nullopt;
  live.parsed = std::move(parsed);
  return live;
}

}  // namespace

bool place_on_member_layer(PublicationBuildRequest& request, const SharedStratum& layer,
                           std::vector<BuildSource>* layer_sources) {
  if (!layer || !layer->seed.workspace_layer || !layer->member || !layer_holds_library_of(request, *layer)) {
    return false;
  }
  const library::MemberLayerDocument& member = *layer->member;
  const std::size_t library_documents = request.library_stratum ? request.library_stratum->documents.size() : 0;
  const auto& held = layer->documents;
  if (member.document < library_documents || member.document >= held.size()) return false;
  // Without any library document the checks of a document may report the
  // missing library at its first import: a finding of the whole document.
  if (library_documents == 0) return false;
  std::unordered_map<std::string_view, std::size_t> by_uri;
  by_uri.reserve(request.sources.size());
  for (std::size_t i = 0; i < request.sources.size(); ++i) by_uri.emplace(request.sources[i].uri, i);
  std::vector<std::uint8_t> taken(request.sources.size(), 0);
  std::optional<std::size_t> edited;
  for (std::size_t i = library_documents; i < held.size(); ++i) {
    const library::LibraryDocument& document = held[i];
    const auto found = by_uri.find(document.uri);
    if (found == by_uri.end()) return false;
    const BuildSource& source = request.sources[found->second];
    if (source.kind != sysml_source::SourceKind::Workspace || document.kind != 0 ||
        static_cast<std::uint8_t>(source.dialect) != document.dialect) {
      return false;
    }
    if (i == member.document) {
      edited = found->second;
      continue;
    }
    if (source.digest != document.digest) return false;
    taken[found->second] = 1;
  }
  if (!edited) return false;
  const auto names_clash = [&](std::string_view name) {
    return layer->seed.root_names.contains(name) || layer->seed.unresolved_first_segments.contains(name);
  };
  // The other sources, as on a project layer.
  const auto others_stand_beside = [&] {
    for (std::size_t i = 0; i < request.sources.size(); ++i) {
      if (taken[i] != 0 || i == *edited) continue;
      if (request.sources[i].kind != sysml_source::SourceKind::Workspace) return false;
      const auto names = root_names_of_source(request, request.sources[i]);
      if (!names) return false;
      for (const std::string_view name : *names) {
        if (names_clash(name)) return false;
      }
    }
    return true;
  };
  if (!member.live_members.empty()) {
    const syntax::SharedParsedSource& layer_text = held[member.document].syntax;
    if (!layer_text || member.blocks.size() != 1) return false;
    // A change inside a live member that leaves the package's members in
    // place: read from the live rows alone, made from the text before's.
    if (auto live = live_members_from_rows(request, request.sources[*edited], member, *layer_text)) {
      // (Below the first level a live member's name reaches no frozen row
      // but through a segment `frozen_reads` holds: a root element of that
      // name is no clash.)
      for (std::size_t m = 0; m < live->offsets.size(); ++m) {
        if (!live->names[m] || (live->first_level[m] != 0 && names_clash(*live->names[m]))) return false;
      }
      // No live name is a frozen one's or one a frozen row reads, and no
      // two live members share one (a name and a short name of one element
      // share its span).
      if (!member.frozen_reads) return false;
      if (member.frozen_member_names.size() != live->spans.size()) return false;
      // The live members frozen imports name keep their names, and what
      // those imports bring is no name a frozen row reads.
      for (const auto& [k, name] : member.kept_names) {
        if (k >= live->names.size() || live->names[k] != name) return false;
      }
      for (const std::string& name : live->brought) {
        if (member.frozen_reads->contains(name)) return false;
      }
      for (std::size_t i = 0; i < live->declared.size(); ++i) {
        const auto& [name, span] = live->declared[i];
        // The names of the frozen members of the package that owns it.
        const auto unit = std::find_if(live->spans.begin(), live->spans.end(), [&](const sysml_parser::Span& live_span) {
          return live_span.offset <= span.offset && span.end() <= live_span.end();
        });
        if (unit == live->spans.end()) return false;
        const std::vector<std::string>& frozen_names =
            member.frozen_member_names[static_cast<std::size_t>(unit - live->spans.begin())];
        if (std::binary_search(frozen_names.begin(), frozen_names.end(), name) || member.frozen_reads->contains(name)) {
          return false;
        }
        for (std::size_t j = i + 1; j < live->declared.size(); ++j) {
          const auto& [other, other_span] = live->declared[j];
          if (other == name && (other_span.offset != span.offset || other_span.len != span.len)) return false;
        }
      }
      if (!others_stand_beside()) return false;
      SharedStratum placed = moved_member_layer(*layer, live->parsed, live->spans);
      if (!placed) return false;
      take_layer_sources(request, placed, taken, held.size() - library_documents - 1, layer_sources);
      request.root_elements = RootElementSelection{member.uri, member.blocks,
                                                   PackageMemberCut{std::move(live->offsets), true, member.live_roots}};
      return true;
    }
    const syntax::SharedParsedSource edited_parse = parse_of_source(request.syntax_authority, request.sources[*edited]);
    if (!edited_parse) return false;
    // The change lies inside one live member: every other byte of the
    // layer's text is the same, those after it moved.
    const std::string_view a = layer_text->text();
    const std::string_view b = edited_parse->text();
    const std::size_t prefix = sysml_parser::common_prefix_length(a, b);
    const std::size_t suffix = a == b ? 0 : sysml_parser::common_suffix_length(a, b, prefix);
    const std::int64_t delta = static_cast<std::int64_t>(b.size()) - static_cast<std::int64_t>(a.size());
    std::vector<std::uint32_t> live;
    live.reserve(member.live_members.size());
    bool holds_change = a == b;
    for (const sysml_parser::Span& unit : member.live_members) {
      const bool after_change = a != b && unit.offset >= a.size() - suffix;
      const bool around = a != b && unit.offset < prefix && a.size() - suffix < unit.end();
      if (!after_change && !around && a != b && unit.end() > prefix) return false;
      holds_change = holds_change || around;
      live.push_back(static_cast<std::uint32_t>(after_change ? unit.offset + delta : unit.offset));
    }
    if (!holds_change) return false;
    const auto now = package_members_of_source(request.syntax_authority, request.lowering_store,
                                               request.sources[*edited], live.front());
    if (!now || now->block != member.blocks.front() || now->block_count != member.block_count ||
        now->parsed->text() != b) {
      return false;
    }
    // Of a text of several root elements, every one but the package is the
    // layer's text's, moved past the change, and the package grown by it:
    // the frozen ones are those bytes parsed from where they were.
    if (member.block_count > 1 && !roots_moved_past(*layer_text, *now->parsed, now->block)) return false;
    const auto places = live_package_members(*now, live);
    if (!places || !member.frozen_reads || below_first_level(*now, *places) != member.below_first_level) return false;
    NamesRead frozen_read;
    frozen_read.names = frozen_read.segments = *member.frozen_reads;
    if (package_members_refused(*now, *places, frozen_read)) return false;
    // A member the new text's syntax errors damage must be live, and below
    // the first level those they damage beside a unit the live ones cut.
    if (!damage_live(*now, *places)) return false;
    // The members outside the live ones of the packages owning them are the
    // layer's, at their places moved: as many, none declaring a name the
    // layer's frozen ones do not.
    if (frozen_member_names_of(*now, *places) != member.frozen_member_names) return false;
    for (const auto& [k, name] : member.kept_names) {
      if (k >= places->size() || now->names[(*places)[k]] != name) return false;
      for (const std::string& inner : unit_member_names(*now, (*places)[k])) {
        if (member.frozen_reads->contains(inner)) return false;
      }
    }
    for (const std::size_t m : *places) {
      if (now->names[m] && now->first_level(m) && names_clash(*now->names[m])) return false;
    }
    if (!others_stand_beside()) return false;
    SharedStratum placed = layer;
    if (a != b) {
      std::vector<sysml_parser::Span> moved_units;
      for (const std::size_t m : *places) moved_units.push_back(now->spans[m]);
      placed = moved_member_layer(*layer, now->parsed, std::move(moved_units));
      if (!placed) return false;
    }
    take_layer_sources(request, placed, taken, held.size() - library_documents - 1, layer_sources);
    request.root_elements =
        RootElementSelection{member.uri, member.blocks, PackageMemberCut{std::move(live), true, member.live_roots}};
    return true;
  }
  // The edited document: the same number of root elements, the frozen ones
  // unchanged, the live ones declaring no name of the seed's. Read from the
  // layer and the live root elements' rows alone when the frozen ones are
  // the same text; else from the lowering of the whole text.
  const syntax::SharedParsedSource& layer_text = held[member.document].syntax;
  if (!layer_text) return false;
  std::vector<std::uint32_t> live;
  for (std::uint32_t r = 0; r < member.root_count; ++r) {
    if (!std::binary_search(member.frozen.begin(), member.frozen.end(), r)) live.push_back(r);
  }
  if (live.empty()) return false;
  std::optional<MemberRoots> roots;
  FrozenMembers frozen = FrozenMembers::Changed;
  {
    std::vector<sysml_parser::Span> frozen_spans;
    std::vector<sysml_parser::Span> held_spans;
    roots = member_roots_on_layer(request.syntax_authority, request.lowering_store, request.sources[*edited], member,
                                  *layer_text, live, frozen_spans, held_spans);
    if (roots) frozen = frozen_members_in(*layer_text, *roots->parsed, frozen_spans, held_spans);
  }
  // The whole text read: one without parse findings only (its root
  // element rows place the frozen members).
  if (frozen == FrozenMembers::Changed) {
    roots = member_roots_of_source(request.syntax_authority, request.lowering_store, request.sources[*edited]);
    if (!roots || roots->names.size() != member.root_count) return false;
    std::vector<sysml_parser::Span> frozen_spans;
    for (const std::uint32_t r : member.frozen) frozen_spans.push_back(roots->spans[r]);
    frozen = frozen_members_in(*layer_text, *roots->parsed, frozen_spans);
  }
  if (frozen == FrozenMembers::Changed || anonymous_live(*roots, live)) return false;
  for (const std::uint32_t r : live) {
    if (roots->names[r] && names_clash(*roots->names[r])) return false;
  }
  if (!others_stand_beside()) return false;
  // Last, as it costs most: the layer moved past the change.
  SharedStratum placed = layer;
  if (frozen == FrozenMembers::Moved) {
    placed = moved_member_layer(*layer, roots->parsed);
    if (!placed) return false;
  }
  take_layer_sources(request, placed, taken, held.size() - library_documents - 1, layer_sources);
  request.root_elements = RootElementSelection{member.uri, blocks_of(*roots, live, false)};
  return true;
}

bool place_on_project_layer(PublicationBuildRequest& request, const SharedStratum& layer,
                            std::vector<BuildSource>* layer_sources) {
  // A member layer holds only some of a document: a build on it continues
  // that document (`place_on_member_layer`).
  if (!layer || !layer->seed.workspace_layer || layer->member) return false;
  // Without a library stratum the layer holds workspace documents only.
  static const std::vector<library::LibraryDocument> no_library;
  const auto& library = request.library_stratum ? request.library_stratum->documents : no_library;
  const auto& held = layer->documents;
  if (held.size() <= library.size()) return false;
  const auto same = [](const library::LibraryDocument& a, const library::LibraryDocument& b) {
    return a.uri == b.uri && a.digest == b.digest && a.dialect == b.dialect && a.kind == b.kind;
  };
  for (std::size_t i = 0; i < library.size(); ++i) {
    if (!same(held[i], library[i])) return false;
  }
  std::unordered_map<std::string_view, std::size_t> by_uri;
  by_uri.reserve(request.sources.size());
  for (std::size_t i = 0; i < request.sources.size(); ++i) by_uri.emplace(request.sources[i].uri, i);
  std::vector<std::uint8_t> taken(request.sources.size(), 0);
  for (std::size_t i = library.size(); i < held.size(); ++i) {
    const library::LibraryDocument& document = held[i];
    const auto found = by_uri.find(document.uri);
    if (found == by_uri.end()) return false;
    const BuildSource& source = request.sources[found->second];
    if (source.kind != sysml_source::SourceKind::Workspace || document.kind != 0 ||
        static_cast<std::uint8_t>(source.dialect) != document.dialect ||
        source.digest != document.digest) {
      return false;
    }
    taken[found->second] = 1;
  }
  // The other sources may declare no root name of the layer's and none its
  // references looked for in vain (the seed would not match the model, and
  // the build would resolve the library and the layer again).
  for (std::size_t i = 0; i < request.sources.size(); ++i) {
    if (taken[i] == 0 && !stands_beside_layer(request, *layer, request.sources[i])) return false;
  }
  take_layer_sources(request, layer, taken, held.size() - library.size(), layer_sources);
  return true;
}

bool project_layer_admits_sources(const PublicationBuildRequest& request, const library::LibraryStratum& layer) {
  return std::all_of(request.sources.begin(), request.sources.end(),
                     [&](const BuildSource& source) { return stands_beside_layer(request, layer, source); });
}

PublicationBuildRequest request_without_layer(PublicationBuildRequest on_layer, std::vector<BuildSource> layer_sources,
                                              SharedStratum library_stratum) {
  // Both runs are in the request's URI order (the placement kept it): a
  // merge gives the order they were taken from.
  std::vector<BuildSource> merged;
  merged.reserve(on_layer.sources.size() + layer_sources.size());
  std::merge(std::make_move_iterator(on_layer.sources.begin()), std::make_move_iterator(on_layer.sources.end()),
             std::make_move_iterator(layer_sources.begin()), std::make_move_iterator(layer_sources.end()),
             std::back_inserter(merged), [](const BuildSource& a, const BuildSource& b) { return a.uri < b.uri; });
  on_layer.sources = std::move(merged);
  on_layer.library_stratum = std::move(library_stratum);
  // A build on a member layer continued one document from the layer's rows;
  // without the layer every document is built whole.
  on_layer.root_elements.reset();
  return on_layer;
}

Outcome<FinishedBuild, PublicationBuildFailure> execute_build_request(PublicationBuildRequest request) {
  auto built = finish_publication_build(std::move(request));
  if (!built.ok()) return failure_of_build_error(built.error(), PublicationBuildStage::ModelConstruction);
  return std::move(built).value();
}

Outcome<publication::SemanticPublication, PublicationBuildFailure> run_publication_build(
    PublicationBuildRequest request) {
  auto built = execute_build_request(std::move(request));
  if (!built.ok()) return std::move(built).error();
  return std::move(built.value().publication);
}

std::shared_ptr<lower::LoweringStore> new_lowering_store() { return std::make_shared<lower::LoweringStore>(); }

std::span<const sysml_source::SourceManifestEntry> stratum_manifest(const library::LibraryStratum& stratum) noexcept {
  return stratum.manifest;
}

bool stratum_holds_source(const library::LibraryStratum& stratum, std::string_view uri) {
  return library::string_set_contains(stratum, uri);
}

bool stratum_keeps_syntax_trees(const library::LibraryStratum& stratum) noexcept {
  return stratum.made_for.syntax_trees;
}

bool stratum_makes_contextual_readings(const library::LibraryStratum& stratum) noexcept {
  return stratum.made_for.contextual_readings;
}

const library::LibraryStratumSummary* stratum_seed(const library::LibraryStratum& stratum) noexcept {
  return &stratum.seed;
}

}  // namespace velmar::sysml_resolution::pipeline
