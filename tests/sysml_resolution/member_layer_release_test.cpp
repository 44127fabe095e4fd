// A build on a member layer (the library and the edited document's root
// elements that a change of one of them cannot reach, frozen) gives what a
// build of the whole text gives. Proof on the release: the Vehicle Example
// and the Interaction Sequencing Examples, each joined into one text; for
// root elements in turn, the layer of those outside the changed one's
// readers, then the build of the text on it, and of the text after a
// letter replaced in, typed into or taken from a name of the changed one,
// each compared with the build of that text from the library alone, one
// keystroke after another on the layer each one moved to its text (the
// frozen members after the changed one then stand at other positions, read
// back through the publication's symbols and look-ups). Which requests a
// member layer refuses is shown on small texts. Below the root elements,
// the members of package bodies a letter leaves frozen settle as they do
// when the live ones are taken out of the text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../support/release_examples.hpp"
#include "check/context.hpp"
#include "check/member_findings.hpp"
#include "check/stage.hpp"
#include "library/given_resolution.hpp"
#include "lower/store.hpp"
#include "pipeline/member_layer_move.hpp"
#include "publication_index/publication_index.hpp"
#include "publication_index/relation_tables.hpp"
#include "resolve/inheritance.hpp"
#include "resolve/inheritance_walk.hpp"
#include "resolve/library_base.hpp"
#include "resolve/library_memo.hpp"
#include "resolve/pass_shares.hpp"
#include "resolve/resolution_build.hpp"
#include "resolve/type_index.hpp"
#include "release_corpus.hpp"
#include "stratum/stratum.hpp"
#include "velmar/sysml_query/client_diagnostics.hpp"
#include "velmar/sysml_query/publication_build.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/pipeline/layout_edit.hpp"
#include "velmar/sysml_resolution/publication/document_dependencies.hpp"
#include "velmar/sysml_resolution/publication/navigation.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"

namespace velmar::sysml_resolution::member_layer_tests {
namespace {

namespace fs = std::filesystem;
using publication::SemanticPublication;
using sysml_source::SourceDocument;

// The library with `text` as the one workspace document `uri`; with
// `builder`, the text's parse noted by its syntax authority, as a session
// notes the texts it builds.
std::vector<SourceDocument> sources_with(const testing::ReleaseSources& release, const std::string& uri,
                                         const std::string& text,
                                         const pipeline::SharedPublicationBuilder& builder = nullptr) {
  std::vector<SourceDocument> sources = release.library;
  sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                                      sysml_source::SourceKind::Workspace));
  if (builder) (void)builder->syntax_authority()->parse_source_record(sources.back());
  return sources;
}

// The member layer of the workspace document `uri` among `sources` whose
// live members are those holding the offsets `live`, on the admitted
// library.
auto layer_of(const pipeline::SharedPublicationBuilder& builder, std::span<const SourceDocument> sources,
              const std::string& uri, std::span<const std::uint32_t> live) {
  return sysml_query::build_package_member_layer(builder, sources, {}, uri, live, pipeline::LibraryBaseline::Admitted,
                                                 nullptr);
}

// Where the live members of the member layer `layer` begin.
std::vector<std::uint32_t> live_offsets(const library::LibraryStratum& layer) {
  std::vector<std::uint32_t> offsets;
  for (const sysml_parser::Span& span : layer.member->live_members) offsets.push_back(span.offset);
  return offsets;
}

// `text` with the first `from` in it replaced by `to`.
std::string replaced_in(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

SemanticPublication build_all(const pipeline::SharedPublicationBuilder& builder,
                              const std::vector<SourceDocument>& sources) {
  auto built = sysml_query::build_semantic_publication(builder, sources, pipeline::LibraryBaseline::Admitted);
  if (!built.ok()) throw std::runtime_error("build: " + built.error().debug_string());
  return std::move(built).value();
}

// The messages of a build's findings, sorted: builds that find the same
// things give the same list.
std::vector<std::string> sorted_finding_messages(const SemanticPublication& built) {
  std::vector<std::string> messages;
  for (const auto& finding : built.diagnostics) messages.push_back(finding.message.str());
  std::sort(messages.begin(), messages.end());
  return messages;
}

pipeline::PublicationBuildRequest request_of(const pipeline::SharedPublicationBuilder& builder,
                                             const std::vector<SourceDocument>& sources) {
  auto request =
      sysml_query::prepare_publication_build_request(builder, sources, pipeline::LibraryBaseline::Admitted, {}, nullptr);
  if (!request.ok()) throw std::runtime_error("request: " + request.error().debug_string());
  return std::move(request).value();
}

// The request of `sources` put on `layer`, when the layer serves it.
std::optional<pipeline::PublicationBuildRequest> on_layer(const pipeline::SharedPublicationBuilder& builder,
                                                          const std::vector<SourceDocument>& sources,
                                                          const pipeline::SharedStratum& layer) {
  auto request = request_of(builder, sources);
  if (!pipeline::place_on_member_layer(request, layer)) return std::nullopt;
  return request;
}

// `request` (when the layer took it) handed the build before on the same
// layer, `last`, when there is one; `current` becomes the stratum it
// stands on.
std::optional<pipeline::PublicationBuildRequest> handed_on(std::optional<pipeline::PublicationBuildRequest> request,
                                                           const publication::SharedPublication& last,
                                                           pipeline::SharedStratum& current) {
  if (!request) return request;
  if (last) {
    request->previous_member_findings = last->member_findings;
    request->previous_publication = last;
  }
  current = request->library_stratum;
  return request;
}

// The byte spans of the root element rows of the document `uri`, in row
// order (the ordinals `root_elements_reading` speaks of).
std::vector<sysml_parser::Span> root_spans(const SemanticPublication& publication, const std::string& uri) {
  const auto& model = publication.index().model;
  std::optional<lower::DocumentIdx> document;
  for (lower::DocumentIdx d = 0; d < model.positions.size(); ++d) {
    if (model.positions[d].identity == uri) document = d;
  }
  std::vector<sysml_parser::Span> spans;
  if (!document) return spans;
  for (const lower::ElementRow& row : model.tables.elements) {
    if (row.document == *document && !row.owner) spans.push_back(row.span);
  }
  return spans;
}

// Where the build on the layer and the full build differ: the findings with
// their ranges and related locations, the completeness, the element count.
std::optional<std::string> difference_of(const SemanticPublication& built, const SemanticPublication& expected) {
  if (auto difference = sysml_query::publication_findings_difference(built, expected)) return difference;
  const std::size_t have = built.index().model.tables.elements.size();
  const std::size_t want = expected.index().model.tables.elements.size();
  if (have != want) return std::to_string(have) + " elements instead of " + std::to_string(want);
  return std::nullopt;
}

// Where the identities of a build differ from those made again over its
// whole model (a build on a member layer makes the continued document's
// over the layer's): the ordinals, the order and the ranks, the lookup's
// lengths and chains, and what a look-up of the text of each element of the
// document `uri` finds.
std::optional<std::string> identities_difference(const SemanticPublication& built, const std::string& uri) {
  const auto& model = built.index().model;
  const index::IdentityIndex& have = built.index().identities.get();
  // A build read by its checks alone keeps the ranks alone.
  const bool ranks_only = !have.lookup;
  auto whole = index::index_identities(model, index::LibraryBase{},
                                       ranks_only ? index::IdentityTables::RanksOnly : index::IdentityTables::All);
  if (!whole.ok()) return std::string("the whole model's identities fail");
  const index::IdentityIndex& want = whole.value();
  if (ranks_only) {
    if (index::identity_ranks(have) != index::identity_ranks(want)) return std::string("the ranks differ");
    return std::nullopt;
  }
  if (have.sibling_ordinals != want.sibling_ordinals) {
    std::string at;
    for (std::size_t e = 0; e < std::min(have.sibling_ordinals.size(), want.sibling_ordinals.size()); ++e) {
      if (have.sibling_ordinals[e] != want.sibling_ordinals[e]) {
        at = " first at " + std::to_string(e) + ": " + std::to_string(have.sibling_ordinals[e]) + " for " +
             std::to_string(want.sibling_ordinals[e]);
        break;
      }
    }
    return "the sibling ordinals differ (" + std::to_string(have.sibling_ordinals.size()) + " and " +
           std::to_string(want.sibling_ordinals.size()) + ")" + at;
  }
  if (index::identity_order(have) != index::identity_order(want)) return std::string("the order differs");
  if (index::identity_ranks(have) != index::identity_ranks(want)) return std::string("the ranks differ");
  if (index::identity_lengths(have, model) != index::identity_lengths(want, model)) {
    return std::string("the identity lengths differ");
  }
  if (index::same_identity_chains(have, model) != index::same_identity_chains(want, model)) {
    return std::string("the same-identity chains differ");
  }
  if (index::identity_lookup_size(have, model) != index::identity_lookup_size(want, model)) {
    return std::string("the lookups hold other counts of texts");
  }
  for (lower::ElementIdx e = 0; e < model.tables.elements.size(); ++e) {
    if (model.positions[model.tables.elements[e].document].identity != uri) continue;
    const auto text = index::element_identity_text(have, model, e);
    if (!text) continue;
    const auto found = index::find_elements_by_identity(have, model, *text);
    if (found != index::find_elements_by_identity(want, model, *text)) {
      return "the look-up of element " + std::to_string(e) + "'s identity finds others";
    }
  }
  return std::nullopt;
}

// Where the two publications place the document's elements differently:
// its symbols (names, declaration ranges, kinds, in source order), and what
// a look-up at the start of each symbol's range finds (the targets'
// locations).
std::optional<std::string> positions_difference(const SemanticPublication& built, const SemanticPublication& expected,
                                                const std::string& uri) {
  const auto have = publication::publication_document_symbols(built, uri);
  const auto want = publication::publication_document_symbols(expected, uri);
  if (have.has_value() != want.has_value()) return std::string("the document's symbols are not both there");
  if (!have) return std::nullopt;
  if (have->size() != want->size()) {
    return std::to_string(have->size()) + " symbols instead of " + std::to_string(want->size());
  }
  const auto at = [](const syntax::TextRange& range) {
    return std::to_string(range.start_line) + ":" + std::to_string(range.start_character);
  };
  for (std::size_t i = 0; i < want->size(); ++i) {
    const auto& x = (*have)[i];
    const auto& y = (*want)[i];
    if (x.name != y.name || !(x.range == y.range) || x.metaclass != y.metaclass) {
      return "symbol " + std::to_string(i) + " (" + y.name.value_or("") + " at " + at(y.range) + ") is at " +
             at(x.range);
    }
    const auto found = publication::located_target_at_position(built, uri, y.range.start_line, y.range.start_character);
    const auto wanted =
        publication::located_target_at_position(expected, uri, y.range.start_line, y.range.start_character);
    bool same = found.code == wanted.code && found.targets.size() == wanted.targets.size();
    for (std::size_t k = 0; same && k < found.targets.size(); ++k) {
      same = found.targets[k].location == wanted.targets[k].location;
    }
    if (!same) return "the look-up at " + at(y.range) + " finds another target";
  }
  return std::nullopt;
}

// How many of `built`'s member rows of elements past its base a build of
// its tables takes from `previous` (the rows made so must be the build's).
std::size_t kept_member_rows(const SemanticPublication& built, const SemanticPublication& previous) {
  const index::PublicationIndex& index = built.index();
  const index::LibraryBase library = index::library_base_built_on(index);
  const auto n = static_cast<std::uint32_t>(index.model.tables.elements.size());
  index::LibraryRowChanges changes;
  auto rows = resolve::build_member_rows(n, index.relations_1, index.relations_2, index.resolution, library, &changes,
                                         &previous.index(), &index.model);
  if (!rows.ok()) throw std::runtime_error("member rows: " + std::string(index::storage_error_name(rows.error().kind)));
  EXPECT_TRUE(rows.value() == index.member_rows.get()) << "the rows made again differ from the build's";
  return changes.kept_member_rows;
}

// A member layer made on the library stratum whose rows past the library's
// were given from the publication just built: its resolution ends after
// one run of the driver (the given rows are where that build ended, its
// imports and parameter links among them), its imports expanded over that
// run's inherited members to their fixed point.
void expect_given_in_one_run(const library::LibraryStratum& layer) {
  ASSERT_TRUE(pipeline::member_layer_made_on_library(layer));
  ASSERT_TRUE(pipeline::member_layer_resolution_given(layer));
  ASSERT_TRUE(layer.seed.publication);
  const resolve::ResolutionCounts& counts = layer.seed.publication->index().resolution->counts;
  EXPECT_EQ(counts.outer_iterations, 1u);
}

// A build on a layer is the full build: its findings and symbols, its
// identity, the identities of `uri`'s elements and their places.
void expect_full_build(const SemanticPublication& built, const SemanticPublication& expected, const std::string& uri) {
  const auto difference = difference_of(built, expected);
  EXPECT_FALSE(difference.has_value()) << *difference;
  EXPECT_EQ(built.identity, expected.identity);
  const auto identities = identities_difference(built, uri);
  EXPECT_FALSE(identities.has_value()) << *identities;
  const auto placed = positions_difference(built, expected, uri);
  EXPECT_FALSE(placed.has_value()) << *placed;
}

// Each of `versions` typed in turn as the last source's text, built on the
// layer the one before moved to (from `current`) and compared with the full
// build of the same sources; `refused` the message when a version is not
// placed on it. With `hand_on`, each build is handed the one before, as a
// session hands it (the frozen packages' member rows taken from it are
// gathered again and compared in checked builds); with `trace_text`, each
// version's trace holds its text.
void build_versions_on_layer(const pipeline::SharedPublicationBuilder& builder, std::vector<SourceDocument>& sources,
                             pipeline::SharedStratum current, const std::vector<std::string>& versions,
                             const std::string& uri, bool hand_on, const std::string& refused = "refused",
                             bool trace_text = false) {
  publication::SharedPublication last_on_layer;
  for (std::size_t k = 0; k < versions.size(); ++k) {
    SCOPED_TRACE("version " + std::to_string(k) + (trace_text ? ":\n" + versions[k] : std::string()));
    sources.back() = sources.back().with_text(versions[k]);
    (void)builder->syntax_authority()->parse_source_record(sources.back());
    auto request = handed_on(on_layer(builder, sources, current), last_on_layer, current);
    ASSERT_TRUE(request.has_value()) << refused;
    auto built = pipeline::run_publication_build(std::move(*request));
    ASSERT_TRUE(built.ok()) << built.error().debug_string();
    expect_full_build(built.value(), build_all(builder, sources), uri);
    if (hand_on) last_on_layer = std::make_shared<const SemanticPublication>(std::move(built).value());
  }
}

// Letters typed on `layer` into the last source's `text` away from its
// syntax errors, each taken away again: one into `a1`, one into the name
// after `def` (`def A...`), and `a1`'s semicolon taken away; every build
// on the layer is the full build.
void type_beside_the_errors(const pipeline::SharedPublicationBuilder& builder, std::vector<SourceDocument>& sources,
                            pipeline::SharedStratum layer, const std::string& text, std::string_view def,
                            const std::string& uri) {
  const std::size_t a1 = text.find("a1;");
  const std::size_t name = text.find(def) + 5;
  const std::vector<std::string> versions = {
      text,
      text.substr(0, a1 + 1) + "x" + text.substr(a1 + 1),
      text,
      text.substr(0, name) + "x" + text.substr(name),
      text,
      text.substr(0, a1 + 2) + text.substr(a1 + 3),  // the semicolon taken away
      text,
  };
  build_versions_on_layer(builder, sources, std::move(layer), versions, uri, false);
}

// A letter typed after the first character that follows the first ` def `
// at or past `from` (`part def Engine` gives `Exngine`, a short name
// `metadata def <p>` gives `<xp>`): where it goes, and the name it makes,
// the word around that place with the letter in it. None past the last
// definition.
struct DefinitionLetter {
  std::size_t place = 0;
  std::string name;
};

std::optional<DefinitionLetter> definition_letter(const std::string& text, std::size_t from) {
  const std::size_t def = text.find(" def ", from);
  if (def == std::string::npos || def + 6 > text.size()) return std::nullopt;
  const auto word = [&](std::size_t at) {
    return std::isalnum(static_cast<unsigned char>(text[at])) != 0 || text[at] == '_';
  };
  const std::size_t place = def + 6;
  std::size_t start = place;
  while (start > 0 && word(start - 1)) --start;
  std::size_t end = place;
  while (end < text.size() && word(end)) ++end;
  DefinitionLetter letter{place, text.substr(start, end - start)};
  letter.name.insert(place - start, 1, 'x');
  return letter;
}

// The same past the middle of the k-th of `letters` equal shares of the
// text, with the members `package_members_reading` of `whole` gives for it.
struct SharedLetter {
  DefinitionLetter letter;
  std::optional<std::vector<sysml_parser::Span>> reading;
};

std::optional<SharedLetter> letter_in_share(const SemanticPublication& whole, const std::string& uri,
                                            const std::string& text, std::size_t k, std::size_t letters) {
  std::optional<DefinitionLetter> letter = definition_letter(text, text.size() * (2 * k + 1) / (2 * letters));
  if (!letter) return std::nullopt;
  auto reading = publication::package_members_reading(whole, uri, static_cast<std::uint32_t>(letter->place),
                                                      std::vector<std::string>{letter->name});
  return SharedLetter{std::move(*letter), std::move(reading)};
}

// The letter typed at `place` of the last source's `text` and taken away
// again, each version built on the layer the one before moved to and
// compared with the full build of the same sources; `live` the live
// members asked for, for the message of a refusal. With `hand_on`, each
// build is handed the one before, as a session hands it (the frozen
// packages' member rows taken from it are gathered again and compared in
// checked builds).
void type_and_take_away(const pipeline::SharedPublicationBuilder& builder, std::vector<SourceDocument>& sources,
                        pipeline::SharedStratum current, const std::string& text, std::size_t place,
                        const std::string& uri, std::size_t live, bool hand_on) {
  build_versions_on_layer(builder, sources, std::move(current), {text.substr(0, place) + "x" + text.substr(place), text},
                          uri, hand_on, "refused, " + std::to_string(live) + " live");
}

// A place inside a declared name within `span`: a letter after a letter of
// a word that follows a declaration word and a blank.
std::optional<std::size_t> name_place(const std::string& text, sysml_parser::Span span) {
  const std::size_t end = std::min<std::size_t>(text.size(), std::size_t{span.offset} + span.len);
  for (const std::string_view word : {"part ", "attribute ", "port ", "action ", "item ", "state ", "package "}) {
    for (std::size_t at = text.find(word, span.offset); at != std::string::npos && at < end;
         at = text.find(word, at + 1)) {
      const std::size_t name = at + word.size();
      if (name + 2 < end && std::isalpha(static_cast<unsigned char>(text[name])) != 0 &&
          std::isalpha(static_cast<unsigned char>(text[name + 1])) != 0 &&
          std::isalpha(static_cast<unsigned char>(text[name + 2])) != 0 &&
          (at == 0 || std::isalnum(static_cast<unsigned char>(text[at - 1])) == 0)) {
        return name + 1;
      }
    }
  }
  return std::nullopt;
}

// Places inside declaration words of members within `span` (not its first
// word, the root element's own): a letter after the `d` of the `def` of a
// definition (`part dxef`), and after the first letter of the word that
// starts a member (`axttribute`). At most one of each.
std::vector<std::size_t> declaration_word_places(const std::string& text, sysml_parser::Span span) {
  const std::size_t end = std::min<std::size_t>(text.size(), std::size_t{span.offset} + span.len);
  std::vector<std::size_t> places;
  const auto word_start = [&](std::size_t at) {
    return at > span.offset && std::isalnum(static_cast<unsigned char>(text[at - 1])) == 0 && text[at - 1] != '_';
  };
  if (const std::size_t at = text.find(" def ", span.offset); at != std::string::npos && at + 5 < end) {
    places.push_back(at + 2);
  }
  for (const std::string_view word : {"attribute ", "part ", "port "}) {
    const std::size_t at = text.find(word, span.offset + 1);
    if (at != std::string::npos && at + word.size() < end && word_start(at)) {
      places.push_back(at + 1);
      break;
    }
  }
  std::sort(places.begin(), places.end());
  return places;
}

TEST(MemberLayerRelease, BuildsOnTheLayerOfTheFrozenMembersGiveTheFullFindings) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::size_t layers = 0;
  std::size_t refused = 0;
  std::size_t moved_builds = 0;
  std::size_t moved_layers = 0;
  std::size_t builds_with_findings = 0;
  std::size_t renumbered_moves = 0;
  std::size_t compared_renumbered = 0;
  std::size_t renumbered_reparses = 0;
  for (const char* folder : {"sysml/src/examples/Vehicle Example", "sysml/src/examples/Interaction Sequencing Examples"}) {
    SCOPED_TRACE(folder);
    const std::string text = release.joined_folder_text(folder);
    if (text.empty()) continue;
    const std::string uri = "file:///member-layer/joined.sysml";
    std::vector<SourceDocument> sources = sources_with(release, uri, text);
    const SemanticPublication all = build_all(builder, sources);
    const std::vector<sysml_parser::Span> spans = root_spans(all, uri);
    ASSERT_GT(spans.size(), 2U);
    std::set<std::vector<std::uint32_t>> seen;
    // Each folder's text is served: the Vehicle Example's packages hold an
    // unsupported member, which the layer of the others reports.
    std::size_t folder_layers = 0;
    std::size_t compared_moves = 0;
    for (std::uint32_t changed = 0; changed < spans.size(); ++changed) {
      SCOPED_TRACE("root element " + std::to_string(changed));
      const auto live = sysml_query::root_elements_reading(all, uri, std::vector<std::uint32_t>{changed});
      ASSERT_TRUE(live.has_value());
      if (live->size() == spans.size() || !seen.insert(*live).second) continue;
      if (seen.size() > 6 && !::velmar::testing::all_release_folders()) break;
      auto layer = sysml_query::build_member_layer(builder, sources, {}, uri, *live,
                                                   pipeline::LibraryBaseline::Admitted, nullptr);
      // A text the layer cannot take apart soundly is refused whole (and
      // built as before); the refusals are counted.
      if (!layer.ok()) {
        ++refused;
        continue;
      }
      ASSERT_EQ(pipeline::member_layer_document(*layer.value()), uri);
      ++layers;
      ++folder_layers;
      // Whether a frozen member lies after the changed one: a change of
      // length then moves the layer to the new text.
      bool frozen_after = false;
      for (std::uint32_t r = changed + 1; r < spans.size(); ++r) {
        frozen_after = frozen_after || !std::binary_search(live->begin(), live->end(), r);
      }
      // Keystrokes one after another, each on the layer the one before left
      // (moved to its text when it was served).
      std::vector<std::pair<std::string, std::string>> keystrokes{{"as it is", text}};
      if (const auto at = name_place(text, spans[changed])) {
        const std::string one = text.substr(0, *at) + "x" + text.substr(*at);
        const std::string two = one.substr(0, *at + 1) + "y" + one.substr(*at + 1);
        std::string replaced = text;
        replaced[*at] = replaced[*at] == 'q' ? 'z' : 'q';
        const std::string line = text.substr(0, *at - 1) + "\n" + text.substr(*at - 1);
        keystrokes.insert(keystrokes.end(), {{"a letter typed", one},
                                             {"a second letter typed", two},
                                             {"the first letter taken", two.substr(0, *at) + two.substr(*at + 1)},
                                             {"the second letter taken", text},
                                             {"a letter replaced", replaced},
                                             {"a line typed before the name", line},
                                             {"the line taken", text}});
      }
      // A letter typed into a declaration word of the changed member and
      // taken away: the text has a parse finding, which the member's own
      // recovery keeps inside it.
      for (const std::size_t at : declaration_word_places(text, spans[changed])) {
        keystrokes.insert(keystrokes.end(), {{"a letter typed into a declaration word",
                                              text.substr(0, at) + "x" + text.substr(at)},
                                             {"the letter taken from the declaration word", text}});
      }
      // Every other layer's keystrokes are parsed as a session's preparation
      // parses them (by URI: a reparse of the changed member, whose rows are
      // then made from its rows of the keystroke before), the others by
      // their text alone (each lowering taken from the whole text's).
      const bool by_uri = layers % 2 == 0;
      pipeline::SharedStratum current = layer.value();
      for (const auto& [what, version] : keystrokes) {
        SCOPED_TRACE(what);
        sources.back() = sources.back().with_text(version);
        syntax::SharedParsedSource reparsed;
        if (by_uri) reparsed = builder->syntax_authority()->parse_source_record(sources.back());
        auto request = on_layer(builder, sources, current);
        // The text the layer was made of is served; a changed name may be
        // refused (it may come to declare or break a name the layer reads).
        if (version == text && current == layer.value()) {
          EXPECT_TRUE(request.has_value()) << "the layer does not serve its own text";
        }
        if (!request) continue;
        const bool moved = request->library_stratum != current;
        const pipeline::SharedStratum moved_from = current;
        EXPECT_EQ(pipeline::member_layer_document(*request->library_stratum), uri);
        // Whether the parser's records after the change stand at other
        // numbers (a name typed into a declaration word makes the body it
        // recovers skipped text, whose names are not recorded): the frozen
        // members' rows past it are then renumbered.
        const auto parse_of = [](const pipeline::SharedStratum& on) {
          return on->documents[on->member->document].syntax;
        };
        const bool renumbered = parse_of(request->library_stratum)->output().qualified_names.size() !=
                                parse_of(current)->output().qualified_names.size();
        const bool with_findings = !parse_of(request->library_stratum)->parse_diagnostics().empty();
        // A reparse of the changed member that reads another number of
        // qualified names: its rows are made from those of the text before,
        // the copied ones renumbered.
        if (reparsed && reparsed->root_change() && reparsed->root_change()->records != 0) ++renumbered_reparses;
        current = request->library_stratum;
        auto built = pipeline::run_publication_build(std::move(*request));
        ASSERT_TRUE(built.ok()) << built.error().debug_string();
        const SemanticPublication expected = build_all(builder, sources);
        expect_full_build(built.value(), expected, uri);
        if (version != text) ++moved_builds;
        if (!built.value().parsed_documents.empty() &&
            std::any_of(built.value().parsed_documents.begin(), built.value().parsed_documents.end(),
                        [](const syntax::SharedParsedSource& p) { return p && !p->parse_diagnostics().empty(); })) {
          ++builds_with_findings;
        }
        if (moved) {
          EXPECT_TRUE(frozen_after) << "a layer with no frozen member after the change is moved";
          ++moved_layers;
          if (renumbered) ++renumbered_moves;
          // Moved again with its parts timed, the layer is the same.
          pipeline::MemberLayerMoveTimings parts;
          const auto in_turn = pipeline::move_member_layer_publication(
              *moved_from->seed.publication, moved_from->member->document, parse_of(current), &parts);
          ASSERT_TRUE(in_turn.has_value()) << "the layer is not moved when its parts are timed";
          const auto alike = pipeline::derived_publication_difference(*in_turn, *current->seed.publication);
          EXPECT_FALSE(alike.has_value()) << "the layer moved with its parts timed differs: " << *alike;
          // The moved layer is the layer made of the new text: every row,
          // site, range, expression and finding of the frozen members at
          // the new text's positions (a few per folder: each makes a layer;
          // a layer is made of a text without parse findings, so a text
          // with one is compared once the letter is taken, moved back).
          if (!with_findings && (compared_moves < 4 || (renumbered && compared_renumbered < 2))) {
            ++compared_moves;
            if (renumbered) ++compared_renumbered;
            auto made = sysml_query::build_member_layer(builder, sources, {}, uri, *live,
                                                        pipeline::LibraryBaseline::Admitted, nullptr);
            ASSERT_TRUE(made.ok()) << "no layer of the moved text";
            ASSERT_TRUE(current->seed.publication && made.value()->seed.publication);
            SemanticPublication moved_layer = *current->seed.publication;
            moved_layer.identity = made.value()->seed.publication->identity;
            const auto apart = pipeline::derived_publication_difference(moved_layer, *made.value()->seed.publication);
            EXPECT_FALSE(apart.has_value()) << "the moved layer and the layer of its text differ: " << *apart;
          }
        }
      }
      sources.back() = sources.back().with_text(text);
    }
    EXPECT_GT(folder_layers, 0U) << "no member layer of the joined text";
  }
  EXPECT_GE(layers, 2U) << refused << " refused";
  EXPECT_GE(moved_builds, 2U);
  EXPECT_GT(builder->lowering_store()->kept_relowered_count(), 0U)
      << "no keystroke made the live members' rows from those of the text before";
  EXPECT_GE(moved_layers, 2U) << "no keystroke moved the frozen members after it";
  EXPECT_GE(builds_with_findings, 2U) << "no text with a parse finding stood on a layer";
  EXPECT_GE(renumbered_moves, 2U) << "no keystroke renumbered the records of the frozen members after it";
  EXPECT_GE(compared_renumbered, 1U) << "no renumbered layer was compared with the layer of its text";
  EXPECT_GE(renumbered_reparses, 1U) << "no keystroke reparsed a member that reads another number of names";
}

// What a member layer refuses, and what it serves, on a small text of
// three packages, the last one the changed member (read by none).
TEST(MemberLayer, RefusesWhatItCannotServe) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///member-layer/small.sysml";
  const std::string other = "file:///member-layer/other.sysml";
  const std::string a = "package A { part def Engine; }\n";
  const std::string b = "package B { private import A::*; part e : Engine; part g : Ghost::Thing; }\n";
  const std::string c = "package C { part def Wheel { attribute mass; } part w : Wheel; }\n";
  const auto document = [](const std::string& at, const std::string& text) {
    return sysml_source::new_source_document(*sysml_source::Url::try_parse(at), text,
                                             sysml_source::SourceKind::Workspace);
  };
  std::vector<SourceDocument> sources = release.library;
  sources.push_back(document(other, "package O { part def Spare; }\n"));
  sources.push_back(document(uri, a + b + c));
  const SemanticPublication all = build_all(builder, sources);
  const auto live = sysml_query::root_elements_reading(all, uri, std::vector<std::uint32_t>{2});
  ASSERT_EQ(live, (std::vector<std::uint32_t>{2}));
  const std::vector<std::string> held{other};
  auto layer =
      sysml_query::build_member_layer(builder, sources, held, uri, *live, pipeline::LibraryBaseline::Admitted, nullptr);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  EXPECT_TRUE(pipeline::is_project_layer(*layer.value()));
  EXPECT_EQ(pipeline::member_layer_document(*layer.value()), uri);

  struct Case {
    const char* what;
    std::string text;
    std::string other_text;
    bool served;
  };
  const std::string spare = "package O { part def Spare; }\n";
  const std::vector<Case> cases{
      {"the text as it is", a + b + c, spare, true},
      {"a name typed into the live member", a + b + "package C { part def Wheels { attribute mass; } part w : Wheel; }\n",
       spare, true},
      {"a line typed into the live member", a + b + "package C { part def Wheel { attribute mass;\n } part w : Wheel; }\n",
       spare, true},
      {"the live member declares a frozen root name", a + b + "package A { part def Wheel; }\n", spare, false},
      {"the live member declares a name looked for in vain", a + b + "package Ghost { part def Thing; }\n", spare,
       false},
      {"a frozen member changed", "package A { part def Engines; }\n" + b + c, spare, false},
      {"a root element more", a + b + c + "package D;\n", spare, false},
      // Parse findings the live member's recovery keeps inside it: the
      // build on the layer reports them with the live member's findings.
      {"a parse finding in the live member", a + b + "package C { part def Wheel { attribute mass } }\n", spare, true},
      {"a letter typed into a declaration word of the live member",
       a + b + "package C { part dxef Wheel { attribute mass; } part w : Wheel; }\n", spare, true},
      {"a letter typed into the live member's own declaration word",
       a + b + "pxackage C { part def Wheel { attribute mass; } part w : Wheel; }\n", spare, false},
      // Its recovery reads past the live member: a stray brace after it
      // makes a root element more. Left open to the end of the text, the
      // last one takes the rest of the text and its missing brace is
      // reported after it: the live one's.
      {"a closing brace more in the live member",
       a + b + "package C { part def Wheel { attribute mass; } } part w : Wheel; }\n", spare, false},
      {"an opening brace more in the live member",
       a + b + "package C { part def Wheel { { attribute mass; } part w : Wheel; }\n", spare, true},
      {"another document changed", a + b + c, "package O { part def Spares; }\n", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<SourceDocument> now = release.library;
    now.push_back(document(other, test.other_text));
    now.push_back(document(uri, test.text));
    auto request = on_layer(builder, now, layer.value());
    EXPECT_EQ(request.has_value(), test.served);
    if (!request) continue;
    auto built = pipeline::run_publication_build(std::move(*request));
    ASSERT_TRUE(built.ok()) << built.error().debug_string();
    const SemanticPublication expected = build_all(builder, now);
    const auto difference = difference_of(built.value(), expected);
    EXPECT_FALSE(difference.has_value()) << *difference;
  }
  // A member layer is no project layer for a build that does not continue
  // its document.
  auto request = request_of(builder, sources);
  EXPECT_FALSE(pipeline::place_on_project_layer(request, layer.value()));

  // Layers that are not made.
  const struct {
    const char* what;
    std::string text;
    std::vector<std::uint32_t> live;
  } refused[] = {
      {"every root element live", a + b + c, {0, 1, 2}},
      {"no root element live", a + b + c, {}},
      {"an ordinal past the root elements", a + b + c, {3}},
      {"live ordinals out of order", a + b + c, {2, 1}},
      {"an anonymous live root element", a + "package { part def Odd; }\n" + c, {1}},
      // A parse finding in a root element of no row (a word the recovery
      // made a root element of its own): the root elements it damages
      // cannot be made live.
      {"a parse finding in a root element of no row", a + "x\n" + b + c, {2}},
  };
  for (const auto& test : refused) {
    SCOPED_TRACE(test.what);
    std::vector<SourceDocument> now = release.library;
    now.push_back(document(uri, test.text));
    auto made =
        sysml_query::build_member_layer(builder, now, {}, uri, test.live, pipeline::LibraryBaseline::Admitted, nullptr);
    EXPECT_FALSE(made.ok());
  }

  // Anonymous root elements after a named live one keep their ordinals (they
  // count the anonymous root elements before them, all frozen): the layer
  // serves a letter typed into the live name, and refuses the text once the
  // live root element has lost its name.
  const std::string anonymous = "package { part def Odd; }\npackage { part def Even; }\n";
  std::vector<SourceDocument> with_anonymous = release.library;
  with_anonymous.push_back(document(uri, a + c + anonymous));
  auto anonymous_layer = sysml_query::build_member_layer(builder, with_anonymous, {}, uri, std::vector<std::uint32_t>{1},
                                                         pipeline::LibraryBaseline::Admitted, nullptr);
  ASSERT_TRUE(anonymous_layer.ok()) << anonymous_layer.error().debug_string();
  const struct {
    const char* what;
    std::string text;
    bool served;
  } after_anonymous[] = {
      {"a letter typed into the live name", a + "package Cx { part def Wheel { attribute mass; } part w : Wheel; }\n" + anonymous,
       true},
      {"the live name taken away", a + "package { part def Wheel { attribute mass; } part w : Wheel; }\n" + anonymous, false},
  };
  for (const auto& test : after_anonymous) {
    SCOPED_TRACE(test.what);
    std::vector<SourceDocument> now = release.library;
    now.push_back(document(uri, test.text));
    auto request = on_layer(builder, now, anonymous_layer.value());
    EXPECT_EQ(request.has_value(), test.served);
    if (!request) continue;
    auto built = pipeline::run_publication_build(std::move(*request));
    ASSERT_TRUE(built.ok()) << built.error().debug_string();
    const auto difference = difference_of(built.value(), build_all(builder, now));
    EXPECT_FALSE(difference.has_value()) << *difference;
  }
}

// The changed member in the middle of three: the frozen one after it stands
// elsewhere after most keystrokes, and the layer is moved to each text
// before the build (kept for the next one); what it refuses.
TEST(MemberLayer, MovesTheFrozenMembersAfterTheChangedOne) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///member-layer/middle.sysml";
  const std::string a = "package A { part def Engine; }\n";
  const std::string c = "package C { part def Wheel { attribute mass; } part w : Wheel; }\n";
  // After the changed member: a reference, a broken one (a finding) and
  // expressions (one naming a feature, one with a body whose members
  // declare features), all of whose positions move.
  const std::string b =
      "package B { private import A::*; part e : Engine; part g : Ghost::Thing; attribute n = 1 + 2; "
      "attribute m = n * 2; attribute ns = (1, 2); "
      "attribute held = ns->forAll {in i; private attribute k = i * n; k > m}; }\n";
  const auto document = [&](const std::string& text) {
    return sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text,
                                             sysml_source::SourceKind::Workspace);
  };
  std::vector<SourceDocument> sources = release.library;
  sources.push_back(document(a + c + b));
  const SemanticPublication all = build_all(builder, sources);
  const auto live = sysml_query::root_elements_reading(all, uri, std::vector<std::uint32_t>{1});
  ASSERT_EQ(live, (std::vector<std::uint32_t>{1}));
  auto layer =
      sysml_query::build_member_layer(builder, sources, {}, uri, *live, pipeline::LibraryBaseline::Admitted, nullptr);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();

  struct Case {
    const char* what;
    std::string c;  ///< the changed member's new text
    bool served;
    bool moved;     ///< the layer moved to the text
  };
  const std::vector<Case> cases{
      {"a letter typed into a name", "package C { part def Wheels { attribute mass; } part w : Wheel; }\n", true, true},
      {"another letter typed", "package C { part def Wheelss { attribute mass; } part w : Wheel; }\n", true, true},
      {"both taken", c, true, true},
      // The parser's record of the name written grows from the change's
      // start in the new text, or from its end: it lies in the changed
      // member, and the records after it keep their numbers.
      {"a letter typed at the end of a name written", "package C { part def Wheel { attribute mass; } part w : Wheelx; }\n",
       true, true},
      {"that letter taken", c, true, true},
      {"a letter typed at the start of a name written",
       "package C { part def Wheel { attribute mass; } part w : xWheel; }\n", true, true},
      {"that letter taken too", c, true, true},
      {"a letter replaced", "package C { part def Wheel { attribute masq; } part w : Wheel; }\n", true, false},
      // Of the same length, but the lines after it move.
      {"a blank replaced by a line break", "package C { part def Wheel {\nattribute mass; } part w : Wheel; }\n", true,
       true},
      {"a line typed", "package C { part def Wheel { attribute mass;\n\n } part w : Wheel; }\n", true, true},
      {"blanks typed after the changed member", "package C { part def Wheel { attribute mass; } part w : Wheel; }  \n",
       true, true},
      // The frozen member then begins on the line the change ends on: its
      // columns and characters move too.
      {"a quoted name of wider letters, the next member on its line",
       "package C { part def Wheel { attribute 'm\xC3\xA4ss'; } part w : Wheel; } ", true, true},
      // The frozen member's rows hold the layer text's parser records: a
      // qualified name more or less in the changed member numbers every
      // record after it otherwise, and the moved rows are renumbered.
      {"a qualified name more (the records after it renumbered)",
       "package C { part def Wheel { attribute mass; } part w : Wheel; part v : A::Engine; }\n", true, true},
      {"that name taken", c, true, true},
      {"a root element more", c + "package D;\n", false, false},
      // A parse finding inside the changed member: the frozen one after it
      // is the same text, moved.
      {"a parse finding", "package C { part def Wheel { attribute mass } part w : Wheel; }\n", true, true},
      {"the text mended", c, true, true},
      {"a letter typed into a declaration word", "package C { part dxef Wheel { attribute mass; } part w : Wheel; }\n",
       true, true},
      {"the letter taken", c, true, true},
      // A letter typed into the declaration word of a definition whose body
      // names types: the body it recovers is skipped text, whose names the
      // parser does not record, so the records after it (the frozen
      // member's import and references) are numbered two fewer.
      {"names typed into a body", "package C { part def Wheel { part e : A::Engine; part f : A::Engine; } part w : Wheel; }\n",
       true, true},
      {"a letter typed into its declaration word (the body's records lost)",
       "package C { part dxef Wheel { part e : A::Engine; part f : A::Engine; } part w : Wheel; }\n", true, true},
      {"the letter taken (the records back)",
       "package C { part def Wheel { part e : A::Engine; part f : A::Engine; } part w : Wheel; }\n", true, true},
      {"a letter typed into the declaration word of a member that names a type",
       "package C { part def Wheel { part e : A::Engine; part f : A::Engine; } pxart w : Wheel; }\n", true, true},
      {"that letter taken", "package C { part def Wheel { part e : A::Engine; part f : A::Engine; } part w : Wheel; }\n",
       true, true},
      {"the body as it was", c, true, true},
      // Recoveries that read past the changed member: the member after it
      // read into it, or read from another start.
      {"an opening brace more", "package C { part def Wheel { { attribute mass; } part w : Wheel; }\n", false, false},
      {"a closing brace more", "package C { part def Wheel { attribute mass; } } part w : Wheel; }\n", false, false},
      {"a declaration left open", "package C { part def Wheel { attribute mass; } part w : Wheel; }\npart ", false,
       false},
  };
  pipeline::SharedStratum current = layer.value();
  std::size_t renumbered_moves = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::vector<SourceDocument> now = release.library;
    now.push_back(document(a + test.c + b));
    auto request = on_layer(builder, now, current);
    EXPECT_EQ(request.has_value(), test.served);
    if (!request) continue;
    EXPECT_EQ(request->library_stratum != current, test.moved);
    // Whether the records after the change stand at other numbers.
    const auto records = [](const pipeline::SharedStratum& layer) {
      return layer->documents[layer->member->document].syntax->output().qualified_names.size();
    };
    const bool renumbered = records(request->library_stratum) != records(current);
    if (renumbered) ++renumbered_moves;
    current = request->library_stratum;
    const auto& parsed = current->documents[current->member->document].syntax;
    if (renumbered && parsed->parse_diagnostics().empty()) {
      // The moved layer is the layer made of its text: every row (the
      // references' records, the expressions' names) as that text's parse
      // numbers it (a layer is made of a text without parse findings: one
      // with them is compared once the letter is taken, moved back).
      auto made = sysml_query::build_member_layer(builder, now, {}, uri, *live, pipeline::LibraryBaseline::Admitted,
                                                  nullptr);
      ASSERT_TRUE(made.ok()) << "no layer of the moved text";
      SemanticPublication moved_layer = *current->seed.publication;
      moved_layer.identity = made.value()->seed.publication->identity;
      const auto apart = pipeline::derived_publication_difference(moved_layer, *made.value()->seed.publication);
      EXPECT_FALSE(apart.has_value()) << "the moved layer and the layer of its text differ: " << *apart;
    }
    auto built = pipeline::run_publication_build(std::move(*request));
    ASSERT_TRUE(built.ok()) << built.error().debug_string();
    const SemanticPublication expected = build_all(builder, now);
    const auto difference = difference_of(built.value(), expected);
    EXPECT_FALSE(difference.has_value()) << *difference;
    const auto placed = positions_difference(built.value(), expected, uri);
    EXPECT_FALSE(placed.has_value()) << *placed;
    // The build on the layer holds the changed member's rows after the
    // frozen ones: its root elements and the live sets read from it are
    // still in the order of the text, as the full build's (a layer made
    // after a build on a layer takes its live set from that build).
    const auto spans = sysml_query::root_element_spans(built.value(), uri);
    ASSERT_EQ(spans, sysml_query::root_element_spans(expected, uri));
    for (std::uint32_t r = 0; r < spans->size(); ++r) {
      EXPECT_EQ(sysml_query::root_elements_reading(built.value(), uri, std::vector<std::uint32_t>{r}),
                sysml_query::root_elements_reading(expected, uri, std::vector<std::uint32_t>{r}))
          << "root element " << r;
      EXPECT_EQ(sysml_query::root_elements_around(built.value(), uri, r, sysml_query::RootWindow{1000, 2}),
                sysml_query::root_elements_around(expected, uri, r, sysml_query::RootWindow{1000, 2}))
          << "root element " << r;
    }
  }
  // The qualified names typed and taken, the body's names lost to the
  // declaration word's letter and back: each renumbered the records.
  EXPECT_GE(renumbered_moves, 6U);
  // A keystroke on the moved layer as the session's worker builds it, with
  // the build from the library alone beside it (checked builds compare the
  // two and fail at the first difference).
  {
    std::vector<SourceDocument> now = release.library;
    now.push_back(document(a + "package C { part def Wheely { attribute mass; } part w : Wheel; }\n" + b));
    sysml_query::PublicationBuildJob job;
    job.request = request_of(builder, now);
    sysml_query::PublicationBuildJob::WithoutLayer whole{{}, job.request.library_stratum};
    ASSERT_TRUE(pipeline::place_on_member_layer(job.request, current, &whole.layer_sources));
    EXPECT_NE(job.request.library_stratum, current) << "the layer is not moved";
    job.without_layer = std::move(whole);
    auto result = sysml_query::build_publication_on_worker(std::move(job));
    ASSERT_TRUE(result.outcome.ok()) << result.outcome.error().debug_string();
    const SemanticPublication expected = build_all(builder, now);
    const auto difference = difference_of(*result.outcome.value(), expected);
    EXPECT_FALSE(difference.has_value()) << *difference;
    const auto placed = positions_difference(*result.outcome.value(), expected, uri);
    EXPECT_FALSE(placed.has_value()) << *placed;
  }
  // A change that reaches the frozen member after the changed one (the
  // brace between them taken) is refused.
  std::vector<SourceDocument> now = release.library;
  std::string joined = a + c + b;
  joined.erase(a.size() + c.size() - 2, 1);
  now.push_back(document(joined));
  EXPECT_FALSE(on_layer(builder, now, current).has_value());
}

// Keystrokes one after another on the layer each one moved, parsed as a
// session's preparation parses them (by URI: a reparse of the changed
// member from the parse of the text before): the placement reads the new
// text from the layer and the live member's rows alone, which are made
// from that member's rows of the text before (the frozen members neither
// lowered nor copied), and each build gives what the full build gives; the
// full build between two keystrokes does not make the next one lower the
// whole text. On one line the frozen member after the changed one moves by
// columns too: the text is then parsed whole, and the live member's rows
// are taken from the whole lowering.
TEST(MemberLayer, KeystrokesInARowLowerOnlyTheLiveMember) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  struct Layout {
    const char* what;
    std::string line_end;  ///< between the root elements
    bool reparsed;         ///< each keystroke's parse a reparse of the changed member
  };
  for (const Layout& layout : {Layout{"a member per line", "\n", true}, Layout{"all on one line", " ", false}}) {
    SCOPED_TRACE(layout.what);
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    const std::string uri = "file:///member-layer/keystrokes.sysml";
    const std::string a = "package A { part def Engine; }" + layout.line_end;
    const std::string b =
        "package B { private import A::*; part e : Engine; part g : Ghost::Thing; attribute n = 1 + 2; }\n";
    const auto c_of = [&](const std::string& name, const std::string& body) {
      return "package C { part def " + name + " { attribute mass;" + body + " } part w : " + name + "; }" +
             layout.line_end;
    };
    std::vector<SourceDocument> sources = release.library;
    sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), a + c_of("Wheel", "") + b,
                                                        sysml_source::SourceKind::Workspace));
    (void)builder->syntax_authority()->parse_source_record(sources.back());
    const SemanticPublication all = build_all(builder, sources);
    const auto live = sysml_query::root_elements_reading(all, uri, std::vector<std::uint32_t>{1});
    ASSERT_EQ(live, (std::vector<std::uint32_t>{1}));
    auto layer = sysml_query::build_member_layer(builder, sources, {}, uri, *live,
                                                 pipeline::LibraryBaseline::Admitted, nullptr);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    // Letters typed into the name one at a time and taken again, then a
    // line typed into the member's body and taken.
    std::vector<std::string> versions;
    std::string name = "Wheel";
    for (const char letter : std::string("abcd")) versions.push_back(c_of(name += letter, ""));
    while (name.size() > 5) {
      name.pop_back();
      versions.push_back(c_of(name, ""));
    }
    versions.push_back(c_of(name, "\n   "));
    versions.push_back(c_of(name, ""));
    pipeline::SharedStratum current = layer.value();
    const auto& store = builder->lowering_store();
    const std::size_t reparses = builder->syntax_authority()->reparse_count();
    const std::size_t live_relowered = store->kept_relowered_count();
    for (std::size_t k = 0; k < versions.size(); ++k) {
      SCOPED_TRACE("keystroke " + std::to_string(k));
      sources.back() = sources.back().with_text(a + versions[k] + b);
      (void)builder->syntax_authority()->parse_source_record(sources.back());
      auto request = on_layer(builder, sources, current);
      ASSERT_TRUE(request.has_value()) << "refused";
      EXPECT_NE(request->library_stratum, current) << "the layer is not moved";
      current = request->library_stratum;
      auto built = pipeline::run_publication_build(std::move(*request));
      ASSERT_TRUE(built.ok()) << built.error().debug_string();
      const SemanticPublication expected = build_all(builder, sources);
      const auto difference = difference_of(built.value(), expected);
      EXPECT_FALSE(difference.has_value()) << *difference;
      EXPECT_EQ(built.value().identity, expected.identity);
      const auto placed = positions_difference(built.value(), expected, uri);
      EXPECT_FALSE(placed.has_value()) << *placed;
    }
    if (layout.reparsed) {
      EXPECT_EQ(builder->syntax_authority()->reparse_count() - reparses, versions.size());
      // Every keystroke makes the live member's rows from its rows of the
      // text before: the first from those the layer's making held of the
      // layer's text, every later one from those of the keystroke before.
      EXPECT_EQ(store->kept_relowered_count() - live_relowered, versions.size());
    } else {
      EXPECT_EQ(store->kept_relowered_count(), live_relowered);
    }
  }
}

// A build on a member layer as a session's worker runs it, with the build
// from the library alone beside it: checked builds compare the two and
// fail at the first difference; here they agree.
TEST(MemberLayer, TheWorkerComparesABuildOnTheLayerWithTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///member-layer/worker.sysml";
  const std::string head = "package A { part def Engine; }\npackage B { part def Body; }\n";
  std::vector<SourceDocument> sources = release.library;
  sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri),
                                                      head + "package C { part e : A::Engine; }\n",
                                                      sysml_source::SourceKind::Workspace));
  const SemanticPublication all = build_all(builder, sources);
  const auto live = sysml_query::root_elements_reading(all, uri, std::vector<std::uint32_t>{2});
  ASSERT_EQ(live, (std::vector<std::uint32_t>{2}));
  auto layer =
      sysml_query::build_member_layer(builder, sources, {}, uri, *live, pipeline::LibraryBaseline::Admitted, nullptr);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  sources.back() = sources.back().with_text(head + "package C { part e : A::Engines; }\n");
  sysml_query::PublicationBuildJob job;
  job.request = request_of(builder, sources);
  sysml_query::PublicationBuildJob::WithoutLayer whole{{}, job.request.library_stratum};
  ASSERT_TRUE(pipeline::place_on_member_layer(job.request, layer.value(), &whole.layer_sources));
  job.without_layer = std::move(whole);
  auto result = sysml_query::build_publication_on_worker(std::move(job));
  ASSERT_TRUE(result.outcome.ok()) << result.outcome.error().debug_string();
  const SemanticPublication expected = build_all(builder, sources);
  const auto difference = difference_of(*result.outcome.value(), expected);
  EXPECT_FALSE(difference.has_value()) << *difference;
  EXPECT_FALSE(sysml_query::collect_document_diagnostics(*result.outcome.value(), uri, false).empty())
      << "the live member's broken reference is reported";
}

// A member layer made from the publication just built takes that build's
// findings of the members it holds: the broken references of the frozen
// members are reported from it, the live member's is left to the builds on
// the layer (the layer made whole reports the same); a keystroke in the live
// member, built on the layer, reports all three as the full build does.
TEST(MemberLayer, TheLayerTakesTheFindingsOfItsMembersFromThePublicationJustBuilt) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///member-layer/findings.sysml";
  const auto text_with = [](std::string_view live) {
    return "package A { part def Engine; part x : MissingA; }\npackage B { part y : " + std::string(live) +
           "; }\npackage C { part z : MissingC; }\npackage D { part def Wheel; }\n";
  };
  std::vector<SourceDocument> sources = release.library;
  sources.push_back(sysml_source::new_source_document(*sysml_source::Url::try_parse(uri), text_with("MissingB"),
                                                      sysml_source::SourceKind::Workspace));
  const auto all = std::make_shared<const SemanticPublication>(build_all(builder, sources));
  ASSERT_EQ(sysml_query::collect_document_diagnostics(*all, uri, false).size(), 3U);
  const auto live = sysml_query::root_elements_reading(*all, uri, std::vector<std::uint32_t>{1});
  ASSERT_EQ(live, (std::vector<std::uint32_t>{1}));
  auto given = sysml_query::build_member_layer(builder, sources, {}, uri, *live, pipeline::LibraryBaseline::Admitted,
                                               nullptr, all);
  auto whole =
      sysml_query::build_member_layer(builder, sources, {}, uri, *live, pipeline::LibraryBaseline::Admitted, nullptr);
  ASSERT_TRUE(given.ok()) << given.error().debug_string();
  ASSERT_TRUE(whole.ok()) << whole.error().debug_string();
  EXPECT_TRUE(given.value()->member->findings_given);
  EXPECT_FALSE(whole.value()->member->findings_given);
  // Either way the layer's memo is filled while it is made: the first build
  // on it finds what the library's elements inherit there instead of making
  // it (a layer once filled its memo before its seed was a layer's, which
  // matched no model and left the memo empty).
  for (const auto* layer : {&given.value(), &whole.value()}) {
    for (const auto closure : {resolve::FrozenClosure::Conjugation, resolve::FrozenClosure::TypeRelationship}) {
      bool made = false;
      (void)(*layer)->seed.memo->frozen_frontiers(
          static_cast<std::uint8_t>(closure),
          [&]() -> index::Indexed<std::shared_ptr<const resolve::InheritanceFrontiers>> {
            made = true;
            return index::StorageError::invalid();
          });
      EXPECT_FALSE(made) << "the layer's memo holds no inheritance walk " << static_cast<int>(closure);
    }
  }
  const auto held = sysml_query::collect_document_diagnostics(*given.value()->seed.publication, uri, false);
  EXPECT_EQ(held, sysml_query::collect_document_diagnostics(*whole.value()->seed.publication, uri, false));
  ASSERT_EQ(held.size(), 2U);
  EXPECT_EQ(held[0].range.start_line, 0U);
  EXPECT_EQ(held[1].range.start_line, 2U);

  sources.back() = sources.back().with_text(text_with("MissingBx"));
  sysml_query::PublicationBuildJob job;
  job.request = request_of(builder, sources);
  sysml_query::PublicationBuildJob::WithoutLayer without{{}, job.request.library_stratum};
  ASSERT_TRUE(pipeline::place_on_member_layer(job.request, given.value(), &without.layer_sources));
  job.without_layer = std::move(without);
  auto result = sysml_query::build_publication_on_worker(std::move(job));
  ASSERT_TRUE(result.outcome.ok()) << result.outcome.error().debug_string();
  const SemanticPublication expected = build_all(builder, sources);
  const auto difference = difference_of(*result.outcome.value(), expected);
  EXPECT_FALSE(difference.has_value()) << *difference;
  EXPECT_EQ(sysml_query::collect_document_diagnostics(*result.outcome.value(), uri, false).size(), 3U);
}

// A member layer made from the publication just built takes that build's
// resolution of its rows instead of resolving them again, and is the layer
// made whole: the same findings and name sets, and a resolution that agrees
// with the whole one (checked builds compare the two of every such layer as
// well). Taken from a full build of the Vehicle Example joined into one
// text, for root elements in turn; from a build on such a layer, whose
// document's rows lie in two runs (the frozen members' in the layer, the
// live ones' after every document), for the layer of another member; not
// taken, the layer made whole, from a publication of another text.
TEST(MemberLayerRelease, TheLayerTakesTheResolutionOfThePublicationJustBuilt) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string text = release.joined_folder_text("sysml/src/examples/Vehicle Example");
  if (text.empty()) GTEST_SKIP() << "the Vehicle Example is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///member-layer/given.sysml";
  std::vector<SourceDocument> sources = sources_with(release, uri, text);
  const auto all = std::make_shared<const SemanticPublication>(build_all(builder, sources));
  const std::vector<sysml_parser::Span> spans = root_spans(*all, uri);
  ASSERT_GT(spans.size(), 3U);

  // The layer of `live` made from `from` and made whole, by a builder that
  // holds no library stratum, and made on the library's stratum by the
  // builder that holds it: alike. Answers the last.
  const auto bare = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const auto given_and_whole = [&](const publication::SharedPublication& from, const std::vector<std::uint32_t>& live,
                                   bool expect_given) -> pipeline::SharedStratum {
    auto given = sysml_query::build_member_layer(bare, sources, {}, uri, live, pipeline::LibraryBaseline::Admitted,
                                                 nullptr, from);
    auto whole =
        sysml_query::build_member_layer(bare, sources, {}, uri, live, pipeline::LibraryBaseline::Admitted, nullptr);
    auto on_library = sysml_query::build_member_layer(builder, sources, {}, uri, live,
                                                      pipeline::LibraryBaseline::Admitted, nullptr, from);
    EXPECT_EQ(given.ok(), whole.ok());
    EXPECT_EQ(on_library.ok(), whole.ok());
    if (!given.ok() || !whole.ok() || !on_library.ok()) return nullptr;
    const library::LibraryStratum& a = *given.value();
    const library::LibraryStratum& b = *whole.value();
    EXPECT_EQ(a.member->resolution_given, expect_given);
    EXPECT_FALSE(b.member->resolution_given);
    // Its findings too (those of the frozen members, compared below).
    EXPECT_EQ(a.member->findings_given, expect_given);
    EXPECT_FALSE(b.member->findings_given);
    if (!a.seed.publication || !b.seed.publication) {
      ADD_FAILURE() << "a layer without its publication";
      return nullptr;
    }
    const auto findings = difference_of(*a.seed.publication, *b.seed.publication);
    EXPECT_FALSE(findings.has_value()) << *findings;
    const auto resolution =
        library::given_resolution_difference(*a.seed.publication->index().resolution, *b.seed.publication->index().resolution);
    EXPECT_FALSE(resolution.has_value()) << *resolution;
    EXPECT_EQ(a.seed.root_names, b.seed.root_names);
    EXPECT_EQ(a.seed.unresolved_first_segments, b.seed.unresolved_first_segments);
    EXPECT_EQ(a.seed.publication->completeness_flags, b.seed.publication->completeness_flags);
    // On the library's stratum: the document's rows given past the
    // library's where the publication holds them (else resolved over the
    // library's), as the whole layer resolves them (it keeps no closures:
    // the builds on it make them from its record), its findings taken where
    // the publication holds its rows.
    const library::LibraryStratum& c = *on_library.value();
    EXPECT_TRUE(c.member->on_library);
    EXPECT_EQ(c.member->resolution_given, expect_given);
    EXPECT_EQ(c.member->findings_given, expect_given);
    if (!c.seed.publication) {
      ADD_FAILURE() << "a layer without its publication";
      return nullptr;
    }
    const auto on_library_findings = difference_of(*c.seed.publication, *b.seed.publication);
    EXPECT_FALSE(on_library_findings.has_value()) << *on_library_findings;
    resolve::ResolutionResults made_whole = *b.seed.publication->index().resolution;
    made_whole.closures.reset();
    const auto on_library_resolution =
        library::given_resolution_difference(*c.seed.publication->index().resolution, made_whole);
    EXPECT_FALSE(on_library_resolution.has_value()) << *on_library_resolution;
    EXPECT_EQ(c.seed.root_names, b.seed.root_names);
    EXPECT_EQ(c.seed.unresolved_first_segments, b.seed.unresolved_first_segments);
    EXPECT_EQ(c.seed.publication->completeness_flags, b.seed.publication->completeness_flags);
    return on_library.value();
  };

  std::set<std::vector<std::uint32_t>> seen;
  pipeline::SharedStratum first;
  std::vector<std::uint32_t> first_live;
  for (std::uint32_t changed = 0; changed < spans.size() && seen.size() < 4; ++changed) {
    SCOPED_TRACE("root element " + std::to_string(changed));
    const auto live = sysml_query::root_elements_reading(*all, uri, std::vector<std::uint32_t>{changed});
    ASSERT_TRUE(live.has_value());
    if (live->size() == spans.size() || !seen.insert(*live).second) continue;
    auto layer = given_and_whole(all, *live, true);
    if (layer && !first) {
      first = layer;
      first_live = *live;
    }
  }
  ASSERT_TRUE(first) << "no member layer of the joined text";

  // The text built on the first layer, then the layer of a member that one
  // keeps frozen, from that build.
  auto request = on_layer(builder, sources, first);
  ASSERT_TRUE(request.has_value()) << "the layer does not serve its own text";
  auto on_first = pipeline::run_publication_build(std::move(*request));
  ASSERT_TRUE(on_first.ok()) << on_first.error().debug_string();
  const auto built_on_layer = std::make_shared<const SemanticPublication>(std::move(on_first).value());
  bool other = false;
  for (std::uint32_t changed = 0; changed < spans.size() && !other; ++changed) {
    if (std::binary_search(first_live.begin(), first_live.end(), changed)) continue;
    const auto live = sysml_query::root_elements_reading(*built_on_layer, uri, std::vector<std::uint32_t>{changed});
    ASSERT_TRUE(live.has_value());
    if (live->size() == spans.size()) continue;
    SCOPED_TRACE("from the build on the layer, root element " + std::to_string(changed));
    other = given_and_whole(built_on_layer, *live, true) != nullptr;
  }
  EXPECT_TRUE(other) << "no layer of another member from the build on the layer";

  // A publication of another text (a comment typed at the end) gives
  // nothing: the layer is made whole.
  sources.back() = sources.back().with_text(text + "\n// typed\n");
  SCOPED_TRACE("from a publication of another text");
  EXPECT_NE(given_and_whole(all, first_live, false), nullptr);
}

// A publication built on the library's stratum and a model joined onto the
// same stratum hold the library's rows in the same places: the seed given
// with the stratum's model pairs those rows with themselves, and is the
// seed that pairs every row one by one. A model the two are not joined
// onto, or a text of another digest, is read as before; whether a seed is
// given is answered alike without making it.
TEST(MemberLayerRelease, TheGivenResolutionTakesTheLibrarysRowsAsTheyAre) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string text = release.joined_folder_text("sysml/src/examples/Vehicle Example");
  if (text.empty()) GTEST_SKIP() << "the Vehicle Example is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///member-layer/leading.sysml";
  std::vector<SourceDocument> sources = sources_with(release, uri, text);
  const SemanticPublication built = build_all(builder, sources);
  const pipeline::SharedStratum stratum = builder->current_stratum();
  ASSERT_TRUE(stratum && stratum->seed.library);
  const lower::FrozenLoweredModel& model = built.model();
  library::SourceDigests digests;
  for (std::size_t d = 0; d < model.positions.size(); ++d) {
    ASSERT_LT(d, built.parsed_documents.size());
    digests.emplace(model.positions[d].identity, built.parsed_documents[d]->digest());
  }
  const auto one_by_one = library::given_resolution_of(built, model, digests);
  ASSERT_NE(one_by_one, nullptr);
  ASSERT_EQ(one_by_one->outcomes.size(), model.tables.references.size());
  library::SourceDigests edited = digests;
  edited[uri] = syntax::Digest{};
  struct Case {
    const char* what;
    const lower::FrozenLoweredModel* library;
    const library::SourceDigests* digests;
    bool given;
  };
  const Case cases[] = {
      {"the stratum's model", &stratum->seed.library->model, &digests, true},
      {"a model the two are not joined onto", &model, &digests, true},
      {"the stratum's model, another text", &stratum->seed.library->model, &edited, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto seed = library::given_resolution_of(built, model, *c.digests, c.library);
    ASSERT_EQ(seed != nullptr, c.given);
    EXPECT_EQ(library::given_resolution_holds(built, model, *c.digests, c.library), c.given);
    if (!seed) continue;
    EXPECT_TRUE(resolve::reference_outcomes_equal(seed->outcomes, one_by_one->outcomes));
    EXPECT_EQ(seed->candidates, one_by_one->candidates);
    EXPECT_EQ(seed->implied_relationships, one_by_one->implied_relationships);
    ASSERT_TRUE(seed->given_segments && one_by_one->given_segments);
    EXPECT_EQ(*seed->given_segments, *one_by_one->given_segments);
    EXPECT_EQ(seed->given_renamed, one_by_one->given_renamed);
    EXPECT_EQ(seed->element_count, one_by_one->element_count);
  }

  // The rows past the library's alone, as a layer made on the stratum
  // takes them: the tail of the seed paired row by row, the candidates of
  // its ambiguous outcomes read after the stratum's own; none for another
  // text.
  const lower::FrozenLoweredModel& library_model = stratum->seed.library->model;
  const auto first_element = static_cast<std::uint32_t>(library_model.tables.elements.size());
  const auto first_reference = static_cast<std::uint32_t>(library_model.tables.references.size());
  const auto first_candidate = static_cast<std::uint32_t>(stratum->seed.candidates.size());
  ASSERT_LT(first_reference, model.tables.references.size());
  const struct {
    const char* what;
    const library::SourceDigests* digests;
    bool given;
  } later_cases[] = {{"the rows past the library's", &digests, true},
                     {"the rows past the library's, another text", &edited, false}};
  for (const auto& c : later_cases) {
    SCOPED_TRACE(c.what);
    const auto later = library::given_later_rows_of(built, model, *c.digests, library_model, first_candidate);
    ASSERT_EQ(later != nullptr, c.given);
    if (!later) continue;
    EXPECT_EQ(later->first_element, first_element);
    EXPECT_EQ(later->first_reference, first_reference);
    EXPECT_EQ(later->first_candidate, first_candidate);
    ASSERT_EQ(later->outcomes.size(), model.tables.references.size() - first_reference);
    for (std::size_t r = 0; r < later->outcomes.size(); ++r) {
      const resolve::ReferenceOutcome& mine = later->outcomes[r];
      const resolve::ReferenceOutcome& whole = one_by_one->outcomes[first_reference + r];
      ASSERT_EQ(mine.tag, whole.tag) << "reference " << first_reference + r;
      if (mine.tag == resolve::ReferenceOutcomeTag::Resolved) {
        EXPECT_EQ(mine.target, whole.target);
      }
      if (mine.tag != resolve::ReferenceOutcomeTag::Ambiguous) continue;
      ASSERT_EQ(mine.candidate_count, whole.candidate_count);
      ASSERT_GE(mine.first_candidate, first_candidate);
      ASSERT_LE(mine.first_candidate - first_candidate + mine.candidate_count, later->candidates.size());
      EXPECT_TRUE(std::equal(later->candidates.begin() + (mine.first_candidate - first_candidate),
                             later->candidates.begin() + (mine.first_candidate - first_candidate) + mine.candidate_count,
                             one_by_one->candidates.begin() + whole.first_candidate));
    }
    std::vector<resolve::ImpliedRelationship> tail;
    for (const resolve::ImpliedRelationship& relation : one_by_one->implied_relationships) {
      if (relation.source >= first_element) tail.push_back(relation);
    }
    EXPECT_FALSE(tail.empty());
    EXPECT_EQ(later->implied_relationships, tail);
    std::size_t segments = 0;
    for (const auto& [reference, outcomes] : *one_by_one->given_segments) {
      if (reference < first_reference) continue;
      ++segments;
      const auto found = later->segments.find(reference);
      ASSERT_NE(found, later->segments.end()) << "reference " << reference;
      ASSERT_EQ(found->second.size(), outcomes.size());
      for (std::size_t k = 0; k < outcomes.size(); ++k) EXPECT_EQ(found->second[k].tag, outcomes[k].tag);
    }
    EXPECT_EQ(later->segments.size(), segments);
    EXPECT_GT(segments, 0U);
  }
}

// Builds the texts in turn, each the one workspace document of `uri` beside
// the library, on one builder (whose store lowers a change inside a package
// member from the rows of the text before), and expects every publication
// to be the one a build from nothing gives. Answers the builder, and the
// distinct lists of finding messages the texts gave (the edits are to
// change what members resolve to, so their findings differ).
struct TypedTexts {
  pipeline::SharedPublicationBuilder builder;
  std::set<std::vector<std::string>> finding_lists;
};

TypedTexts expect_each_build_as_from_nothing(const testing::ReleaseSources& release, const std::string& uri,
                                             const std::vector<std::string>& texts) {
  TypedTexts typed{pipeline::new_publication_builder(syntax::new_shared_syntax_authority()), {}};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("text " + std::to_string(i) + ":\n" + texts[i]);
    std::vector<SourceDocument> sources = sources_with(release, uri, texts[i]);
    const SemanticPublication built = build_all(typed.builder, sources);
    SemanticPublication fresh =
        build_all(pipeline::new_publication_builder(syntax::new_shared_syntax_authority()), sources);
    fresh.identity = built.identity;
    const auto apart = pipeline::derived_publication_difference(built, fresh);
    EXPECT_FALSE(apart.has_value()) << *apart;
    typed.finding_lists.insert(sorted_finding_messages(built));
  }
  return typed;
}

// Renames inside the one package of a file change what other members
// resolve to (a reference found, lost, then two candidates): each build,
// whose lowering took the rows of the text before and lowered the renamed
// member alone, gives the publication a build from nothing gives, so no
// resolution of the text before is kept.
TEST(MemberLayer, ARenameInsideAPackageResolvesItsReadersAsABuildFromNothing) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto text = [](std::string_view name) {
    return "package P {\n  part def " + std::string(name) +
           " {\n    attribute mass;\n  }\n  part def Wheels {\n    attribute count;\n  }\n"
           "  part w : Wheel;\n  part ws : Wheels;\n}\n";
  };
  std::vector<std::string> texts;
  for (const std::string_view name : {"Wheel", "Wheelx", "Wheels", "Wheel", "Whee", "Wheel"}) texts.push_back(text(name));
  const TypedTexts typed = expect_each_build_as_from_nothing(release, "file:///member-layer/renamed.sysml", texts);
  // The renames were lowered from the rows before, and changed the findings.
  EXPECT_GE(typed.builder->lowering_store()->relowered_count(), 4u);
  EXPECT_GE(typed.finding_lists.size(), 2u);
}

// A specialisation typed into a definition of the package changes what a
// member elsewhere in it inherits, and so what its redefinition names: the
// redefined feature found through the new supertype, lost when it goes,
// met twice through two supertypes that both own it.
TEST(MemberLayer, ASpecialisationTypedInsideAPackageResolvesItsReadersAsABuildFromNothing) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto text = [](std::string_view specialisation) {
    return "package P {\n  part def Base {\n    attribute mass;\n  }\n  part def Light {\n    attribute mass;\n  }\n"
           "  part def Car" + std::string(specialisation) + " {\n    attribute wheels;\n  }\n"
           "  part c : Car {\n    attribute :>> mass = 5;\n  }\n}\n";
  };
  std::vector<std::string> texts;
  for (const std::string_view specialisation : {"", " :> Base", "", " :> Bas", " :> Base", " :> Base, Light", " :> Base"}) {
    texts.push_back(text(specialisation));
  }
  const TypedTexts typed = expect_each_build_as_from_nothing(release, "file:///member-layer/specialised.sysml", texts);
  EXPECT_GE(typed.builder->lowering_store()->relowered_count(), 4u);
  EXPECT_GE(typed.finding_lists.size(), 2u);
}

// Renames inside a nested package and beside it change what members of the
// outer package find through an import of the nested one and through a
// qualified name: a name the import brings, then one the outer package
// declares itself (which hides the imported one), then neither.
TEST(MemberLayer, ARenameInsideANestedPackageResolvesItsImportersAsABuildFromNothing) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto text = [](std::string_view inner, std::string_view outer) {
    return "package P {\n  package Inner {\n    part def " + std::string(inner) +
           " {\n      attribute mass;\n    }\n  }\n  private import Inner::*;\n  part def " + std::string(outer) +
           " {\n    attribute count;\n  }\n  part a : Wheel;\n  part b : Inner::Wheel;\n}\n";
  };
  std::vector<std::string> texts;
  const std::pair<std::string_view, std::string_view> names[] = {
      {"Wheel", "Rim"}, {"Wheel", "Wheel"}, {"Wheelx", "Wheel"}, {"Wheelx", "Rim"}, {"Wheel", "Rim"}, {"Wheel", "Wheel"}};
  for (const auto& [inner, outer] : names) texts.push_back(text(inner, outer));
  const TypedTexts typed = expect_each_build_as_from_nothing(release, "file:///member-layer/nested.sysml", texts);
  EXPECT_GE(typed.builder->lowering_store()->relowered_count(), 4u);
  EXPECT_GE(typed.finding_lists.size(), 3u);
}

// An import typed into a nested package, and a visibility typed before a
// member another package imports, change what members elsewhere in the
// file resolve to: a name brought by a wildcard import, then by a named
// one, lost when the import names nothing or the member turns private, and
// met twice when two imports bring two definitions of one name.
TEST(MemberLayer, AnImportOrAVisibilityTypedInsideAPackageResolvesItsReadersAsABuildFromNothing) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const auto text = [](std::string_view visibility, std::string_view imports) {
    return "package P {\n  package Inner {\n    " + std::string(visibility) +
           "part def Wheel {\n      attribute mass;\n    }\n  }\n  package Other {\n    part def Wheel;\n  }\n"
           "  package User {\n    " + std::string(imports) + "\n    part a : Wheel;\n  }\n"
           "  part b : User::a;\n}\n";
  };
  const std::pair<std::string_view, std::string_view> steps[] = {
      {"", ""},
      {"", "import Inner::*;"},
      {"private ", "import Inner::*;"},
      {"", "import Inner::*;"},
      {"", "import Inner::Wheel;"},
      {"", "import Inner::Whee;"},
      {"", "import Inner::*; import Other::*;"},
      {"", "import Inner::*;"},
      {"protected ", "import Inner::*;"},
      {"", "private import Inner::*;"},
  };
  std::vector<std::string> texts;
  for (const auto& [visibility, imports] : steps) texts.push_back(text(visibility, imports));
  const TypedTexts typed = expect_each_build_as_from_nothing(release, "file:///member-layer/imported.sysml", texts);
  EXPECT_GE(typed.builder->lowering_store()->relowered_count(), 4u);
  // Found, lost, found twice: at least three lists of findings.
  EXPECT_GE(typed.finding_lists.size(), 3u);
}

// What a reference or an implied relationship of a build settled, keyed so
// that the same one of a build of the text after an insertion of `length`
// bytes at `inserted` has the same key: per document URI, kind and byte
// span, those of the edited document moved past the insertion.
struct SettledKeys {
  std::string uri;
  std::uint32_t inserted = 0;
  const lower::FrozenLoweredModel* model = nullptr;
  bool after = false;
  std::uint32_t length = 1;

  [[nodiscard]] std::uint32_t moved(std::uint32_t offset) const {
    return !after && offset >= inserted ? offset + length : offset;
  }
  [[nodiscard]] std::string element(lower::ElementIdx e) const {
    const lower::ElementRow& row = model->tables.elements[e];
    const std::string& document = model->positions[row.document].identity;
    sysml_parser::Span span = row.span;
    if (document == uri) {
      const std::uint32_t end = span.offset + span.len;
      span.offset = moved(span.offset);
      span.len = moved(end) - span.offset;
    }
    return document + "#" + std::to_string(span.offset) + "+" + std::to_string(span.len) + "/" +
           std::to_string(static_cast<int>(row.kind));
  }
};

// Per reference of the edited document (by its element's key, its kind and
// its rank among that element's references of that kind) what it settled
// (its targets' keys); per element of it, the implied relationships it is
// the source of. Each with the byte offset of its element (in the text it
// was built from).
std::map<std::string, std::pair<std::uint32_t, std::string>> settled_of(const SemanticPublication& built,
                                                                        const SettledKeys& keys) {
  const auto& model = built.index().model;
  const auto& resolution = *built.index().resolution;
  std::map<std::string, std::pair<std::uint32_t, std::string>> out;
  std::map<std::string, int> ranks;
  const auto in_document = [&](lower::ElementIdx e) {
    return model.positions[model.tables.elements[e].document].identity == keys.uri;
  };
  for (std::size_t r = 0; r < model.tables.references.size() && r < resolution.outcomes.size(); ++r) {
    const lower::ReferenceRow& row = model.tables.references[r];
    if (!in_document(row.element)) continue;
    const std::string element = keys.element(row.element);
    const std::string key = element + "/ref" + std::to_string(static_cast<int>(row.kind));
    const resolve::ReferenceOutcome& outcome = resolution.outcomes[r];
    std::string what = std::to_string(static_cast<int>(outcome.tag));
    if (outcome.tag == resolve::ReferenceOutcomeTag::Resolved) what += " " + keys.element(outcome.target);
    if (outcome.tag == resolve::ReferenceOutcomeTag::Ambiguous) {
      std::vector<std::string> candidates;
      for (std::uint32_t c = 0; c < outcome.candidate_count; ++c) {
        candidates.push_back(keys.element(resolution.candidates[outcome.first_candidate + c]));
      }
      std::sort(candidates.begin(), candidates.end());
      for (const std::string& candidate : candidates) what += " " + candidate;
    }
    out[key + "#" + std::to_string(ranks[key]++)] = {model.tables.elements[row.element].span.offset, what};
  }
  for (const resolve::ImpliedRelationship& implied : resolution.implied_relationships) {
    if (!in_document(implied.source)) continue;
    auto& [offset, what] = out[keys.element(implied.source) + "/implied"];
    offset = model.tables.elements[implied.source].span.offset;
    what += " " + std::to_string(static_cast<int>(implied.kind)) + ">" + keys.element(implied.target);
  }
  return out;
}

// What a member of a package reads is enough to know what a change inside
// it can change: letters typed into declared names, and visibilities typed
// before members, across the Vehicle Example's one-package file, each built
// whole, change the outcome of no reference and no implied relationship
// outside the members `package_members_reading` gives for the change (with
// the names declared inside the changed member after it).
// Types `letters` letters and `visibilities` visibilities spread over
// `text` (the one workspace document beside the library), each built
// whole, and expects every settled reference and relationship each changes
// outside the changed member to lie inside the live members.
void expect_changes_inside_the_members_reading(const testing::ReleaseSources& release, const std::string& text,
                                               std::size_t letters_wanted, std::size_t visibilities_wanted) {
  const std::string uri = "file:///member-readers/vehicle.sysml";
  const auto sources_of = [&](const std::string& body) {
    std::vector<SourceDocument> sources = sources_with(release, uri, body);
    return sources;
  };
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const SemanticPublication before = build_all(builder, sources_of(text));
  ASSERT_FALSE(before.incomplete());
  struct Edit {
    std::size_t place = 0;
    std::string typed;
  };
  std::vector<Edit> edits;
  // Letters in declared names, spread over the file.
  std::size_t letters = 0;
  for (std::size_t at = 0; at < text.size() && letters < letters_wanted; at += text.size() / letters_wanted) {
    if (auto place = name_place(text, sysml_parser::Span(at, 1, 1, 4000))) {
      // Into the name of a definition, not its `def`.
      if (text.compare(*place - 1, 4, "def ") == 0) *place += 4;
      if (std::isalpha(static_cast<unsigned char>(text[*place])) == 0) continue;
      if (letters != 0 && edits.back().place == *place) continue;
      edits.push_back({*place, "x"});
      ++letters;
    }
  }
  ASSERT_GE(letters, letters_wanted / 2);
  // `private ` before a definition or a usage that opens a line, spread
  // over the file: what the package lets others import or reach changes.
  std::size_t visibilities = 0;
  for (std::size_t at = 0; at < text.size() && visibilities < visibilities_wanted;
       at += text.size() / visibilities_wanted) {
    for (std::size_t line = text.find('\n', at); line != std::string::npos; line = text.find('\n', line + 1)) {
      const std::size_t first = text.find_first_not_of(' ', line + 1);
      if (first == std::string::npos || first == line + 1) continue;
      const std::string_view rest = std::string_view(text).substr(first, 16);
      const bool member = rest.starts_with("part ") || rest.starts_with("attribute ") || rest.starts_with("port ") ||
                          rest.starts_with("item ") || rest.starts_with("action ") || rest.starts_with("requirement ");
      if (!member) continue;
      edits.push_back({first, "private "});
      ++visibilities;
      break;
    }
  }
  ASSERT_GE(visibilities, visibilities_wanted / 2);
  // Per text typed, how many settled references and relationships outside
  // the changed member it changed.
  std::map<std::string, std::size_t> changes_seen;
  std::size_t narrower = 0;
  for (const Edit& edit : edits) {
    const std::size_t place = edit.place;
    const auto length = static_cast<std::uint32_t>(edit.typed.size());
    std::string edited = text;
    edited.insert(place, edit.typed);
    SCOPED_TRACE("'" + edit.typed + "' typed at " + std::to_string(place) + ": ..." + edited.substr(place - 12, 40) +
                 "...");
    const SemanticPublication after = build_all(builder, sources_of(edited));
    // The names declared inside the changed member after the change.
    const auto& model = after.index().model;
    std::vector<std::string> names;
    const auto spans_after = publication::package_members_reading(after, uri, static_cast<std::uint32_t>(place));
    ASSERT_TRUE(spans_after.has_value());
    std::optional<sysml_parser::Span> innermost;
    for (const sysml_parser::Span span : *spans_after) {
      if (span.offset <= place && place <= span.offset + span.len && (!innermost || span.len < innermost->len)) {
        innermost = span;
      }
    }
    ASSERT_TRUE(innermost.has_value());
    const sysml_parser::Span around = *innermost;
    for (const lower::ElementRow& row : model.tables.elements) {
      if (model.positions[row.document].identity != uri || row.name_state != lower::NameState::Interned) continue;
      if (row.span.offset < around.offset || row.span.offset >= around.offset + around.len) continue;
      if (const auto name = model.texts.text(row.name)) names.emplace_back(*name);
    }
    const auto live = publication::package_members_reading(before, uri, static_cast<std::uint32_t>(place), names);
    ASSERT_TRUE(live.has_value());
    ASSERT_FALSE(live->empty());
    const auto is_live = [&](std::uint32_t offset) {
      return std::any_of(live->begin(), live->end(), [&](const sysml_parser::Span& span) {
        return offset >= span.offset && offset < span.offset + span.len;
      });
    };
    // The bytes the live members cover (a nested package's span holds its
    // members' spans).
    std::uint64_t live_bytes = 0;
    std::uint64_t covered_to = 0;
    for (const sysml_parser::Span& span : *live) {
      const std::uint64_t from = std::max<std::uint64_t>(span.offset, covered_to);
      if (span.end() > from) live_bytes += span.end() - from;
      covered_to = std::max(covered_to, span.end());
    }
    if (live_bytes < text.size() / 2) ++narrower;
    const auto was = settled_of(
        before, SettledKeys{uri, static_cast<std::uint32_t>(place), &before.index().model, false, length});
    const auto now =
        settled_of(after, SettledKeys{uri, static_cast<std::uint32_t>(place), &after.index().model, true, length});
    for (const auto& [key, settled] : now) {
      const auto found = was.find(key);
      if (found != was.end() && found->second.second == settled.second) continue;
      // Inside the changed member itself the keys moved with the edit.
      if (settled.first >= around.offset && settled.first < around.offset + around.len) continue;
      ++changes_seen[edit.typed];
      const std::uint32_t offset =
          found != was.end() ? found->second.first : settled.first - (settled.first > place ? length : 0);
      EXPECT_TRUE(is_live(offset)) << key << " settled " << settled.second << " for "
                                   << (found != was.end() ? found->second.second : std::string("nothing"));
    }
  }
  // Both kinds of edit changed what members elsewhere read, and most keep
  // most of the file out of the live members.
  EXPECT_GT(changes_seen["x"], 0u);
  EXPECT_GT(changes_seen["private "], 0u);
  EXPECT_GT(narrower, edits.size() / 2);
}

// The Vehicle Example's one-package file; empty without the release.
std::string vehicle_model_text() {
  const fs::path file = velmar::testing::release_vehicle_model_file(VELMAR_SYSML_RELEASE_DIR);
  if (file.empty()) return {};
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two copies of the Vehicle file inside one package, each copy's package
// renamed.
std::string two_copies_in_one_package(const std::string& vehicle) {
  const std::string name = "package SimpleVehicleModel";
  std::string text = "package VehicleModels {\n";
  for (int k = 0; k < 2; ++k) {
    std::string copy = vehicle;
    if (const std::size_t at = copy.find(name); at != std::string::npos) copy.insert(at + name.size(), "_" + std::to_string(k));
    text += copy;
    if (!text.ends_with('\n')) text += '\n';
  }
  text += "}\n";
  return text;
}

TEST(MemberLayerRelease, WhatAChangeInsideAPackageMemberChangesLiesInsideTheMembersReadingIt) {
  const auto release = testing::ReleaseSources::load();
  const std::string text = vehicle_model_text();
  if (release.library.empty() || text.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  expect_changes_inside_the_members_reading(release, text, 24, 12);
}

// The same over two copies of that file inside one package, each copy's
// package renamed: the copies declare the same names, and a change in one
// reaches the other only where a look-up can cross (qualified names and
// imports from the common package).
TEST(MemberLayerRelease, WhatAChangeInOneOfTwoCopiesChangesLiesInsideTheMembersReadingIt) {
  const auto release = testing::ReleaseSources::load();
  const std::string vehicle = vehicle_model_text();
  if (release.library.empty() || vehicle.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string text = two_copies_in_one_package(vehicle);
  expect_changes_inside_the_members_reading(release, text, 12, 6);
}

SemanticPublication build_alone(const testing::ReleaseSources& release, const std::string& uri,
                                const std::string& text);

// The text with the bytes of `spans` blanked, its line ends kept: every
// element outside them keeps its place.
std::string without_spans(std::string text, const std::vector<sysml_parser::Span>& spans) {
  for (const sysml_parser::Span& span : spans) {
    const std::size_t end = std::min<std::size_t>(text.size(), span.end());
    for (std::size_t at = span.offset; at < end; ++at) {
      if (text[at] != '\n' && text[at] != '\r') text[at] = ' ';
    }
  }
  return text;
}

// A layer of a package body's members holds the members outside those a
// change reaches: every one of them must settle as it does beside the live
// ones, with nothing of them there. Across `text` (the one workspace
// document beside the library), for letters typed into declared names:
// the members `package_members_reading` gives for the letter (with the name
// it makes) are taken out of the text, and every reference and implied
// relationship of an element outside them settles as in the whole text.
// Live members that hold a member left frozen (a live package whose members
// are not all live) cannot be taken out as text: such letters are counted,
// not compared. Returns, per letter compared, the share of the text's bytes
// left live (in thousandths).
std::vector<std::uint64_t> expect_frozen_members_read_no_live_one(const testing::ReleaseSources& release,
                                                                  const std::string& text,
                                                                  std::size_t letters_wanted,
                                                                  std::size_t* live_holding_frozen) {
  const std::string uri = "file:///member-readers/frozen.sysml";
  const SemanticPublication whole = build_alone(release, uri, text);
  EXPECT_FALSE(whole.incomplete());
  const auto& model = whole.index().model;
  const SettledKeys keys{uri, 0, &model, true, 0};
  const auto settled = settled_of(whole, keys);
  // The members of package bodies (and root elements) of the document.
  std::vector<sysml_parser::Span> units;
  for (const lower::ElementRow& row : model.tables.elements) {
    if (model.positions[row.document].identity != uri) continue;
    const bool unit = !row.owner || model.tables.elements[*row.owner].kind == lower::ElementKind::Package ||
                      model.tables.elements[*row.owner].kind == lower::ElementKind::LibraryPackage;
    if (unit) units.push_back(sysml_parser::Span(row.span.offset, 1, 1, row.span.len));
  }
  std::vector<std::uint64_t> shares;
  std::size_t letters = 0;
  for (std::size_t at = text.size() / (2 * letters_wanted); at < text.size() && letters < letters_wanted;
       at += text.size() / letters_wanted) {
    const auto place = name_place(text, sysml_parser::Span(static_cast<std::uint32_t>(at), 1, 1, 4000));
    if (!place) continue;
    ++letters;
    std::size_t word_start = *place;
    while (word_start > 0 && (std::isalnum(static_cast<unsigned char>(text[word_start - 1])) != 0 ||
                              text[word_start - 1] == '_')) {
      --word_start;
    }
    std::size_t word_end = *place;
    while (word_end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[word_end])) != 0 || text[word_end] == '_')) {
      ++word_end;
    }
    std::string typed = text.substr(word_start, word_end - word_start);
    typed.insert(*place - word_start, 1, 'x');
    SCOPED_TRACE(typed);
    const auto live = publication::package_members_reading(whole, uri, static_cast<std::uint32_t>(*place),
                                                           std::vector<std::string>{typed});
    if (!live.has_value() || live->empty()) {
      ADD_FAILURE() << "no members around " << *place;
      continue;
    }
    const auto inside = [](const sysml_parser::Span& inner, const sysml_parser::Span& outer) {
      return inner.offset >= outer.offset && inner.end() <= outer.end();
    };
    const auto is_live_unit = [&](const sysml_parser::Span& unit) {
      return std::any_of(live->begin(), live->end(), [&](const sysml_parser::Span& span) {
        return span.offset == unit.offset && span.len == unit.len;
      });
    };
    const bool holds_frozen = std::any_of(units.begin(), units.end(), [&](const sysml_parser::Span& unit) {
      return !is_live_unit(unit) && std::any_of(live->begin(), live->end(), [&](const sysml_parser::Span& span) {
               return inside(unit, span) && !(unit.offset == span.offset && unit.len == span.len);
             });
    });
    if (holds_frozen) {
      ++*live_holding_frozen;
      continue;
    }
    std::uint64_t live_bytes = 0;
    std::uint64_t covered_to = 0;
    for (const sysml_parser::Span& span : *live) {
      const std::uint64_t from = std::max<std::uint64_t>(span.offset, covered_to);
      if (span.end() > from) live_bytes += span.end() - from;
      covered_to = std::max<std::uint64_t>(covered_to, span.end());
    }
    shares.push_back(live_bytes * 1000 / text.size());
    const auto is_live = [&](std::uint32_t offset) {
      return std::any_of(live->begin(), live->end(), [&](const sysml_parser::Span& span) {
        return offset >= span.offset && offset < span.end();
      });
    };
    const SemanticPublication frozen = build_alone(release, uri, without_spans(text, *live));
    const SettledKeys frozen_keys{uri, 0, &frozen.index().model, true, 0};
    const auto frozen_settled = settled_of(frozen, frozen_keys);
    std::size_t compared = 0;
    for (const auto& [key, what] : settled) {
      if (is_live(what.first)) continue;
      ++compared;
      const auto found = frozen_settled.find(key);
      if (found == frozen_settled.end()) {
        ADD_FAILURE() << key << " settled " << what.second << " beside the live members, and is gone without them";
        continue;
      }
      EXPECT_EQ(found->second.second, what.second) << key;
    }
    for (const auto& [key, what] : frozen_settled) {
      if (!is_live(what.first) && settled.find(key) == settled.end()) {
        ADD_FAILURE() << key << " settles " << what.second << " only without the live members";
      }
    }
    EXPECT_GT(compared, 0u);
  }
  EXPECT_GE(letters, letters_wanted / 2);
  return shares;
}

// `text` built as the one workspace document `uri` beside the library.
SemanticPublication build_alone(const testing::ReleaseSources& release, const std::string& uri,
                                const std::string& text) {
  return build_all(pipeline::new_publication_builder(syntax::new_shared_syntax_authority()),
                   sources_with(release, uri, text));
}

// Whether the spans `live` hold the member whose text is `member` (its
// first place in `text`).
bool holds_member(const std::vector<sysml_parser::Span>& live, const std::string& text, std::string_view member) {
  const std::size_t at = text.find(member);
  return std::any_of(live.begin(), live.end(), [&](const sysml_parser::Span& span) {
    return span.offset == at && span.len == member.size();
  });
}

// Which members of a package a change inside one of them reaches, on a
// small text: a rename reaches the members that name it (by the name before
// and the name after) and not those that name something else; a change of
// an alias reaches what finds it through an import of its package.
TEST(MemberLayer, AChangeInsideAPackageMemberReachesTheMembersThatReadIt) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///member-readers/small.sysml";
  const std::string text =
      "package P {\n  package Inner {\n    part def Wheel;\n    alias W for Wheel;\n  }\n"
      "  private import Inner::*;\n  part def Rim;\n  part def Hub;\n  part a : Wheel;\n  part b : W;\n"
      "  part c : Rim;\n  part d : Hubx;\n  part e : Hub;\n}\n";
  const SemanticPublication built = build_alone(release, uri, text);
  const auto member_at = [&](std::string_view member) {
    return static_cast<std::uint32_t>(text.find(member) + member.size() / 2);
  };
  const auto reaches = [&](const std::vector<sysml_parser::Span>& live, std::string_view member) {
    return holds_member(live, text, member);
  };
  struct Case {
    std::string_view changed;
    std::vector<std::string> names_after;
    std::vector<std::string_view> reached;
    std::vector<std::string_view> not_reached;
  };
  const Case cases[] = {
      {"part def Rim;", {"Rimx"}, {"part def Rim;", "part c : Rim;"}, {"part a : Wheel;", "part e : Hub;"}},
      {"part def Hub;", {"Hubx"}, {"part d : Hubx;", "part e : Hub;"}, {"part c : Rim;"}},
      {"alias W for Wheel;", {"W"}, {"part b : W;"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.changed));
    const auto live = publication::package_members_reading(built, uri, member_at(c.changed), c.names_after);
    ASSERT_TRUE(live.has_value());
    for (const std::string_view member : c.reached) EXPECT_TRUE(reaches(*live, member)) << member;
    for (const std::string_view member : c.not_reached) EXPECT_FALSE(reaches(*live, member)) << member;
  }
  EXPECT_FALSE(publication::package_members_reading(built, "file:///member-readers/none.sysml", 10).has_value());
}

// Which first-level members of a file's one root package a change inside
// one of them reaches: the members that name something under it (through
// its name, a qualified name or an import of it), transitively, and not
// those that name something else; none for a package that imports, or a
// file of two root elements. The spans are the members'.
TEST(MemberLayer, TheFirstLevelMembersOfAPackageReadThoseTheyNameSomethingOf) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///member-readers/first-level.sysml";
  const std::vector<std::string> members = {
      "package A { part def Wheel { part hub; } }",
      "part def B { part w : A::Wheel; }",
      "package C { private import A::*; part c : Wheel; }",
      "part d : B;",
      "part def E { part e; }",
      "part f : E { part :>> e; }",
  };
  std::string text = "package P {\n";
  for (const std::string& member : members) text += "  " + member + "\n";
  text += "}\n";
  const SemanticPublication built = build_alone(release, uri, text);
  const auto spans = publication::root_package_member_spans(built, uri);
  ASSERT_TRUE(spans.has_value());
  ASSERT_EQ(spans->size(), members.size());
  for (std::size_t m = 0; m < members.size(); ++m) {
    EXPECT_EQ(spans->at(m).offset, text.find(members[m])) << members[m];
    EXPECT_EQ(spans->at(m).len, members[m].size()) << members[m];
  }
  struct Case {
    std::uint32_t changed;
    std::vector<std::uint32_t> reached;
  };
  const Case cases[] = {{0, {0, 1, 2, 3}}, {1, {1, 3}}, {2, {2}}, {4, {4, 5}}, {5, {5}}};
  // The same read once of the publication, for every member asked.
  const auto readers = publication::root_package_member_readers(built, uri);
  ASSERT_TRUE(readers.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(members[c.changed]);
    const std::uint32_t changed[] = {c.changed};
    EXPECT_EQ(publication::root_package_members_reading(built, uri, changed), c.reached);
    EXPECT_EQ(publication::root_package_members_reading(*readers, changed), c.reached);
    // With no room for neighbours, the window is the readers alone.
    EXPECT_EQ(publication::root_package_members_around(built, uri, c.changed, publication::RootWindow{0, 1}),
              c.reached);
    EXPECT_EQ(publication::root_package_members_around(*readers, c.changed, publication::RootWindow{0, 1}), c.reached);
  }
  // A window of the whole text takes the neighbours in too.
  const auto all = publication::root_package_members_around(built, uri, 2, publication::RootWindow{text.size(), 1});
  EXPECT_EQ(all, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(publication::root_package_members_around(*readers, 2, publication::RootWindow{text.size(), 1}), all);

  // The package's own imports are not members of it.
  {
    const std::string importing = "package P {\n  private import ScalarValues::*;\n  part def Q;\n  part def S;\n}\n";
    const std::string importing_uri = "file:///member-readers/importing.sysml";
    const SemanticPublication importing_built = build_alone(release, importing_uri, importing);
    const auto spans = publication::root_package_member_spans(importing_built, importing_uri);
    ASSERT_TRUE(spans.has_value());
    ASSERT_EQ(spans->size(), 2U);
    EXPECT_EQ(spans->front().offset, importing.find("part def Q"));
  }
  for (const std::string other : {"package P {\n  alias R for Q;\n  part def Q;\n}\n",
                                   "package P { part def Q; }\npackage R { part def S; }\n"}) {
    SCOPED_TRACE(other);
    const std::string other_uri = "file:///member-readers/other.sysml";
    const SemanticPublication other_built = build_alone(release, other_uri, other);
    EXPECT_FALSE(publication::root_package_member_spans(other_built, other_uri).has_value());
    const std::uint32_t first[] = {0};
    EXPECT_FALSE(publication::root_package_members_reading(other_built, other_uri, first).has_value());
  }
}

// Two copies of the Vehicle file inside one package read nothing of each
// other at the package's first level, whatever a letter in one renames.
TEST(MemberLayerRelease, TheCopiesOfTheVehicleFileInOnePackageReadNothingOfEachOther) {
  const auto release = testing::ReleaseSources::load();
  const std::string vehicle = vehicle_model_text();
  if (release.library.empty() || vehicle.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string uri = "file:///member-readers/copies.sysml";
  const SemanticPublication built = build_alone(release, uri, two_copies_in_one_package(vehicle));
  const auto spans = publication::root_package_member_spans(built, uri);
  ASSERT_TRUE(spans.has_value());
  ASSERT_EQ(spans->size(), 2u);
  for (std::uint32_t copy = 0; copy < 2; ++copy) {
    const std::uint32_t changed[] = {copy};
    EXPECT_EQ(publication::root_package_members_reading(built, uri, changed), std::vector<std::uint32_t>{copy});
  }
}

// A name is read where a look-up can find it: a rename inside one package
// reaches the members that name it from inside that package, from a
// package that imports its package or it, and through a qualified name;
// not a same-named member of a sibling package that sees only its own, nor
// one that imports that member by its qualified name.
TEST(MemberLayer, ARenameReachesOnlyTheMembersWhoseLookUpsCanFindIt) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///member-readers/scopes.sysml";
  const std::string text =
      "package P {\n  package A {\n    part def Wheel;\n    part a1 : Wheel;\n  }\n"
      "  package B {\n    part def Wheel;\n    part b1 : Wheel;\n  }\n"
      "  package C {\n    import A::*;\n    part c1 : Wheel;\n  }\n"
      "  package D {\n    part d1 : A::Wheel;\n  }\n"
      "  package E {\n    import A::Wheel;\n    part e1 : Wheel;\n  }\n"
      "  package F {\n    import B::Wheel;\n    part f1 : Wheel;\n  }\n}\n";
  const SemanticPublication built = build_alone(release, uri, text);
  const auto reaches = [&](const std::vector<sysml_parser::Span>& live, std::string_view member) {
    return holds_member(live, text, member);
  };
  // A's Wheel renamed.
  const auto live = publication::package_members_reading(
      built, uri, static_cast<std::uint32_t>(text.find("part def Wheel;") + 10), std::vector<std::string>{"Wheelx"});
  ASSERT_TRUE(live.has_value());
  for (const std::string_view member :
       {"part a1 : Wheel;", "part c1 : Wheel;", "part d1 : A::Wheel;", "import A::Wheel;", "part e1 : Wheel;"}) {
    EXPECT_TRUE(reaches(*live, member)) << member;
  }
  for (const std::string_view member : {"part b1 : Wheel;", "import B::Wheel;", "part f1 : Wheel;"}) {
    EXPECT_FALSE(reaches(*live, member)) << member;
  }
}

// The Vehicle Example's one-package file: the members a letter typed into a
// declared name leaves frozen read none of the live ones.
TEST(FrozenMembersRelease, TheMembersALetterLeavesFrozenSettleAsTheyDoWithoutTheLiveOnes) {
  const auto release = testing::ReleaseSources::load();
  const std::string text = vehicle_model_text();
  if (release.library.empty() || text.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  std::size_t live_holding_frozen = 0;
  const auto shares = expect_frozen_members_read_no_live_one(release, text, 10, &live_holding_frozen);
  EXPECT_GE(shares.size(), 4u) << live_holding_frozen << " letters left a live package holding frozen members";
  // Most letters leave most of the file frozen.
  EXPECT_GT(std::count_if(shares.begin(), shares.end(), [](std::uint64_t share) { return share < 500; }),
            static_cast<std::ptrdiff_t>(shares.size() / 2));
}

// Two copies of it inside one package: a letter in one copy leaves the
// other frozen (it reads nothing of the copy the letter is in), so the live
// members are less than half of the text.
TEST(FrozenMembersRelease, ALetterInOneOfTwoCopiesLeavesTheOtherFrozen) {
  const auto release = testing::ReleaseSources::load();
  const std::string vehicle = vehicle_model_text();
  if (release.library.empty() || vehicle.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string text = two_copies_in_one_package(vehicle);
  std::size_t live_holding_frozen = 0;
  const auto shares = expect_frozen_members_read_no_live_one(release, text, 4, &live_holding_frozen);
  EXPECT_GE(shares.size(), 2u) << live_holding_frozen << " letters left a live package holding frozen members";
  for (const std::uint64_t share : shares) EXPECT_LT(share, 500u);
}

// A layer whose units are the first-level members of a file's one root
// package: two copies of the Vehicle file inside one package, the second
// copy live. The text on the layer, then letters typed into declared names
// of the live copy one after another and taken away, each on the layer the
// keystroke before moved to its text (the package's row around the change
// grown, the rows after it moved) and its live rows made from the text
// before's, give what the build of the text from the library alone gives:
// findings, identity, symbols and look-ups. Each build is handed the one
// before, as an editor's session hands it: though each letter's layer is
// another copy, moved, the index takes the live rows' member rows from it.
TEST(PackageMemberLayerRelease, BuildsOnTheLayerOfAPackagesFrozenMembersGiveTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  const std::string vehicle = vehicle_model_text();
  if (release.library.empty() || vehicle.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string text = two_copies_in_one_package(vehicle);
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///package-member-layer/copies.sysml";
  std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
  const std::size_t second = text.find("package SimpleVehicleModel_1");
  ASSERT_NE(second, std::string::npos);
  const std::uint32_t live[] = {static_cast<std::uint32_t>(second)};
  auto layer = layer_of(builder, sources, uri, live);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  ASSERT_TRUE(layer.value()->member.has_value());
  EXPECT_EQ(layer.value()->member->live_members.size(), 1u);

  // Letters typed into declared names of the live copy and taken away.
  std::vector<std::string> versions = {text};
  std::size_t from = second;
  for (int k = 0; k < 4; ++k) {
    // After the first letter of a definition's name.
    const std::optional<DefinitionLetter> letter = definition_letter(text, from);
    if (!letter) break;
    std::string typed = text;
    typed.insert(letter->place, 1, 'x');
    versions.push_back(typed);
    versions.push_back(text);
    from = letter->place + 6000;
  }
  ASSERT_GE(versions.size(), 5u);
  {
    // The layer holds its live rows: after other builds, the first letter
    // on it makes them from those, its member alone lowered.
    (void)build_all(builder, sources);
    (void)build_all(builder, sources);
    const std::size_t held_before = builder->lowering_store()->kept_relowered_count();
    std::vector<SourceDocument> typed = sources;
    typed.back() = typed.back().with_text(versions[1]);
    (void)builder->syntax_authority()->parse_source_record(typed.back());
    ASSERT_TRUE(on_layer(builder, typed, layer.value()).has_value());
    EXPECT_EQ(builder->lowering_store()->kept_relowered_count(), held_before + 1);
  }
  pipeline::SharedStratum current = layer.value();
  publication::SharedPublication last_on_layer;
  const std::size_t from_live_rows = builder->lowering_store()->kept_relowered_count();
  std::size_t kept_builds = 0;
  for (std::size_t k = 0; k < versions.size(); ++k) {
    SCOPED_TRACE("version " + std::to_string(k));
    sources.back() = sources.back().with_text(versions[k]);
    (void)builder->syntax_authority()->parse_source_record(sources.back());
    auto request = on_layer(builder, sources, current);
    ASSERT_TRUE(request.has_value()) << "refused";
    ASSERT_TRUE(request->root_elements.has_value() && request->root_elements->members.has_value());
    EXPECT_TRUE(request->root_elements->members->live);
    if (last_on_layer) {
      request->previous_member_findings = last_on_layer->member_findings;
      request->previous_publication = last_on_layer;
    }
    const bool moved = current != request->library_stratum;
    current = request->library_stratum;
    auto built = pipeline::run_publication_build(std::move(*request));
    ASSERT_TRUE(built.ok()) << built.error().debug_string();
    const SemanticPublication expected = build_all(builder, sources);
    expect_full_build(built.value(), expected, uri);
    auto shared = std::make_shared<const SemanticPublication>(std::move(built).value());
    if (last_on_layer && moved && kept_member_rows(*shared, *last_on_layer) > 0) ++kept_builds;
    last_on_layer = std::move(shared);
  }
  // Each letter's live rows were made from the live rows of the text
  // before (checked builds compare them with the whole lowering's cut).
  EXPECT_GE(builder->lowering_store()->kept_relowered_count() - from_live_rows, (versions.size() - 1) / 2);
  // Most letters on a layer moved past them took their member rows from the
  // build before (checked builds gather them again inside the build and
  // compare); the others gather them all, as on one layer: a letter whose
  // readers are more than a quarter of the live rows, or a build whose
  // table kept too many values no row reads any longer.
  EXPECT_GE(kept_builds, versions.size() / 2);
  // The layer's moved copies share its check rows, where the live
  // namespaces' checks keep what the layer's types pass on (checked builds
  // walk each kept type again and compare).
  ASSERT_TRUE(current->seed.check_rows && layer.value()->seed.check_rows);
  EXPECT_EQ(current->seed.check_rows.get(), layer.value()->seed.check_rows.get());
  EXPECT_FALSE(current->seed.check_rows->passed_on->names.empty());

  // The layer of the first copy made from the last build on this one, whose
  // document's rows lie in two runs (the frozen copy's in the layer, the
  // live one's after every document, owned by the layer's package row): it
  // takes that build's resolution, and builds on it give the full build.
  const std::uint32_t other[] = {static_cast<std::uint32_t>(text.find("package SimpleVehicleModel_0"))};
  auto given = sysml_query::build_package_member_layer(builder, sources, {}, uri, other,
                                                       pipeline::LibraryBaseline::Admitted, nullptr, last_on_layer);
  ASSERT_TRUE(given.ok()) << given.error().debug_string();
  EXPECT_TRUE(pipeline::member_layer_made_on_library(*given.value()));
  EXPECT_TRUE(given.value()->member->findings_given);
  expect_given_in_one_run(*given.value());
  auto request = on_layer(builder, sources, given.value());
  ASSERT_TRUE(request.has_value()) << "the layer does not serve its own text";
  auto built = pipeline::run_publication_build(std::move(*request));
  ASSERT_TRUE(built.ok()) << built.error().debug_string();
  expect_full_build(built.value(), build_all(builder, sources), uri);
}

// Letters typed on a package member layer, each build handed the one
// before, whose first run's imports do not settle where the run reads no
// run before it: a member a recursive import brings renamed and named back
// (its readers lose it and find it again), an own member that hides the
// one an import brings renamed (its readers find the imported one), and a
// letter in a feature that the imports do not reach. A letter that implies
// nothing new starts where the build before ended and ends after one run
// where the check's tables leave every later look-up alone; every build is
// the full build (checked builds also run the loop on after every import
// check and compare).
TEST(PackageMemberLayerRelease, LettersWhoseFirstRunsImportsDoNotSettleGiveTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  struct Case {
    const char* name;
    std::string text;
    std::string live;  // the text the live member starts with
    std::vector<std::pair<std::string, std::string>> letters;  // replaced, then put back
  };
  const std::string brought =
      "package P {\n"
      "  private import ScalarValues::*;\n"
      "  package Defs {\n"
      "    part def Motor {\n      attribute torque : Real;\n    }\n"
      "    part def Engine :> Motor {\n      attribute power : Real;\n    }\n"
      "    part def Wheel {\n      attribute size : Real;\n    }\n"
      "    part def Body {\n      attribute mass : Real;\n    }\n"
      "  }\n"
      "  part def Spare {\n    attribute count : Real;\n  }\n"
      "  part spare : Spare;\n"
      "  package Vehicles {\n"
      "    private import Defs::**;\n"
      "    part def Car :> Body {\n      part engine : Engine;\n      part wheels : Wheel[4];\n    }\n"
      "    private import Car::*;\n"
      "    part car : Car {\n      part :>> engine {\n        attribute :>> power = 90.0;\n"
      "        attribute :>> torque = 200.0;\n      }\n      attribute :>> mass = 1500.0;\n    }\n"
      "  }\n"
      "  part def Other {\n    attribute weight : Real;\n  }\n"
      "}\n";
  const std::string hidden =
      "package Q {\n"
      "  private import ScalarValues::*;\n"
      "  package Lib {\n    part def Wheel {\n      attribute size : Real;\n    }\n  }\n"
      "  private import Lib::*;\n"
      "  part def Wheel {\n    attribute rim : Real;\n  }\n"
      "  part def Axle {\n    part w : Wheel;\n    attribute load : Real;\n  }\n"
      "  part axle : Axle {\n    part :>> w {\n      attribute :>> size = 1.0;\n    }\n  }\n"
      "  part def Spare {\n    attribute count : Real;\n  }\n"
      "  part spare : Spare;\n"
      "}\n";
  const Case cases[] = {
      {"a member a recursive import brings", brought, "package Defs",
       {{"part def Engine", "part def Enginex"}, {"part def Engine", "part def Engin"},
        {"attribute torque", "attribute torques"}, {"attribute power", "attribute powerx"},
        {"attribute size", "attribute sizes"}, {"attribute mass", "attribute masses"}}},
      {"an own member hiding an imported one", hidden, "part def Wheel {\n    attribute rim",
       {{"part def Wheel {\n    attribute rim", "part def Wheelx {\n    attribute rim"},
        {"attribute rim", "attribute rims"}, {"attribute rim", "attribute size"}}},
  };
  std::size_t on_checked_tables = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    const std::string uri = "file:///package-member-layer/imports.sysml";
    std::vector<SourceDocument> sources = sources_with(release, uri, c.text, builder);
    const std::size_t live_at = c.text.find(c.live);
    ASSERT_NE(live_at, std::string::npos);
    const std::uint32_t live[] = {static_cast<std::uint32_t>(live_at)};
    auto layer = layer_of(builder, sources, uri, live);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    std::vector<std::string> versions;
    for (int round = 0; round < 2; ++round) {
      for (const auto& [from, to] : c.letters) {
        versions.push_back(replaced_in(c.text, from, to));
        versions.push_back(c.text);
      }
    }
    pipeline::SharedStratum current = layer.value();
    publication::SharedPublication last_on_layer;
    std::size_t one_run = 0;
    std::size_t on_layer_count = 0;
    for (std::size_t k = 0; k < versions.size(); ++k) {
      SCOPED_TRACE("version " + std::to_string(k) + ":\n" + versions[k]);
      sources.back() = sources.back().with_text(versions[k]);
      (void)builder->syntax_authority()->parse_source_record(sources.back());
      auto request = handed_on(on_layer(builder, sources, current), last_on_layer, current);
      if (!request) continue;
      ++on_layer_count;
      auto built = pipeline::run_publication_build(std::move(*request));
      ASSERT_TRUE(built.ok()) << built.error().debug_string();
      expect_full_build(built.value(), build_all(builder, sources), uri);
      const resolve::ResolutionCounts& counts = built.value().index().resolution->counts;
      if (counts.outer_iterations == 1) ++one_run;
      if (counts.outer_iterations == 1 && counts.ended_on_checked_imports == 1) ++on_checked_tables;
      last_on_layer = std::make_shared<const SemanticPublication>(std::move(built).value());
    }
    EXPECT_GE(on_layer_count, versions.size() - 1) << "the letters did not stand on the layer";
    // The text put back after a letter implies what the text before the
    // letter implied: from the second round on, at least those builds.
    EXPECT_GE(one_run, c.letters.size()) << "no letter ended after one run";
  }
  // Some of them on the check's tables: the run's own imports, made over no
  // inherited members (an import of a definition brings what it inherits),
  // did not settle, and the references naming what the check's tables
  // hold otherwise found what they found.
  EXPECT_GE(on_checked_tables, 1u) << "no run ended on the check's tables";
}

// A layer made on the library stratum holds, once made, what the first
// build on it would otherwise make of it before its own rows: the table of
// what the layer's elements inherit along the conjugation closure (its
// record keeps no closures) and its effective names and membership records
// in one list each. The first keystroke on a layer made ahead of it then
// costs what the later ones do. The Vehicle Example's file, its member
// around the middle live.
TEST(PackageMemberLayerRelease, ALayerMadeOnTheLibraryHoldsWhatItsFirstBuildAsksOfIt) {
  const auto release = testing::ReleaseSources::load();
  const std::string vehicle = vehicle_model_text();
  if (release.library.empty() || vehicle.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///package-member-layer/first-build.sysml";
  const std::vector<SourceDocument> sources = sources_with(release, uri, vehicle, builder);
  const auto published = std::make_shared<const SemanticPublication>(build_all(builder, sources));
  // The first-level member of its package around the middle of the text.
  const auto& model = published->index().model;
  std::optional<lower::ElementIdx> root;
  std::optional<std::uint32_t> middle;
  for (lower::ElementIdx e = 0; e < model.tables.elements.size(); ++e) {
    const lower::ElementRow& row = model.tables.elements[e];
    if (model.positions[row.document].identity != uri) continue;
    if (!row.owner) root = e;
    else if (root && *row.owner == *root && row.kind != lower::ElementKind::Import &&
             row.span.offset <= vehicle.size() / 2 && vehicle.size() / 2 < row.span.end()) {
      middle = row.span.offset;
    }
  }
  ASSERT_TRUE(middle.has_value());
  const std::uint32_t live[] = {*middle};
  auto made = sysml_query::build_package_member_layer(builder, sources, {}, uri, live,
                                                      pipeline::LibraryBaseline::Admitted, nullptr, published);
  ASSERT_TRUE(made.ok()) << made.error().debug_string();
  const library::LibraryStratum& layer = *made.value();
  ASSERT_TRUE(pipeline::member_layer_made_on_library(layer));
  ASSERT_TRUE(layer.seed.memo && layer.seed.publication);
  const resolve::ResolutionResults& record = *layer.seed.publication->index().resolution;
  ASSERT_FALSE(record.closures) << "the layer's record keeps its closures: its first build asks none of the memo";
  bool inheritance_made = false;
  (void)layer.seed.memo->frozen_inheritance(
      static_cast<std::uint8_t>(resolve::FrozenClosure::Conjugation),
      [&]() -> index::Indexed<resolve::InheritanceTable> {
        inheritance_made = true;
        return index::StorageError::invalid();
      });
  EXPECT_FALSE(inheritance_made) << "the layer's memo holds no inherited-member table along the conjugation closure";
  // That table, the stratum's extended by the layer's few later elements,
  // and the layer's check rows, the stratum's joined with the later
  // rows', are what a build over every element gives.
  {
    const auto base = resolve::library_base_of(&layer.seed, layer.seed.library->model);
    ASSERT_TRUE(base);
    const auto table = base->inheritance(resolve::FrozenClosure::Conjugation);
    const auto closure = base->closure(resolve::FrozenClosure::Conjugation);
    ASSERT_TRUE(table.ok() && table.value() && closure.ok() && closure.value());
    const lower::FrozenLoweredModel& rows = layer.seed.library->model;
    const auto whole = resolve::build_inherited_member_table(
        lower::LayeredView<lower::ElementRow>(rows.tables.elements).first(base->elements), record.own_members,
        *closure.value(), nullptr);
    ASSERT_TRUE(whole.ok());
    EXPECT_TRUE(*table.value() == whole.value()) << "the conjugation closure's inherited members";
    ASSERT_TRUE(layer.seed.check_rows);
    const auto every = check::make_library_check_rows(layer.seed.publication->index());
    ASSERT_TRUE(every.ok() && every.value());
    const check::ElementRows& a = layer.seed.check_rows->rows;
    const check::ElementRows& b = every.value()->rows;
    EXPECT_EQ(a.owned_references.starts, b.owned_references.starts);
    EXPECT_EQ(a.owned_references.values, b.owned_references.values);
    EXPECT_EQ(a.children.starts, b.children.starts);
    EXPECT_EQ(a.children.values, b.children.values);
    EXPECT_EQ(a.visibility, b.visibility);
    EXPECT_EQ(a.written_visibility, b.written_visibility);
    EXPECT_EQ(a.crossed, b.crossed);
    EXPECT_EQ(a.applied_metadata, b.applied_metadata);
    EXPECT_EQ(a.first_annotated.set, b.first_annotated.set);
    EXPECT_EQ(a.chaining_references, b.chaining_references);
    EXPECT_EQ(a.first_bound_value.set, b.first_bound_value.set);
    EXPECT_EQ(a.has_value, b.has_value);
    EXPECT_EQ(a.conjugated, b.conjugated);
    EXPECT_EQ(layer.seed.check_rows->named_roots, every.value()->named_roots);
    EXPECT_EQ(layer.seed.check_rows->integer_anchor, every.value()->integer_anchor);
    EXPECT_EQ(layer.seed.check_rows->broken_reference, every.value()->broken_reference);
  }
  // The memo holds its effective names in one list (and its membership
  // records, where they lie over others).
  bool names_made = false;
  const auto names = layer.seed.memo->frozen_names([&] {
    names_made = true;
    return std::shared_ptr<const std::vector<resolve::EffectiveName>>();
  });
  EXPECT_FALSE(names_made) << "the layer's memo holds no list of its effective names";
  if (names) {
    EXPECT_EQ(names->size(), record.effective_names.size());
  }
  if (record.membership.base()) {
    bool membership_made = false;
    (void)layer.seed.memo->frozen_membership([&] {
      membership_made = true;
      return std::shared_ptr<const std::vector<resolve::MembershipInfo>>();
    });
    EXPECT_FALSE(membership_made) << "the layer's memo holds no list of its membership records";
  }
  // So does a project layer (the Vehicle file held, another document
  // edited), whose record keeps its closures: its effective names.
  std::vector<SourceDocument> with_edited = sources;
  with_edited.push_back(sysml_source::new_source_document(
      *sysml_source::Url::try_parse("file:///package-member-layer/edited.sysml"),
      "package Edited { part def E; part e : E; }\n", sysml_source::SourceKind::Workspace));
  auto project = sysml_query::build_project_layer(builder, with_edited, std::vector<std::string>{uri},
                                                  pipeline::LibraryBaseline::Admitted, nullptr);
  ASSERT_TRUE(project.ok()) << project.error().debug_string();
  ASSERT_TRUE(project.value()->seed.memo);
  bool project_names_made = false;
  (void)project.value()->seed.memo->frozen_names([&] {
    project_names_made = true;
    return std::shared_ptr<const std::vector<resolve::EffectiveName>>();
  });
  EXPECT_FALSE(project_names_made) << "the project layer's memo holds no list of its effective names";
}

// A member layer made on the library stratum from the publication just
// built takes that publication's type index for its rows past the
// library's: its rows of the frozen copy's elements, renumbered, the live
// copy's subtypes left out, as a build of the index over the library gives
// them. What the layer's resolution settles otherwise than was given, or a
// pairing that reorders rows, is refused, and the index is built.
TEST(PackageMemberLayerRelease, TheLayersTypeIndexIsThePublicationsRowsOfItsElements) {
  const auto release = testing::ReleaseSources::load();
  const std::string vehicle = vehicle_model_text();
  if (release.library.empty() || vehicle.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string text = two_copies_in_one_package(vehicle);
  const std::string uri = "file:///package-member-layer/type-index.sysml";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
  const auto built = std::make_shared<const SemanticPublication>(build_all(builder, sources));
  const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find("package SimpleVehicleModel_1"))};
  auto layer = sysml_query::build_package_member_layer(builder, sources, {}, uri, live,
                                                       pipeline::LibraryBaseline::Admitted, nullptr, built);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  expect_given_in_one_run(*layer.value());
  const pipeline::SharedStratum stratum = builder->current_stratum();
  ASSERT_TRUE(stratum && stratum->seed.library);
  const index::PublicationIndex& made = layer.value()->seed.publication->index();
  const lower::FrozenLoweredModel& model = made.model;
  const resolve::ResolutionResults& resolution = *made.resolution;
  const lower::FrozenLoweredModel& library_model = stratum->seed.library->model;
  library::SourceDigests digests;
  for (std::size_t d = 0; d < built->model().positions.size(); ++d) {
    digests.emplace(built->model().positions[d].identity, built->parsed_documents[d]->digest());
  }
  const auto later = library::given_later_rows_of(*built, model, digests, library_model,
                                                  static_cast<std::uint32_t>(stratum->seed.candidates.size()));
  ASSERT_NE(later, nullptr);
  ASSERT_NE(later->type_index, nullptr);
  const auto first = static_cast<std::uint32_t>(library_model.tables.elements.size());
  // The live copy's rows are left out.
  ASSERT_LT(later->given_elements.size(), built->model().tables.elements.size() - first);
  const index::TypeIndexBase base = index::type_index_base_of(stratum->seed.library, model);
  ASSERT_TRUE(base);
  auto whole = index::build_type_index(model, resolution, base);
  ASSERT_TRUE(whole.ok());
  const auto given = index::given_type_index(model, resolution, base, *later);
  ASSERT_TRUE(given.has_value());
  const auto difference = index::type_index_difference(*given, whole.value());
  EXPECT_FALSE(difference.has_value()) << *difference;
  const auto in_layer = index::type_index_difference(made.type_index.get(), whole.value());
  EXPECT_FALSE(in_layer.has_value()) << *in_layer;
  // Some frozen type had a live subtype there (the copies share no type, so
  // a library type's): the layer's row leaves it out.
  bool dropped = false;
  for (const std::uint32_t r : later->type_index->subtype_edges.gaining_rows()) {
    dropped = dropped || later->type_index->subtype_edges.row(r).size() > whole.value().subtype_edges.row(r).size();
  }
  EXPECT_TRUE(dropped);

  const auto altered = [&](const std::function<void(resolve::GivenLaterRows&)>& change) {
    resolve::GivenLaterRows copy = *later;
    change(copy);
    return index::given_type_index(model, resolution, base, copy).has_value();
  };
  std::size_t resolved = later->outcomes.size();
  for (std::size_t r = 0; r < later->outcomes.size() && resolved == later->outcomes.size(); ++r) {
    if (later->outcomes[r].is_resolved()) resolved = r;
  }
  ASSERT_LT(resolved, later->outcomes.size());
  ASSERT_GE(later->given_elements.size(), 2u);
  ASSERT_FALSE(later->implied_relationships.empty());
  const struct {
    const char* what;
    std::function<void(resolve::GivenLaterRows&)> change;
  } refused[] = {
      {"a later reference resolved to another element",
       [&](resolve::GivenLaterRows& g) { g.outcomes[resolved].target = g.outcomes[resolved].target == 0 ? 1 : 0; }},
      {"a later relationship the build did not settle", [](resolve::GivenLaterRows& g) { g.implied_relationships.pop_back(); }},
      {"a pairing that reorders rows",
       [](resolve::GivenLaterRows& g) { std::swap(g.given_elements[0], g.given_elements[1]); }},
      {"no index kept", [](resolve::GivenLaterRows& g) { g.type_index = nullptr; }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(altered(c.change));
  }
}

// A frozen member holding a chain of definitions, each specializing the one
// before it: the publication's closure rows of the chain share their tails
// (stored once, they read as a square of the chain). The layer's index
// takes them as they are stored, renumbered, not copied out row by row: it
// stores about what that index stores, and reads as the index built.
TEST(PackageMemberLayerRelease, TheLayersTypeIndexOfAChainKeepsItsRowsSharingTheirTails) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  constexpr int kLinks = 600;
  std::string text = "package Chains {\n  package Chain {\n    part def D0;\n";
  for (int k = 1; k < kLinks; ++k) {
    text += "    part def D" + std::to_string(k) + " :> D" + std::to_string(k - 1) + ";\n";
  }
  text += "  }\n  package Other {\n    part def X;\n    part x : X;\n  }\n}\n";
  const std::string uri = "file:///package-member-layer/chain.sysml";
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
  const auto built = std::make_shared<const SemanticPublication>(build_all(builder, sources));
  const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find("package Other"))};
  auto layer = sysml_query::build_package_member_layer(builder, sources, {}, uri, live,
                                                       pipeline::LibraryBaseline::Admitted, nullptr, built);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  ASSERT_TRUE(pipeline::member_layer_resolution_given(*layer.value()));
  const pipeline::SharedStratum stratum = builder->current_stratum();
  ASSERT_TRUE(stratum && stratum->seed.library);
  const index::PublicationIndex& made = layer.value()->seed.publication->index();
  library::SourceDigests digests;
  for (std::size_t d = 0; d < built->model().positions.size(); ++d) {
    digests.emplace(built->model().positions[d].identity, built->parsed_documents[d]->digest());
  }
  const auto later = library::given_later_rows_of(*built, made.model, digests, stratum->seed.library->model,
                                                  static_cast<std::uint32_t>(stratum->seed.candidates.size()));
  ASSERT_NE(later, nullptr);
  ASSERT_NE(later->type_index, nullptr);
  // Stored, the chain's rows are far fewer values than they read.
  const index::ClosureTable& closure = later->type_index->supertype_closure;
  std::size_t read = 0;
  for (const std::uint32_t b : later->given_elements) read += closure.row(b).size();
  EXPECT_GT(read, 4 * closure.own_value_count());
  const index::TypeIndexBase base = index::type_index_base_of(stratum->seed.library, made.model);
  ASSERT_TRUE(base);
  const auto given = index::given_type_index(made.model, *made.resolution, base, *later);
  ASSERT_TRUE(given.has_value());
  EXPECT_LE(given->supertype_closure.own_value_count(), closure.own_value_count());
  auto whole = index::build_type_index(made.model, *made.resolution, base);
  ASSERT_TRUE(whole.ok());
  for (const index::TypeIndex* index : {&*given, &made.type_index.get()}) {
    const auto difference = index::type_index_difference(*index, whole.value());
    EXPECT_FALSE(difference.has_value()) << *difference;
  }
  EXPECT_LT(made.type_index->supertype_closure.own_value_count(), read / 4);
}

// A layer holds the lowerings its finished rows were joined from for as
// long as it lives, not only while it is being made: made on a thread that
// then ends, with a build of other sources on another thread after it (as
// a project layer's, of another library selection) whose pass lets the
// lowering store forget every document it did not use (all of the
// layer's), a letter typed into the live copy later still joins onto the
// layer's finished rows, the store given them back, and gives the full
// build. Before, its build found its library's lowerings gone ("a member
// layer without its finished lowering") and failed.
TEST(PackageMemberLayerRelease, ALayerKeepsItsLoweringsAfterItsThreadEndsAndTheStoreLetsThemGo) {
  const auto release = testing::ReleaseSources::load();
  const std::string vehicle = vehicle_model_text();
  if (release.library.empty() || vehicle.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string text = two_copies_in_one_package(vehicle);
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string uri = "file:///package-member-layer/threads.sysml";
  std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
  const std::size_t second = text.find("package SimpleVehicleModel_1");
  ASSERT_NE(second, std::string::npos);
  const std::uint32_t live[] = {static_cast<std::uint32_t>(second)};
  pipeline::SharedStratum layer;
  std::string refused;
  std::thread making([&] {
    auto made = sysml_query::build_package_member_layer(builder, sources, {}, uri, live,
                                                        pipeline::LibraryBaseline::Admitted, nullptr);
    if (made.ok()) {
      layer = std::move(made).value();
    } else {
      refused = made.error().debug_string();
    }
  });
  making.join();
  ASSERT_TRUE(layer != nullptr) << refused;
  const std::size_t layer_documents = layer->documents.size();

  std::thread other([&] {
    const std::vector<SourceDocument> alone = {sysml_source::new_source_document(
        *sysml_source::Url::try_parse("file:///package-member-layer/other.sysml"), "package Other { part def P; }\n",
        sysml_source::SourceKind::Workspace)};
    (void)sysml_query::build_semantic_publication(builder, alone, pipeline::LibraryBaseline::Admitted);
  });
  other.join();
  ASSERT_LT(builder->lowering_store()->size(), layer_documents) << "the store kept the layer's documents";

  const std::optional<DefinitionLetter> letter = definition_letter(text, second);
  ASSERT_TRUE(letter.has_value());
  std::vector<SourceDocument> typed = sources;
  typed.back() = typed.back().with_text(text.substr(0, letter->place) + "x" + text.substr(letter->place));
  (void)builder->syntax_authority()->parse_source_record(typed.back());
  auto request = on_layer(builder, typed, layer);
  ASSERT_TRUE(request.has_value()) << "the layer does not serve the letter";
  using Built = decltype(pipeline::run_publication_build(std::declval<pipeline::PublicationBuildRequest>()));
  std::optional<Built> built;
  try {
    built.emplace(pipeline::run_publication_build(std::move(*request)));
  } catch (const std::exception& error) {
    FAIL() << error.what();
  }
  ASSERT_TRUE(built->ok()) << built->error().debug_string();
  EXPECT_GE(builder->lowering_store()->size(), layer_documents - 1) << "the store was not given the layer's back";
  expect_full_build(built->value(), build_all(builder, typed), uri);
}

// The stages past lowering over a layer whose units are the first-level
// members of the file's one root package: across letters typed into
// declared names of both copies of the Vehicle file inside one package, the
// layer made of each text with the copy holding the letter live (its rows
// owned by the layer's package row), and the build of the same text on it,
// give what the build of the text from the library alone gives: findings,
// identity, identities, symbols and look-ups. The layer takes its
// resolution and its findings from that full build (checked builds resolve
// and check it whole as well and compare).
TEST(PackageMemberLayerRelease, BuildsOnTheLayerOfTheCopyALetterChangesGiveTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  const std::string vehicle = vehicle_model_text();
  if (release.library.empty() || vehicle.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string text = two_copies_in_one_package(vehicle);
  const std::string uri = "file:///package-member-layer/letters.sysml";
  const std::size_t second = text.find("package SimpleVehicleModel_1");
  const std::size_t first = text.find("package SimpleVehicleModel_0");
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  std::size_t built_count = 0;
  std::vector<std::string> refusals;
  std::set<std::uint32_t> live_copies;
  constexpr std::size_t kLetters = 6;
  for (std::size_t k = 0; k < kLetters + 2; ++k) {
    // The text itself first, each copy live; then the letters.
    const std::size_t from = k < 2 ? (k == 0 ? first : second) : text.size() * (2 * (k - 2) + 1) / (2 * kLetters);
    const auto place = name_place(text, sysml_parser::Span(static_cast<std::uint32_t>(from), 1, 1, 3000));
    if (!place) continue;
    const std::string typed = k < 2 ? text : text.substr(0, *place) + "x" + text.substr(*place);
    const auto copy = static_cast<std::uint32_t>(*place >= second ? second : first);
    SCOPED_TRACE("a letter at " + std::to_string(*place) + " in the copy at " + std::to_string(copy));
    // A builder of its own: the layer is made of a text its store lowered
    // whole (not from the lowering of the text before).
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    std::vector<SourceDocument> sources = sources_with(release, uri, typed);
    (void)builder->syntax_authority()->parse_source_record(sources.back());
    const auto expected = std::make_shared<const SemanticPublication>(build_all(builder, sources));
    const std::uint32_t live[] = {copy};
    auto layer = sysml_query::build_package_member_layer(builder, sources, {}, uri, live,
                                                         pipeline::LibraryBaseline::Admitted, nullptr, expected);
    // (A text the layer refuses is counted.)
    if (!layer.ok()) {
      refusals.push_back(layer.error().debug_string());
      continue;
    }
    EXPECT_TRUE(pipeline::member_layer_made_on_library(*layer.value()));
    EXPECT_TRUE(layer.value()->member->findings_given);
    expect_given_in_one_run(*layer.value());
    auto request = on_layer(builder, sources, layer.value());
    ASSERT_TRUE(request.has_value()) << "the layer does not serve its own text";
    ASSERT_TRUE(request->root_elements.has_value() && request->root_elements->members.has_value());
    auto built = pipeline::run_publication_build(std::move(*request));
    ASSERT_TRUE(built.ok()) << built.error().debug_string();
    expect_full_build(built.value(), *expected, uri);
    ++built_count;
    live_copies.insert(copy);
  }
  EXPECT_GE(built_count, 2 + kLetters / 2) << refusals.size() << " refused, the first: "
                                           << (refusals.empty() ? std::string() : refusals.front());
  EXPECT_EQ(live_copies.size(), 2u) << "letters in one copy only";
}

// The layer of `text`, which holds syntax errors, asked for at its member
// `part def A` over a builder of its own: its live members are those the
// words `live` begin (none: no layer is made), below the first level or
// not as `below_first_level` says, and letters typed beside the errors into
// `def A` give the full build.
void expect_a_layer_beside_the_errors(const testing::ReleaseSources& release, const std::string& uri,
                                      const std::string& text, const std::vector<std::string>& live,
                                      bool below_first_level) {
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
  const SemanticPublication expected = build_all(builder, sources);
  ASSERT_FALSE(expected.diagnostics.empty());
  const std::uint32_t asked[] = {static_cast<std::uint32_t>(text.find("part def A"))};
  auto layer = sysml_query::build_package_member_layer(builder, sources, {}, uri, asked,
                                                       pipeline::LibraryBaseline::Admitted, nullptr);
  if (live.empty()) {
    EXPECT_FALSE(layer.ok()) << "a layer of a text with an error outside its package's members";
    return;
  }
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  EXPECT_EQ(layer.value()->member->below_first_level, below_first_level);
  std::vector<std::uint32_t> held;
  for (const sysml_parser::Span& unit : layer.value()->member->live_members) held.push_back(unit.offset);
  std::vector<std::uint32_t> wanted;
  for (const std::string& word : live) wanted.push_back(static_cast<std::uint32_t>(text.find(word)));
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(held, wanted);
  type_beside_the_errors(builder, sources, layer.value(), text, "def A", uri);
}

// A file of one package that holds syntax errors: a member of the package
// that holds them strictly inside and ends with its own brace (recovered
// whole) stays frozen, its findings the text's; one between two members
// with a body (a word, a member without one) makes both live; a brace left
// open in a member makes it read on to the end, and it is live; a brace
// too many, which ends the package early, leaves no layer.
// On each layer, the text itself, then letters typed into the live member
// and taken away (one of them an error of its own), each on the layer the
// one before moved to its text, give the full build of the text, findings
// included.
TEST(PackageMemberLayerRelease, AFileOfOnePackageWithSyntaxErrorsKeepsTheMembersTheyLeaveWhole) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string whole_b = "  part def B { atribute b1; attribute b2; }\n";
  const std::string whole_c = "  part def C { attribute c1 attribute c2; }\n";
  struct Case {
    std::string name;
    std::string damaged;  // the member that replaces E
    std::vector<std::string> live;  // first words of the live members, none: no layer
    std::string head;  // before the first member
    std::string tail;  // after the last member
    std::string declaration = "package P {\n";
  };
  const Case cases[] = {
      {"errors strictly inside members", "  part def E { attribute e1; }\n", {"part def A"}},
      {"a semicolon missing before a brace", "  part def E { attribute e1 }\n", {"part def A"}},
      // The members on either side of an error between them are live.
      {"a word between members", "  x\n  part def E { attribute e1; }\n", {"part def A", "part def D", "part def E"}},
      {"a member without a body", "  attribute e1 : ;\n", {"part def A", "part def D", "part def F"}},
      // E reads on to the end and takes the package's brace: the package's
      // missing brace damages its last member, E, and no other.
      {"a brace typed inside a member and not closed yet", "  part def E { attribute e1 {\n", {"part def A", "part def E"}},
      {"a member's closing brace missing", "  part def E { attribute e1;\n", {"part def A", "part def E"}},
      // The package closes at E's brace, F is a root element of its own and
      // the package's brace one too many: the root elements after the
      // package, and the findings among them, are frozen whole.
      {"a closing brace too many", "  part def E { attribute e1; } }\n", {"part def A"}},
      {"a closing brace too many, then a root element with an error",
       "  part def E { attribute e1; } }\n  part def G { atribute g1; }\n", {"part def A"}},
      {"a closing brace too many, then a word", "  part def E { attribute e1; } }\n  x\n", {"part def A"}},
      {"a closing brace too many after an error in the last member",
       "  part def E { attribute e1 attribute e2; } }\n", {"part def A"}},
      // Inside the body before the first member or after the last: that
      // member is live.
      {"a word before the first member", "  part def E { attribute e1; }\n", {"part def A"}, "  x\n"},
      {"a word after the last member", "  part def E { attribute e1; }\n", {"part def A", "part def F"}, "", "  y\n"},
      {"a brace too many after the last member", "  part def E { attribute e1; }\n", {"part def A", "part def F"}, "",
       "  }\n"},
      // The package's own declaration: no layer.
      {"an error in the package's declaration", "  part def E { attribute e1; }\n", {}, "", "", "package P x {\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.declaration + c.head + "  part def A { attribute a1; attribute a2; }\n" + whole_b +
                             whole_c + "  part def D { attribute d1; }\n" + c.damaged +
                             "  part def F { attribute f1; }\n" + c.tail + "}\n";
    expect_a_layer_beside_the_errors(release, "file:///package-member-layer/broken.sysml", text, c.live, false);
    if (HasFatalFailure()) return;
  }
}

// The same below the first level: a member of a nested package is asked
// for in a file of one package that holds syntax errors. Errors in a
// first-level member that holds no live one, or strictly inside a member
// of the nested package that ends with its own brace, leave the layer as
// in a clean text; one among the nested package's own rows (a word, a
// member without a body) makes the members on either side of it live,
// and one at the edge of such a member makes it live. Letters typed into
// the live member, one of them an error of its own, give the full build.
TEST(PackageMemberLayerRelease, AMemberOfANestedPackageStandsOnALayerBesideSyntaxErrors) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string clean_e = "    part def E { attribute e1; }\n";
  struct Case {
    std::string name;
    std::string inner;  // the third member of the nested package
    std::string outer;  // the fourth first-level member
    std::vector<std::string> live;  // first words of the live members
  };
  const Case cases[] = {
      {"an error strictly inside a member of the nested package", "    part def E { atribute e1; }\n",
       "  part def G { attribute g1; }\n", {"part def A"}},
      {"an error strictly inside a first-level member", clean_e, "  part def G { atribute g1; }\n", {"part def A"}},
      {"a word between first-level members", clean_e, "  x\n  part def G { attribute g1; }\n",
       {"part def A", "part def F3", "part def G"}},
      {"a word among the nested package's members", "    x\n" + clean_e, "  part def G { attribute g1; }\n",
       {"part def A", "part def Q2", "part def E"}},
      {"a member without a body in the nested package", "    attribute e1 : ;\n", "  part def G { attribute g1; }\n",
       {"part def A", "part def Q2", "part def Q4"}},
      {"a declaration cut short at a member's start", "    part def E x { attribute e1; }\n",
       "  part def G { attribute g1; }\n", {"part def A", "part def E"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "package P {\n  part def F0 { attribute f0; }\n  package Q {\n"
                             "    part def A { attribute a1; attribute a2; }\n    part def Q2 { attribute q2; }\n" +
                             c.inner + "    part def Q4 { attribute q4; }\n  }\n  part def F2 { attribute f2; }\n"
                             "  part def F3 { attribute f3; }\n" + c.outer + "  part def F5 { attribute f5; }\n}\n";
    expect_a_layer_beside_the_errors(release, "file:///package-member-layer/broken-nested.sysml", text, c.live, true);
    if (HasFatalFailure()) return;
  }
}

// A text of several root elements with syntax errors, cut at the members of
// the package that holds the letters: another root element that reads a
// live member (by its qualified name) is live whole beside them, and so is
// one that reads such a root element by its name; the others, one with an
// error among them, stay frozen whole. Letters typed into the live member
// give the full build on the layer, also where a live row imports the
// package of its live members (a root element live beside them, or a
// member of a clean text of one package importing its own package): a
// letter renaming the live member after one inside it is no longer found
// under its old name through that import.
TEST(PackageMemberLayerRelease, RootElementsThatReadALiveMemberAreLiveWholeBesideIt) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string package = "package P {\n  part def A { attribute a1; attribute a2; }\n  part def B { attribute b1; }\n"
                              "  part def C { attribute c1; }\n  part def D { attribute d1; }\n  part def E;\n}\n";
  const std::string broken = "package T { part def T1 { atribute t1; } }\n";
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::vector<std::uint32_t>> roots;  // the parse's root elements live whole; none: no layer
  };
  const Case cases[] = {
      {"none reads it", "package R { part def R1; }\n" + package + "package S { part def S1 :> P::B; }\n" + broken,
       std::vector<std::uint32_t>{}},
      {"the live member's qualified name",
       "package R { part def R1; }\n" + package + "package S { part def S1 :> P::A; }\n" + broken,
       std::vector<std::uint32_t>{2}},
      {"a reader of the root element that reads the live member",
       "package R { part def R1 :> P::A; }\n" + package + "package S { part def S1 :> R::R1; }\n" + broken,
       std::vector<std::uint32_t>{0, 2}},
      {"an import of the package", "package R { private import P::*; part def R1 :> A; }\n" + package + broken,
       std::vector<std::uint32_t>{0}},
      {"a member of a clean text that imports its own package",
       "package P {\n  part def A { attribute a1; attribute a2; }\n"
       "  part def U { private import P::*; part def U1 :> A; }\n  part def C { attribute c1; }\n"
       "  part def D { attribute d1; }\n  part def E;\n}\n",
       std::vector<std::uint32_t>{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& text = c.text;
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    const std::string uri = "file:///package-member-layer/broken-roots.sysml";
    std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
    const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find("part def A"))};
    auto layer = layer_of(builder, sources, uri, live);
    if (!c.roots) {
      EXPECT_FALSE(layer.ok()) << "a layer whose live rows import the package of its live members";
      continue;
    }
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    EXPECT_EQ(layer.value()->member->live_roots, *c.roots);
    ASSERT_FALSE(layer.value()->member->live_members.empty());
    EXPECT_EQ(layer.value()->member->live_members.front().offset, live[0]);
    type_beside_the_errors(builder, sources, layer.value(), text, "def A", uri);
  }
}

// A text of several root elements with syntax errors is cut at them as a
// clean one is: the root elements the errors damage (those they reach, and
// both neighbours of one between two) are live with the one asked for, the
// others frozen whole (a closing brace too many after a root element's
// own damages none); letters typed into the live one build on the layer
// as the whole text does. An error reaching a root element that lowers to
// no row leaves no layer.
TEST(MemberLayerRelease, ATextOfRootElementsWithSyntaxErrorsKeepsThoseTheyLeaveWhole) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string a = "package A { part def A1 { attribute a1; attribute a2; } }\n";
  const std::string b = "package B { part def B1; }\n";
  const std::string c = "package C { part def C1; }\n";
  const std::string d = "package D { part def D1; }\n";
  const std::string e = "package E { part def E1; }\n";
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> live;  // first words of the live root elements, none: no layer
  };
  const Case cases[] = {
      {"an error inside a root element", a + b + "package C { part def C1 { atribute c1; } }\n" + d + e,
       {"package A", "package C"}},
      // A closing brace too many after a root element's own damages none.
      {"a closing brace too many between two", a + b + c + "}\n" + d + e, {"package A"}},
      {"a closing brace too many at the end", a + b + c + d + e + "}\n", {"package A"}},
      // The word is a root element of its own, of no row.
      {"a word between two", a + b + c + d + "x\n" + e, {}},
      {"the last one's closing brace missing", a + b + c + d + "package E { part def E1;\n",
       {"package A", "package E"}},
      {"an error next to the live one", a + "package B { part def B1 }\n" + c + d + e, {"package A", "package B"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string& text = k.text;
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    const std::string uri = "file:///member-layer/broken-roots.sysml";
    std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
    const SemanticPublication expected = build_all(builder, sources);
    ASSERT_FALSE(expected.diagnostics.empty());
    const std::uint32_t live[] = {0};
    auto layer = sysml_query::build_member_layer(builder, sources, {}, uri, live, pipeline::LibraryBaseline::Admitted,
                                                 nullptr);
    if (k.live.empty()) {
      EXPECT_FALSE(layer.ok()) << "a layer of a text whose errors reach a root element of no row";
      continue;
    }
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    const std::vector<sysml_parser::Span> spans = root_spans(expected, uri);
    std::vector<std::uint32_t> held;
    for (std::uint32_t r = 0; r < spans.size(); ++r) {
      if (pipeline::member_layer_keeps_live(*layer.value(), uri, r)) held.push_back(spans[r].offset);
    }
    std::vector<std::uint32_t> wanted;
    for (const std::string& word : k.live) wanted.push_back(static_cast<std::uint32_t>(text.find(word)));
    EXPECT_EQ(held, wanted);
    type_beside_the_errors(builder, sources, layer.value(), text, "def A1", uri);
  }
}

// The first-level members of the root package of `uri` in `publication`
// (its one root element row) that hold one of `spans`, by their offsets,
// ascending; and whether every span lay inside one of them.
std::pair<std::vector<std::uint32_t>, bool> first_level_members_holding(const SemanticPublication& publication,
                                                                      const std::string& uri,
                                                                      const std::vector<sysml_parser::Span>& spans) {
  const auto& model = publication.index().model;
  std::optional<lower::ElementIdx> root;
  std::vector<sysml_parser::Span> members;
  for (lower::ElementIdx e = 0; e < model.tables.elements.size(); ++e) {
    const lower::ElementRow& row = model.tables.elements[e];
    if (model.positions[row.document].identity != uri) continue;
    if (!row.owner) root = e;
    else if (root && *row.owner == *root && row.kind != lower::ElementKind::Import) members.push_back(row.span);
  }
  std::set<std::uint32_t> holding;
  bool inside = true;
  for (const sysml_parser::Span& span : spans) {
    const auto around = std::find_if(members.begin(), members.end(), [&](const sysml_parser::Span& member) {
      return member.offset <= span.offset && span.end() <= member.end();
    });
    if (around == members.end()) inside = false;
    else holding.insert(around->offset);
  }
  return {std::vector<std::uint32_t>(holding.begin(), holding.end()), inside};
}

// The Vehicle Example's file itself, whose one package imports (`public
// import Definitions::*; public import ISQ::*;`) and whose first-level
// members import each other (`public import
// VehicleConfigurations::VehicleConfiguration_b::**;`): for letters typed
// into declared names across it, the layer of the text whose live members
// are the first-level ones holding the members the letter reaches, then
// the text with the letter and without it again on the layer each one
// moved to, give what the build of the text from the library alone gives.
TEST(PackageMemberLayerRelease, BuildsOnLayersOfAFileWhosePackageImportsGiveTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  const std::string text = vehicle_model_text();
  if (release.library.empty() || text.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string uri = "file:///package-member-layer/vehicle.sysml";
  const SemanticPublication whole = build_alone(release, uri, text);
  constexpr std::size_t kLetters = 10;
  std::size_t built_count = 0;
  std::size_t widened = 0;
  std::vector<std::string> refusals;
  for (std::size_t k = 0; k < kLetters; ++k) {
    // After the first letter of the name of the first definition past a
    // tenth of the text.
    const std::optional<SharedLetter> shared = letter_in_share(whole, uri, text, k, kLetters);
    if (!shared) continue;
    const std::size_t place = shared->letter.place;
    SCOPED_TRACE("a letter at " + std::to_string(place) + " making " + shared->letter.name);
    const auto& reading = shared->reading;
    ASSERT_TRUE(reading.has_value());
    const auto [live, inside] = first_level_members_holding(whole, uri, *reading);
    if (!inside || live.empty()) {
      refusals.push_back("a member it reaches lies outside the package's first-level members");
      continue;
    }
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
    auto layer = layer_of(builder, sources, uri, live);
    if (!layer.ok()) {
      refusals.push_back(layer.error().debug_string());
      continue;
    }
    pipeline::SharedStratum current = layer.value();
    ASSERT_TRUE(current->member.has_value());
    if (current->member->live_members.size() > live.size()) ++widened;
    type_and_take_away(builder, sources, current, text, place, uri, live.size(), false);
    if (HasFatalFailure()) return;
    ++built_count;
  }
  // Letters in the definitions package, which the package imports
  // (`public import Definitions::*;`), are refused: its import table would
  // hold live rows.
  EXPECT_GE(built_count, kLetters / 2) << refusals.size() << " refused, the first: "
                                       << (refusals.empty() ? std::string() : refusals.front());
  EXPECT_GT(widened, 0u) << "no letter made a frozen importer live";
}

// The Vehicle file with its package's imports (`public import
// Definitions::*; public import ISQ::*;`) made by each first-level package
// instead (`Definitions` imports `ISQ::*` alone), on the same lines; empty
// when the text has no such imports.
std::string vehicle_imports_in_members(const std::string& vehicle) {
  std::string text = vehicle;
  for (const std::string_view import : {"public import Definitions::*;", "public import ISQ::*;"}) {
    const std::size_t at = text.find(import);
    if (at == std::string::npos) return {};
    text.replace(at, import.size(), std::string(import.size(), ' '));
  }
  const std::string head = "\n    package ";
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    const std::size_t brace = text.find('{', at);
    if (brace == std::string::npos || text.find('\n', at + 1) < brace) continue;
    const bool definitions = text.compare(at + head.size(), 11, "Definitions") == 0 &&
                             !std::isalnum(static_cast<unsigned char>(text[at + head.size() + 11]));
    text.insert(brace + 1, definitions ? " private import ISQ::*;" : " private import Definitions::*; private import ISQ::*;");
  }
  return text;
}

// Letters in `Definitions` of the Vehicle file, whose every sibling resolves
// references into it: a layer that serves them keeps every first-level
// member live, and such a layer is not made (a build on it is a build of
// the whole text, and costs as much). With the package's own imports made
// by its members instead (no import of the package reads a live member),
// the layer asked for `Definitions` alone widens to every member and is
// refused for that. The file itself refuses it before: its package's
// `public import Definitions::*;` reads the live member.
TEST(PackageMemberLayerRelease, ALayerWithTheDefinitionsLiveKeepsEveryMemberLiveAndIsNotMade) {
  const auto release = testing::ReleaseSources::load();
  const std::string vehicle = vehicle_model_text();
  if (release.library.empty() || vehicle.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string text = vehicle_imports_in_members(vehicle);
  ASSERT_FALSE(text.empty());
  const std::string uri = "file:///package-member-layer/definitions.sysml";
  const SemanticPublication whole = build_alone(release, uri, text);
  const auto spans = publication::root_package_member_spans(whole, uri);
  ASSERT_TRUE(spans.has_value());
  ASSERT_GE(spans->size(), 4u);
  const std::size_t definitions = text.find("package Definitions");
  ASSERT_EQ(spans->front().offset, definitions);

  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
  const std::uint32_t asked_definitions[] = {static_cast<std::uint32_t>(definitions)};
  const auto layer = sysml_query::build_package_member_layer(builder, sources, {}, uri, asked_definitions,
                                                             pipeline::LibraryBaseline::Admitted, nullptr);
  ASSERT_FALSE(layer.ok()) << "a layer whose live members are all of its package's";
  EXPECT_NE(layer.error().debug_string().find("every member of its package is live"), std::string::npos)
      << layer.error().debug_string();

  // The file itself: the package's own import reads the live member.
  {
    const std::string file_uri = "file:///package-member-layer/vehicle-definitions.sysml";
    std::vector<SourceDocument> own = sources_with(release, file_uri, vehicle);
    const std::uint32_t asked[] = {static_cast<std::uint32_t>(vehicle.find("package Definitions"))};
    const auto refused = sysml_query::build_package_member_layer(builder, own, {}, file_uri, asked,
                                                                 pipeline::LibraryBaseline::Admitted, nullptr);
    EXPECT_FALSE(refused.ok());
  }
}

// What a layer of a package's members refuses, on small texts: a package
// that aliases or whose own import reads a live member (or another
// document's import does), a live member that
// is anonymous or shares a name with a frozen one, an offset that is no
// first-level member's; which frozen members it makes live (those whose
// imports or names read a live one, and theirs in turn); and what a build
// on it refuses: a change outside the live members, a live member renamed
// to a frozen one's name or to a name a frozen member finds through the
// package's import.
TEST(PackageMemberLayer, RefusesWhatItCannotServe) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///package-member-layer/small.sysml";
  const auto sources_of = [&](const std::string& text) {
    std::vector<SourceDocument> sources = sources_with(release, uri, text);
    return sources;
  };
  const std::string body =
      "    part def A { attribute m; }\n    part def B { attribute n; }\n    part def C { attribute k; }\n";
  struct Case {
    const char* what;
    std::string text;
    std::string live;  ///< the text the live member begins with
    bool made;
    std::size_t live_members = 1;  ///< how many the layer keeps live
    std::string why = {};          ///< what the refusal says, when it is given
  };
  const std::string importers =
      "    package Q { part def D; }\n    package R { private import Q::*; part d : D; }\n"
      "    package S { public import R::*; }\n    package T { part t : Q::D; }\n";
  const std::vector<Case> cases = {
      {"three named members", "package P {\n" + body + "}\n", "part def B", true},
      {"an import of a library package in the package",
       "package P {\n    private import ScalarValues::*;\n" + body + "}\n", "part def B", true},
      {"an import of a frozen member in the package", "package P {\n    private import Q::*;\n" + body + importers + "}\n",
       "part def B", true},
      {"members importing or naming the live one, and one importing those", "package P {\n" + body + importers + "}\n",
       "package Q", true, 4},
      {"an import of the live member in the package", "package P {\n    private import Q::*;\n" + body + importers + "}\n",
       "package Q", false, 1, "the package's own import reads the live member Q"},
      {"an import of the package itself", "package P {\n    private import P::*;\n" + body + "}\n", "part def B", false,
       1, "the package imports itself"},
      {"a member without a body reading the live one", "package P {\n" + body + "    part q : B;\n}\n", "part def B",
       false, 1, "a reference outside the package's members reads the name B"},
      // (What an alias of a frozen element brings is found under its own
      // name, a frozen member's.)
      {"an alias of a frozen member in the package", "package P {\n    alias AA for A;\n" + body + "}\n", "part def B",
       true},
      {"an alias of the live member in the package", "package P {\n    alias BB for B;\n" + body + "}\n", "part def B",
       false, 1, "a reference outside the package's members reads the name B"},
      {"a live member named as a frozen one", "package P {\n" + body + "    part B;\n}\n", "part def B", false},
      {"a member without a body", "package P {\n" + body + "    part q;\n}\n", "part q", false},
      {"a nested member", "package P {\n" + body + "}\n", "attribute n", false},
      {"two root packages", "package P {\n" + body + "}\npackage Q { }\n", "part def B", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    const auto sources = sources_of(c.text);
    const std::uint32_t live[] = {static_cast<std::uint32_t>(c.text.find(c.live))};
    auto layer = layer_of(builder, sources, uri, live);
    EXPECT_EQ(layer.ok(), c.made) << (layer.ok() ? std::string() : layer.error().debug_string());
    if (layer.ok() && layer.value()->member) {
      EXPECT_EQ(layer.value()->member->live_members.size(), c.live_members);
    }
    if (!layer.ok() && !c.why.empty()) {
      EXPECT_NE(layer.error().debug_string().find(c.why), std::string::npos) << layer.error().debug_string();
    }
  }
  {
    // Two live members of one name: the package's duplicate is a finding of
    // the frozen part, which holds neither.
    SCOPED_TRACE("two live members named alike");
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    const std::string text = "package P {\n" + body + "    part def B { attribute j; }\n}\n";
    const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find("part def B")),
                                  static_cast<std::uint32_t>(text.rfind("part def B"))};
    auto layer = sysml_query::build_package_member_layer(builder, sources_of(text), {}, uri, live,
                                                         pipeline::LibraryBaseline::Admitted, nullptr);
    EXPECT_FALSE(layer.ok());
  }
  {
    // A document on the layer that imports from a live member: its import
    // table would hold live rows.
    SCOPED_TRACE("another document importing a live member");
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    const std::string text = cases.front().text;
    auto sources = sources_of(text);
    const std::vector<std::string> held = {"file:///package-member-layer/other.sysml"};
    sources.push_back(sysml_source::new_source_document(
        *sysml_source::Url::try_parse(held.front()),
        "package O {\n    private import P::B::*;\n    part o;\n}\n", sysml_source::SourceKind::Workspace));
    const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find("part def B"))};
    auto layer = sysml_query::build_package_member_layer(builder, sources, held, uri, live,
                                                         pipeline::LibraryBaseline::Admitted, nullptr);
    EXPECT_FALSE(layer.ok());
    const std::uint32_t frozen_b[] = {static_cast<std::uint32_t>(text.find("part def C"))};
    EXPECT_TRUE(sysml_query::build_package_member_layer(builder, sources, held, uri, frozen_b,
                                                        pipeline::LibraryBaseline::Admitted, nullptr)
                    .ok());
  }
  // A build on the layer of the second case.
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  const std::string text = cases[1].text;
  auto sources = sources_of(text);
  const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find("part def B"))};
  auto layer = layer_of(builder, sources, uri, live);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  const auto served = [&](const std::string& now) {
    sources.back() = sources.back().with_text(now);
    return on_layer(builder, sources, layer.value()).has_value();
  };
  const auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
  EXPECT_TRUE(served(text));
  EXPECT_TRUE(served(replaced("attribute n", "attribute nx")));
  EXPECT_FALSE(served(replaced("attribute m", "attribute mx"))) << "a change in a frozen member";
  EXPECT_FALSE(served(replaced("part def B", "part def C"))) << "a live member named as a frozen one";
  EXPECT_FALSE(served(replaced("part def B { attribute n; }", "part def B { attribute n; } part def D;")))
      << "a member typed after the live one";
  EXPECT_TRUE(served(replaced("part def B", "part def Bx"))) << "the live member renamed";
  EXPECT_TRUE(served(replaced("attribute n", "attribute n : Real"))) << "the live member reads the import";
  // A frozen member that finds a name through the package's import.
  const std::string read_text = replaced("attribute m", "attribute m : Real");
  sources.back() = sources.back().with_text(read_text);
  const std::uint32_t live_reading[] = {static_cast<std::uint32_t>(read_text.find("part def B"))};
  const auto reading = sysml_query::build_package_member_layer(builder, sources, {}, uri, live_reading,
                                                               pipeline::LibraryBaseline::Admitted, nullptr);
  ASSERT_TRUE(reading.ok()) << reading.error().debug_string();
  const auto served_on_reading = [&](const std::string& from, const std::string& to) {
    sources.back() = sources.back().with_text(replaced_in(read_text, from, to));
    return on_layer(builder, sources, reading.value()).has_value();
  };
  EXPECT_TRUE(served_on_reading("part def B", "part def Bx"));
  EXPECT_FALSE(served_on_reading("part def B", "part def Real"))
      << "a live member named as what a frozen one finds through the package's import";

  // The resolution given from the publication just built, and where it is
  // not: a publication of another text (a row of the layer it does not
  // hold). Refused, the layer resolves its rows itself.
  struct Given {
    const char* what;
    std::string layer_text;
    std::string built_text;
    bool given;
  };
  const std::string reader = "package P {\n" + body + "    part def D { part b : B; }\n}\n";
  const std::vector<Given> given_cases = {
      {"the same text", text, text, true},
      {"another text", text, replaced("attribute m", "attribute mx"), false},
      // The member that reads the live one is made live with it, so no
      // frozen row's outcome leads out of the layer.
      {"a member reading the live one", reader, reader, true},
  };
  // (A builder that holds the library's stratum makes the layer on it and
  // resolves its rows there: the layer is made by one that holds none.)
  for (const Given& c : given_cases) {
    SCOPED_TRACE(c.what);
    const auto fresh = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    const auto from = std::make_shared<const SemanticPublication>(build_all(fresh, sources_of(c.built_text)));
    const std::uint32_t at[] = {static_cast<std::uint32_t>(c.layer_text.find("part def B"))};
    const auto bare = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    auto made = sysml_query::build_package_member_layer(bare, sources_of(c.layer_text), {}, uri, at,
                                                        pipeline::LibraryBaseline::Admitted, nullptr, from);
    ASSERT_TRUE(made.ok()) << made.error().debug_string();
    EXPECT_FALSE(pipeline::member_layer_made_on_library(*made.value()));
    EXPECT_EQ(pipeline::member_layer_resolution_given(*made.value()), c.given);
    auto on_stratum = sysml_query::build_package_member_layer(fresh, sources_of(c.layer_text), {}, uri, at,
                                                              pipeline::LibraryBaseline::Admitted, nullptr, from);
    ASSERT_TRUE(on_stratum.ok()) << on_stratum.error().debug_string();
    EXPECT_TRUE(pipeline::member_layer_made_on_library(*on_stratum.value()));
    // There its rows past the library's are given alike.
    EXPECT_EQ(pipeline::member_layer_resolution_given(*on_stratum.value()), c.given);
  }
}

// The spans of the members of packages (at any depth below the root
// package of `uri`) that have a body, the units a layer may take live.
std::vector<sysml_parser::Span> package_units(const SemanticPublication& publication, const std::string& uri,
                                              const std::string& text) {
  const auto& model = publication.index().model;
  const auto& elements = model.tables.elements;
  std::vector<sysml_parser::Span> units;
  for (const lower::ElementRow& row : elements) {
    if (model.positions[row.document].identity != uri || !row.owner) continue;
    const lower::ElementKind owner = elements[*row.owner].kind;
    if (owner != lower::ElementKind::Package && owner != lower::ElementKind::LibraryPackage) continue;
    if (row.kind == lower::ElementKind::Import) continue;
    if (text.substr(row.span.offset, row.span.len).find('{') == std::string::npos) continue;
    units.push_back(row.span);
  }
  return units;
}

// The innermost of `units` around each of `spans`, by first byte, with
// none inside another (an outer one takes in those inside it); empty when
// a span lies in none.
std::vector<std::uint32_t> innermost_units_holding(const std::vector<sysml_parser::Span>& units,
                                                   const std::vector<sysml_parser::Span>& spans) {
  std::vector<sysml_parser::Span> chosen;
  for (const sysml_parser::Span& span : spans) {
    const sysml_parser::Span* best = nullptr;
    for (const sysml_parser::Span& unit : units) {
      if (unit.offset <= span.offset && span.end() <= unit.end() && (best == nullptr || unit.len < best->len)) {
        best = &unit;
      }
    }
    if (best == nullptr) return {};
    chosen.push_back(*best);
  }
  std::vector<std::uint32_t> offsets;
  for (const sysml_parser::Span& unit : chosen) {
    const bool inside_other = std::any_of(chosen.begin(), chosen.end(), [&](const sysml_parser::Span& other) {
      return other.len > unit.len && other.offset <= unit.offset && unit.end() <= other.end();
    });
    if (!inside_other) offsets.push_back(unit.offset);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  return offsets;
}

// A layer whose live member lies inside a package of the root package
// (one definition of a nested package, not the package): which members it
// makes live with it (the innermost around each reference that reads it,
// or a package around it whose own import or member without a body does),
// and what it refuses (the root package's import of a package that then
// holds a live member, a nested package that aliases, a live member named
// as a frozen sibling; a member of a definition is no unit).
TEST(PackageMemberLayer, TakesMembersOfNestedPackagesAsUnits) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///package-member-layer/nested.sysml";
  const auto text_of = [](const std::string& defs, const std::string& uses, const std::string& own = "") {
    return "package P {\n" + own + "    package Defs {\n" + defs +
           "        part def A { attribute m; }\n        part def B { attribute n; }\n"
           "        part def C { attribute k; }\n    }\n    package Uses {\n" + uses +
           "        part u1 { attribute x; }\n    }\n    package Other { part def D { attribute d; } }\n"
           "    package More { part def E { attribute e; } }\n}\n";
  };
  const std::string inner = "        package Inner { part def X { attribute x; } }\n";
  struct Case {
    const char* what;
    std::string text;
    std::string live;  ///< the text the live member begins with
    bool made;
    std::vector<std::string> live_members = {};  ///< the texts the live members begin with
    std::string why = {};
  };
  const std::vector<Case> cases = {
      {"a definition nobody reads", text_of("", ""), "part def B", true, {"part def B"}},
      {"a member without a body reading it", text_of("", "        part u2 : Defs::B;\n"), "part def B", true,
       {"part def B", "package Uses"}},
      {"a member with a body naming its package", text_of("", "        part u3 { part w : Defs::A; }\n"), "part def B",
       true, {"part def B", "part u3"}},
      // (The walk meets the live member among the package's owned
      // namespaces: the import, which reads it, is made live with its unit.)
      {"a recursive import of its package", text_of("", "        private import Defs::**;\n"), "part def B", true,
       {"part def B", "package Uses"}},
      // (Its imports are made again per build, over the live member.)
      {"the package's own import of the package owning it", text_of("        public import Inner::*;\n" + inner, ""),
       "part def X", true, {"part def X"}},
      {"the root package's import of a package importing it",
       text_of("        public import Inner::*;\n" + inner, "", "    private import Defs::*;\n"), "part def X", true,
       {"part def X"}},
      {"an import of the live member itself",
       text_of("        public import Inner::X;\n" + inner, "", "    private import Defs::*;\n"), "part def X", false,
       {}, "the package's own import reads the live member Defs"},
      {"a nested package that aliases a frozen member", text_of("        alias AA for A;\n", ""), "part def B", true,
       {"part def B"}},
      // (The alias reads the live member: its package is live whole.)
      {"a nested package that aliases the live member", text_of("        alias BB for B;\n", ""), "part def B", true,
       {"package Defs"}},
      {"a live member named as a frozen sibling", text_of("        part B;\n", ""), "part def B", false, {},
       "a live member shares a name with a frozen one"},
      {"an anonymous usage, made live with its package",
       text_of("", "        part : Defs::C { attribute y; }\n"), "part : Defs::C", true, {"package Uses"}},
      {"a member of a definition", text_of("", ""), "attribute n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    const auto sources = sources_with(release, uri, c.text, builder);
    const std::uint32_t live[] = {static_cast<std::uint32_t>(c.text.find(c.live))};
    auto layer = layer_of(builder, sources, uri, live);
    ASSERT_EQ(layer.ok(), c.made) << (layer.ok() ? std::string() : layer.error().debug_string());
    if (!layer.ok()) {
      if (!c.why.empty()) {
        EXPECT_NE(layer.error().debug_string().find(c.why), std::string::npos) << layer.error().debug_string();
      }
      continue;
    }
    ASSERT_TRUE(layer.value()->member.has_value());
    std::vector<std::uint32_t> expected;
    for (const std::string& member : c.live_members) expected.push_back(static_cast<std::uint32_t>(c.text.find(member)));
    std::sort(expected.begin(), expected.end());
    const std::vector<std::uint32_t> made = live_offsets(*layer.value());
    EXPECT_EQ(made, expected);
  }
}

// Builds on a layer whose live members lie below the package's first
// level give the full build: letters typed into the live definition's
// name and body, a rename that a member elsewhere reads (made live with
// it) and one it then no longer finds, on the layer each build moved to.
TEST(PackageMemberLayer, BuildsOnALayerBelowTheFirstLevelGiveTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///package-member-layer/below.sysml";
  const std::string text =
      "package P {\n    package Defs {\n        part def A { attribute m; }\n"
      "        part def Wheel { attribute n : ScalarValues::Real; part hub; }\n"
      "        part def C { attribute k; }\n    }\n    package Uses {\n"
      "        part u1 { attribute x : ScalarValues::Real = 1.0; part w : Defs::A; }\n"
      "        part u2 : Defs::Wheel { attribute :>> n = 2.0; }\n    }\n"
      "    package Other { part def D { attribute d; } part o : Defs::A; }\n"
      "    package More { part def E :> Defs::C { attribute e; } }\n"
      "    package Tail {\n        doc /* the parts of the tail */\n"
      "        part t0[2] : Defs::A { attribute :>> m = 4.0; }\n        connect t0 to t3;\n"
      "        alias T for t0;\n        part t2 : Defs::C { attribute y[1..3] = (1, 2); }\n"
      "        part t3 : Defs::Wheel[0..1];\n    }\n}\n";
  const auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
  struct Case {
    const char* what;
    std::string live;  ///< the text the live member begins with
    std::vector<std::string> versions;
    std::string frozen_change;  ///< a change in a frozen member of the live one's package
  };
  const std::vector<Case> cases = {
      {"a definition of a nested package, read by a usage elsewhere",
       "part def Wheel",
       {text, replaced("part def Wheel", "part def Wxheel"), text, replaced("part hub;", "part hxub;"),
        replaced("attribute n : ScalarValues::Real;", "attribute nx : ScalarValues::Real;"), text,
        replaced("part def Wheel", "part def Wheels"), text},
       replaced("attribute k;", "attribute kx;")},
      {"a usage with a body in a nested package",
       "part u1",
       {text, replaced("part u1", "part ux1"), replaced("attribute x :", "attribute xy :"), text,
        replaced("= 1.0;", "= 12.0;"), text},
       replaced("attribute :>> n = 2.0;", "attribute :>> n = 3.0;")},
      // The frozen members before it hold multiplicities, values, a
      // connection, an alias and a comment, and the member after it is read
      // by one before: what a move passes over and what it moves.
      {"a usage between members with multiplicities, values and a connection",
       "part t2",
       {text, replaced("part t2", "part tx2"), text, replaced("attribute y[1..3]", "attribute yz[1..3]"),
        replaced("= (1, 2);", "= (1, 2, 3);"), text, replaced("part t2 : Defs::C", "part t2 : Defs::A"), text},
       replaced("part t3 : Defs::Wheel[0..1];", "part t3 : Defs::Wheel[0..2];")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
    const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find(c.live))};
    auto layer = layer_of(builder, sources, uri, live);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    ASSERT_TRUE(layer.value()->member.has_value());
    EXPECT_TRUE(layer.value()->member->below_first_level);
    const auto& live_members = layer.value()->member->live_members;
    ASSERT_FALSE(live_members.empty());
    EXPECT_TRUE(std::any_of(live_members.begin(), live_members.end(),
                            [&](const sysml_parser::Span& span) { return span.offset == live[0]; }));
    pipeline::SharedStratum current = layer.value();
    for (std::size_t k = 0; k < c.versions.size(); ++k) {
      SCOPED_TRACE("version " + std::to_string(k) + ":\n" + c.versions[k]);
      sources.back() = sources.back().with_text(c.versions[k]);
      (void)builder->syntax_authority()->parse_source_record(sources.back());
      auto request = on_layer(builder, sources, current);
      ASSERT_TRUE(request.has_value()) << "refused";
      current = request->library_stratum;
      auto built = pipeline::run_publication_build(std::move(*request));
      ASSERT_TRUE(built.ok()) << built.error().debug_string();
      expect_full_build(built.value(), build_all(builder, sources), uri);
    }
    // A change in a frozen member of the package owning the live one is not
    // the layer's.
    sources.back() = sources.back().with_text(c.frozen_change);
    EXPECT_FALSE(on_layer(builder, sources, layer.value()).has_value());
  }
  {
    // A live member renamed as a frozen sibling is not the layer's.
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
    const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find("part def Wheel"))};
    auto layer = layer_of(builder, sources, uri, live);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    sources.back() = sources.back().with_text(replaced("part def Wheel", "part def C"));
    EXPECT_FALSE(on_layer(builder, sources, layer.value()).has_value());
  }
}

// Letters that change what the types of a live member inherit without
// touching their own text: a member of their supertype respelled, a
// specialisation typed in and taken away. Each build on the layer, handed
// the build before as a session hands it, takes the member rows of the
// representatives whose inherited rows it knows unchanged from that build
// (their rows of one origin) and compares the others: every build is the
// full build, and its member rows are those gathered afresh from its own
// resolution. On a layer resolved by itself and on one given the
// publication of the file.
TEST(PackageMemberLayer, LettersThatChangeWhatATypeInheritsGiveTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///package-member-layer/inherits.sysml";
  // Beside the types the letters reach, others they leave alone, so that
  // the rows of most scopes are taken from the build before.
  std::string others = "        part def G { attribute g; }\n";
  for (int i = 0; i < 24; ++i) {
    const std::string k = std::to_string(i);
    others += "        part def G" + k + " :> G { attribute g" + k + "; }\n        part g" + k + " : G" + k + ";\n";
  }
  const std::string text =
      "package P {\n    package Defs {\n        part def A { attribute m; attribute q; }\n"
      "        part def B :> A { attribute k; }\n        part def C :> B;\n"
      "        part def D { attribute d; }\n        part u : C { attribute :>> m; }\n"
      "        part v : D { attribute e; }\n        part def E :> C, D;\n" +
      others +
      "    }\n    package Uses {\n        part w : Defs::C;\n        part z : Defs::D { attribute :>> d; }\n    }\n"
      "    package Tail { part def F { attribute f; } }\n}\n";
  const auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
  const std::vector<std::string> versions = {
      text,
      // A supertype's member respelled, and back; then its other member.
      replaced("attribute m;", "attribute mx;"), text, replaced("attribute q;", "attribute qy;"), text,
      // A specialisation typed in and taken away, letter by letter.
      replaced("part def D {", "part def D :> {"), replaced("part def D {", "part def D :> A {"),
      replaced("part def D {", "part def D :> {"), text,
      // One taken away, and given back.
      replaced("part def B :> A {", "part def B {"), text,
      // The supertype itself respelled: its specialisations lose it.
      replaced("part def A {", "part def Ax {"), text,
  };
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "the layer given the file's publication" : "the layer resolved by itself");
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
    const auto from = given ? std::make_shared<const SemanticPublication>(build_all(builder, sources)) : nullptr;
    const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find("package Defs"))};
    auto layer = sysml_query::build_package_member_layer(builder, sources, {}, uri, live,
                                                         pipeline::LibraryBaseline::Admitted, nullptr, from);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    pipeline::SharedStratum current = layer.value();
    publication::SharedPublication last;
    std::size_t kept = 0;
    std::size_t by_origin = 0;
    std::size_t compared = 0;
    for (std::size_t k = 0; k < versions.size(); ++k) {
      SCOPED_TRACE("version " + std::to_string(k) + ":\n" + versions[k]);
      sources.back() = sources.back().with_text(versions[k]);
      (void)builder->syntax_authority()->parse_source_record(sources.back());
      auto request = handed_on(on_layer(builder, sources, current), last, current);
      ASSERT_TRUE(request.has_value()) << "refused";
      auto built = pipeline::run_publication_build(std::move(*request));
      ASSERT_TRUE(built.ok()) << built.error().debug_string();
      expect_full_build(built.value(), build_all(builder, sources), uri);
      const index::PublicationIndex& index = built.value().index();
      const index::LibraryBase library = index::library_base_built_on(index);
      const auto n = static_cast<std::uint32_t>(index.model.tables.elements.size());
      auto afresh = resolve::build_member_rows(n, index.relations_1, index.relations_2, index.resolution, library,
                                               nullptr, nullptr, nullptr);
      ASSERT_TRUE(afresh.ok());
      for (std::size_t slot = std::size_t{library.elements} + 1; slot <= n; ++slot) {
        EXPECT_TRUE(index.member_rows.get().row(slot) == afresh.value().row(slot))
            << "the member row of element " << slot - 1 << " is not the one gathered afresh";
      }
      if (last) {
        // The rows made again as the build made them: what they took from
        // the build before, and how.
        index::LibraryRowChanges changes;
        auto again = resolve::build_member_rows(n, index.relations_1, index.relations_2, index.resolution, library,
                                                &changes, &last->index(), &index.model);
        ASSERT_TRUE(again.ok());
        EXPECT_TRUE(again.value() == index.member_rows.get());
        kept += changes.kept_member_rows;
        by_origin += changes.representatives_by_origin;
        compared += changes.representatives_compared;
      }
      last = std::make_shared<const SemanticPublication>(std::move(built).value());
    }
    // The rows the letters leave alone were taken from the build before,
    // most representatives known unchanged by their rows' origin, the
    // others (those the letters reach) compared.
    EXPECT_GT(kept, 0U);
    EXPECT_GT(by_origin, 0U);
    EXPECT_GT(compared, 0U);
  }
}

// A build on a member layer, handed the build before on it, checks only the
// live members a letter reaches and takes the others' findings from that
// build. What a letter respells or a specialisation typed in changes is
// checked again wherever it is read: a usage typed by the respelled
// definition loses its type and its redefinition, a usage of a definition
// given a supertype finds the feature it redefines; and the findings are
// always the full build's (checked builds also check the live rows whole
// and compare).
TEST(PackageMemberLayer, BuildsOnALayerCheckOnlyTheLiveMembersALetterReaches) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///package-member-layer/checked.sysml";
  std::string text =
      "package P {\n    package Defs {\n        part def A { attribute m; }\n        part def C { attribute k; }\n"
      "        enum def E { enum e1; }\n        attribute def S;\n    }\n"
      "    package Uses {\n        part def L { attribute l : Defs::E; }\n        part def K { attribute q; }\n"
      "        part r : L { attribute l = \"x\"; }\n        part s : K { attribute :>> m = 2.0; }\n";
  for (int k = 0; k < 16; ++k) {
    text += k % 2 == 0 ? "        part u" + std::to_string(k) + " : Defs::A { attribute :>> m = 3.0; }\n"
                       : "        part u" + std::to_string(k) + " : Defs::C;\n";
  }
  text += "    }\n    package Tail { part t : Defs::A; }\n}\n";
  const auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
  struct Version {
    const char* what;
    std::string text;
    bool findings_change;  ///< against the version before
    /// How many members are checked at least, the rest taken from the build
    /// before (0: every member is checked).
    std::uint32_t checked;
  };
  const std::vector<Version> versions = {
      {"the text", text, false, 0},
      // `L` and its reader `r`.
      {"a letter in a definition a sibling is typed by", replaced("part def L", "part def Lx"), true, 2},
      {"the letter taken away", text, true, 2},
      // The reader's own rows and what they resolve to stay as they were:
      // it is checked again as a reader of `L`.
      {"a letter respelling the type of a feature a sibling's feature redefines",
       replaced("l : Defs::E;", "l : Defs::S;"), false, 2},
      {"that letter taken away", text, false, 2},
      // (A reference more: every row after it moves.)
      {"a specialisation typed into a definition a sibling is typed by",
       replaced("part def K {", "part def K :> Defs::A {"), true, 0},
      {"the specialisation taken away", text, true, 0},
      {"a letter in a value no other member reads", replaced("m = 2.0;", "m = 2.05;"), false, 1},
  };
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
  const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find("package Uses"))};
  auto layer = layer_of(builder, sources, uri, live);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  ASSERT_TRUE(layer.value()->member.has_value());
  pipeline::SharedStratum current = layer.value();
  publication::SharedPublication last_on_layer;
  for (const Version& version : versions) {
    SCOPED_TRACE(version.what);
    sources.back() = sources.back().with_text(version.text);
    (void)builder->syntax_authority()->parse_source_record(sources.back());
    auto request = handed_on(on_layer(builder, sources, current), last_on_layer, current);
    ASSERT_TRUE(request.has_value()) << "refused";
    auto built = pipeline::run_publication_build(std::move(*request));
    ASSERT_TRUE(built.ok()) << built.error().debug_string();
    const SemanticPublication expected = build_all(builder, sources);
    expect_full_build(built.value(), expected, uri);
    // The live rows' members are kept for the next build; after the first,
    // most are taken from the build before.
    const auto& kept = built.value().member_findings;
    ASSERT_TRUE(kept);
    EXPECT_GE(kept->members.size(), 16u);
    if (version.checked == 0) {
      EXPECT_EQ(kept->checked, kept->members.size());
    } else {
      EXPECT_GE(kept->checked, version.checked);
      EXPECT_LT(kept->checked, kept->members.size() / 2);
    }
    if (last_on_layer) {
      const auto before = sysml_query::collect_document_diagnostics(*last_on_layer, uri, false);
      const auto now = sysml_query::collect_document_diagnostics(built.value(), uri, false);
      EXPECT_EQ(before != now, version.findings_change);
    }
    last_on_layer = std::make_shared<const SemanticPublication>(std::move(built).value());
  }
}

// The Vehicle Example's file built alone under `uri`, with its package
// units and where `Definitions` ends: what the tests typing letters across
// it on member layers start from. None when the release's library or its
// Vehicle Example is not there.
struct VehicleFileOnLayers {
  testing::ReleaseSources release;
  std::string uri;
  std::string text;
  SemanticPublication whole;
  std::vector<sysml_parser::Span> units;
  std::size_t definitions_end = std::string::npos;
};

std::optional<VehicleFileOnLayers> vehicle_file_on_layers(std::string uri) {
  VehicleFileOnLayers file{testing::ReleaseSources::load(), std::move(uri), vehicle_model_text()};
  if (file.release.library.empty() || file.text.empty()) return std::nullopt;
  file.whole = build_alone(file.release, file.uri, file.text);
  file.units = package_units(file.whole, file.uri, file.text);
  file.definitions_end = file.text.find("\n    package VehicleLogicalConfiguration");
  return file;
}

// The layer of `file`'s units `live`, made over a builder of its own and
// shown to `look`; then the letter at `place` typed on it and taken away,
// the second build handed the first as a session hands it (each build the
// full build's). The layer's refusal when it is not made.
std::optional<std::string> type_on_layer_of(const VehicleFileOnLayers& file, const std::vector<std::uint32_t>& live,
                                            std::size_t place,
                                            const std::function<void(const pipeline::SharedStratum&)>& look) {
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = sources_with(file.release, file.uri, file.text, builder);
  auto layer = sysml_query::build_package_member_layer(builder, sources, {}, file.uri, live,
                                                       pipeline::LibraryBaseline::Admitted, nullptr);
  if (!layer.ok()) return layer.error().debug_string();
  const pipeline::SharedStratum current = layer.value();
  [&] { ASSERT_TRUE(current->member.has_value()); }();
  if (!::testing::Test::HasFatalFailure()) look(current);
  if (!::testing::Test::HasFatalFailure()) {
    type_and_take_away(builder, sources, current, file.text, place, file.uri, live.size(), true);
  }
  return std::nullopt;
}

// The Vehicle Example's file, letters typed into the names of definitions
// across it: the layer asked for the innermost members holding what
// `package_members_reading` gives for the letter (below the first level
// where those lie in a nested package), then the text with the letter and
// without it again on the layer each one moved to, give what the build of
// the text from the library alone gives. A letter in `Definitions` may be
// refused: where a whole package that `Definitions` imports (`public
// import PartDefinitions::*;`) is live, `Definitions` is made live whole,
// and the package imports it (`public import Definitions::*;`); or where a
// package owning a live member aliases (see the test after the next).
TEST(PackageMemberLayerRelease, BuildsOnLayersBelowTheFirstLevelOfTheVehicleFileGiveTheFullBuild) {
  const auto file = vehicle_file_on_layers("file:///package-member-layer/vehicle-below.sysml");
  if (!file) GTEST_SKIP() << "the release's Vehicle Example is not there";
  ASSERT_NE(file->definitions_end, std::string::npos);
  constexpr std::size_t kLetters = 12;
  std::size_t built_count = 0;
  std::size_t deep_count = 0;
  std::vector<std::string> refusals;
  for (std::size_t k = 0; k < kLetters; ++k) {
    const std::optional<SharedLetter> shared = letter_in_share(file->whole, file->uri, file->text, k, kLetters);
    if (!shared) continue;
    const std::size_t place = shared->letter.place;
    SCOPED_TRACE("a letter at " + std::to_string(place) + " making " + shared->letter.name);
    const auto& reading = shared->reading;
    ASSERT_TRUE(reading.has_value());
    const std::vector<std::uint32_t> live = innermost_units_holding(file->units, *reading);
    if (live.empty()) {
      refusals.push_back("a member it reaches lies in no unit");
      continue;
    }
    const auto refused = type_on_layer_of(*file, live, place, [&](const pipeline::SharedStratum& layer) {
      if (layer->member->below_first_level) ++deep_count;
    });
    if (HasFatalFailure()) return;
    if (refused) {
      if (place < file->definitions_end) {
        EXPECT_TRUE(refused->find("the package's own import reads the live member Definitions") != std::string::npos ||
                    refused->find("a package owning a live member aliases") != std::string::npos)
            << *refused;
      }
      refusals.push_back(*refused);
      continue;
    }
    ++built_count;
  }
  RecordProperty("letters_built", static_cast<int>(built_count));
  RecordProperty("letters_below_first_level", static_cast<int>(deep_count));
  EXPECT_GE(built_count, kLetters / 3) << refusals.size() << " refused, the first: "
                                       << (refusals.empty() ? std::string() : refusals.front());
  EXPECT_GT(deep_count, 0u) << "no layer kept its live members below the first level";
}


// Packages that import a package owning a live member (and the root
// package, which re-exports what they import) keep their rows on the layer:
// every build on it makes their import tables again over the live rows. A
// rename moves a name out of those imported sets and another in; a
// recursive import from a live unit walks a frozen package whose owned
// namespaces now hold a live one; a recursive import of a namespace with no
// live member is made again with its namespace's other imports. Each build
// on the layer is the full build.
TEST(PackageMemberLayer, BuildsOnLayersWhoseImportersAreMadeAgainGiveTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///package-member-layer/importers.sysml";
  const std::string text =
      "package P {\n    public import Defs::*;\n    package Defs {\n        public import Inner::*;\n"
      "        public import Lib::**;\n        package Inner {\n"
      "            part def Wheel { attribute n : ScalarValues::Real; }\n"
      "            part def Hub { attribute h; }\n        }\n"
      "        package Lib { package Deep { part def Bolt { attribute b; } } }\n    }\n"
      "    package Uses {\n        part u1 { part w : Wheel; part b : Bolt; }\n        part u2 { part h : Hub; }\n    }\n"
      "    package Sights {\n        private import Defs::**;\n        part v { part w2 : Wheel; }\n    }\n"
      "    package Other { part def D { attribute d; } part o : Hub; }\n}\n";
  const auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
  const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find("part def Wheel"))};
  auto layer = layer_of(builder, sources, uri, live);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  ASSERT_TRUE(layer.value()->member.has_value());
  // The definition, the usage that names it and the package whose recursive
  // import walks the one owning it; not the importing packages.
  const std::vector<std::uint32_t> made = live_offsets(*layer.value());
  const std::vector<std::uint32_t> expected = {live[0], static_cast<std::uint32_t>(text.find("part u1")),
                                               static_cast<std::uint32_t>(text.find("package Sights"))};
  EXPECT_EQ(made, expected);
  ASSERT_TRUE(layer.value()->seed.reexpanded_imports);
  EXPECT_EQ(layer.value()->seed.reexpanded_imports->size(), 3u) << "the imports of Defs and of the package";
  const std::vector<std::string> versions = {
      text,
      replaced("part def Wheel", "part def Wxheel"),  // out of the imported sets
      text,
      replaced("part def Wheel", "part def Wheels"),
      replaced("attribute n : ScalarValues::Real;", "attribute nx : ScalarValues::Real; part def Spoke;"),
      text};
  build_versions_on_layer(builder, sources, layer.value(), versions, uri, true, "refused", true);
  if (HasFatalFailure()) return;
  // A live definition renamed as a frozen one that the imports bring (`Hub`
  // in the package owning it) is not the layer's.
  sources.back() = sources.back().with_text(replaced("part def Wheel", "part def Hub"));
  EXPECT_FALSE(on_layer(builder, sources, layer.value()).has_value());
}

// The Vehicle Example's file: a letter typed into the first definition's
// name of each nested package of `Definitions`, which `Definitions` imports
// (`public import PartDefinitions::*;` ...) and the package imports in turn
// (`public import Definitions::*;`). The layer asked for the innermost
// members holding what `package_members_reading` gives keeps those imports
// frozen, made again per build, instead of making `Definitions` live whole:
// where it is made, the letter and the letter taken away each give the full
// build. A letter whose readers make a whole nested package live (a member
// without a body reads it: `individual def Vehicle_1:>Vehicle;`) still
// widens to `Definitions`, whose import of that package names live rows.
TEST(PackageMemberLayerRelease, LettersInTheNestedPackagesOfTheDefinitionsStandOnLayersGivingTheFullBuild) {
  const auto file = vehicle_file_on_layers("file:///package-member-layer/vehicle-definitions.sysml");
  if (!file) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string& text = file->text;
  const std::size_t definitions = text.find("package Definitions");
  const std::size_t definitions_end = file->definitions_end;
  ASSERT_NE(definitions, std::string::npos);
  ASSERT_NE(definitions_end, std::string::npos);
  const std::vector<std::string> packages = {"PartDefinitions",        "PortDefinitions",      "ItemDefinitions",
                                             "SignalDefinitions",      "InterfaceDefinitions", "AllocationDefinitions",
                                             "ActionDefinitions",      "StateDefinitions",     "RequirementDefinitions",
                                             "AttributeDefinitions",   "IndividualDefinitions"};
  std::size_t served = 0;
  std::vector<std::string> refusals;
  for (const std::string& package : packages) {
    SCOPED_TRACE("a letter in " + package);
    const std::size_t at = text.find("package " + package, definitions);
    ASSERT_LT(at, definitions_end);
    const std::optional<DefinitionLetter> letter = definition_letter(text, at);
    ASSERT_TRUE(letter.has_value());
    ASSERT_LT(letter->place, definitions_end);
    const std::size_t place = letter->place;
    const auto reading = publication::package_members_reading(file->whole, file->uri, static_cast<std::uint32_t>(place),
                                                              std::vector<std::string>{letter->name});
    ASSERT_TRUE(reading.has_value());
    const std::vector<std::uint32_t> live = innermost_units_holding(file->units, *reading);
    ASSERT_FALSE(live.empty());
    std::size_t live_bytes = 0;
    const auto refused = type_on_layer_of(*file, live, place, [&](const pipeline::SharedStratum& layer) {
      EXPECT_TRUE(layer->member->below_first_level);
      for (const sysml_parser::Span& span : layer->member->live_members) {
        EXPECT_NE(span.offset, definitions) << "the definitions package is live whole";
        live_bytes += span.len;
      }
      ASSERT_TRUE(layer->seed.reexpanded_imports);
      EXPECT_FALSE(layer->seed.reexpanded_imports->empty());
    });
    if (HasFatalFailure()) return;
    if (refused) {
      refusals.push_back(package + ": " + *refused);
      continue;
    }
    ::testing::Test::RecordProperty("live_share_" + package, static_cast<int>(1000 * live_bytes / text.size()));
    ++served;
  }
  RecordProperty("letters_served", static_cast<int>(served));
  // (Before, every one of them widened to `Definitions` and was refused.)
  EXPECT_GE(served, 4u) << refusals.size() << " refused, the first: "
                        << (refusals.empty() ? std::string() : refusals.front());
}

// The bytes of the package named `name` at or after `from` in `text`, from
// its keyword to its closing brace.
sysml_parser::Span package_span(const std::string& text, const std::string& name, std::size_t from) {
  const std::size_t at = text.find("package " + name, from);
  std::size_t depth = 0;
  std::size_t end = text.find('{', at);
  for (; end < text.size(); ++end) {
    if (text[end] == '{') ++depth;
    if (text[end] == '}' && --depth == 0) break;
  }
  return sysml_parser::Span(static_cast<std::uint32_t>(at), 0, 0, static_cast<std::uint32_t>(end + 1 - at));
}

// The Vehicle Example's file, each nested package of `Definitions` asked
// live whole with the units that read it by target, as an editor's session
// asks it (the package is the unit around a letter there: none of them
// holds a smaller unit of 4 KiB). `Definitions` imports each (`public
// import PartDefinitions::*;`) and the file's package imports
// `Definitions`: those imports stay frozen, the first resolved again by
// each build on the layer (its target is the live package), the second
// made again. A letter typed into the first definition's name and taken
// away gives the full build (findings, symbols, identities); the live
// package renamed is not the layer's (its frozen importer would no longer
// find it). `AttributeDefinitions` imports packages of its own (what
// `Definitions` brings of it is found under names no row of the layer
// tells): its importer is made live, which the file's package imports, and
// the layer is refused.
TEST(PackageMemberLayerRelease, NestedPackagesOfTheDefinitionsAskedWholeStandOnLayersGivingTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  const std::string text = vehicle_model_text();
  if (release.library.empty() || text.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string uri = "file:///package-member-layer/vehicle-definitions-whole.sysml";
  const SemanticPublication whole = build_alone(release, uri, text);
  const std::size_t definitions = text.find("package Definitions");
  ASSERT_NE(definitions, std::string::npos);
  const std::vector<std::string> packages = {"PartDefinitions",        "PortDefinitions",      "ItemDefinitions",
                                             "SignalDefinitions",      "InterfaceDefinitions", "AllocationDefinitions",
                                             "ActionDefinitions",      "StateDefinitions",     "RequirementDefinitions",
                                             "AttributeDefinitions",   "IndividualDefinitions"};
  std::vector<std::string> served;
  std::vector<std::string> refused;
  for (const std::string& package : packages) {
    SCOPED_TRACE("a letter in " + package);
    const sysml_parser::Span unit = package_span(text, package, definitions);
    ASSERT_LT(unit.end(), text.size());
    auto asked = sysml_query::package_members_reading_targets(whole, uri, unit);
    ASSERT_TRUE(asked.has_value());
    asked->push_back(unit);
    std::sort(asked->begin(), asked->end(),
              [](const sysml_parser::Span& a, const sysml_parser::Span& b) { return a.offset < b.offset; });
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
    const auto chosen = sysml_query::package_member_layer_live(builder, sources.back(), *asked);
    if (chosen.refused) {
      refused.push_back(package + ": " + *chosen.refused);
      continue;
    }
    std::vector<std::uint32_t> live;
    std::size_t live_bytes = 0;
    for (const sysml_parser::Span& span : chosen.live) {
      EXPECT_NE(span.offset, definitions) << "the definitions package is live whole";
      live.push_back(span.offset);
      live_bytes += span.len;
    }
    EXPECT_TRUE(std::find(live.begin(), live.end(), unit.offset) != live.end()) << "the package is not live";
    auto layer = layer_of(builder, sources, uri, live);
    ASSERT_TRUE(layer.ok()) << "the live set chosen is refused: " << layer.error().debug_string();
    ASSERT_TRUE(layer.value()->seed.retargeted_imports) << "no import is resolved again";
    EXPECT_FALSE(layer.value()->member->kept_names.empty());
    const std::optional<DefinitionLetter> letter = definition_letter(text, unit.offset);
    ASSERT_TRUE(letter.has_value());
    ASSERT_LT(letter->place, unit.end());
    type_and_take_away(builder, sources, layer.value(), text, letter->place, uri, live.size(), true);
    if (HasFatalFailure()) return;
    // The package renamed: its importer's look-up would find nothing.
    const std::size_t name_at = unit.offset + std::string("package ").size() + 1;
    sources.back() = sources.back().with_text(text.substr(0, name_at) + "x" + text.substr(name_at));
    EXPECT_FALSE(on_layer(builder, sources, layer.value()).has_value()) << "the renamed package stands on the layer";
    ::testing::Test::RecordProperty("live_share_" + package, static_cast<int>(1000 * live_bytes / text.size()));
    served.push_back(package);
  }
  RecordProperty("packages_served", static_cast<int>(served.size()));
  EXPECT_EQ(served.size(), packages.size() - 1) << refused.size() << " refused, the first: "
                                                << (refused.empty() ? std::string() : refused.front());
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused.front().starts_with("AttributeDefinitions")) << refused.front();
}

// The Vehicle Example's file: `PartDefinitions` asked live whole with the
// units that read it by target (as a session asks it) keeps more than three
// quarters of the file live, every part usage of the model reading one of
// its definitions. The session then asks for a definition inside it whose
// body the typing stays in (`Vehicle`, `Engine`) with what reads that one:
// the layer is made of the text after a letter typed into a usage's name
// there, with that name as it was spelled before (its readers live too), and
// the letter taken away, letters typed into the definition's own name and
// into another usage's, each give the full build (findings, symbols,
// identities).
TEST(PackageMemberLayerRelease, ADefinitionInsideAPackageTooWideForALayerStandsOnItsOwnLayerGivingTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  const std::string text = vehicle_model_text();
  if (release.library.empty() || text.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string uri = "file:///package-member-layer/vehicle-definition-inside.sysml";
  const SemanticPublication whole = build_alone(release, uri, text);
  const std::size_t definitions = text.find("package Definitions");
  ASSERT_NE(definitions, std::string::npos);
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
  // What a layer of `unit` with the units reading it by target keeps live.
  const auto live_of = [&](const sysml_parser::Span& unit) {
    auto asked = sysml_query::package_members_reading_targets(whole, uri, unit);
    EXPECT_TRUE(asked.has_value());
    if (!asked) return sysml_resolution::pipeline::PackageMemberLiveSet{};
    asked->push_back(unit);
    std::sort(asked->begin(), asked->end(),
              [](const sysml_parser::Span& a, const sysml_parser::Span& b) { return a.offset < b.offset; });
    return sysml_query::package_member_layer_live(builder, sources.back(), *asked);
  };
  const auto bytes_of = [](const std::vector<sysml_parser::Span>& spans) {
    std::size_t held = 0;
    for (const sysml_parser::Span& span : spans) held += span.len;
    return held;
  };
  const sysml_parser::Span package = package_span(text, "PartDefinitions", definitions);
  const auto wide = live_of(package);
  ASSERT_FALSE(wide.refused.has_value()) << *wide.refused;
  EXPECT_GT(4 * bytes_of(wide.live), 3 * text.size()) << "the package is no longer too wide for a layer";
  const auto with = [&](std::size_t at) { return text.substr(0, at) + "x" + text.substr(at); };
  struct Case {
    std::string definition;
    // A usage's name inside it, and another one's.
    std::string usage;
    std::string other;
  };
  const std::vector<Case> cases = {
      {"part def Vehicle", "attribute dryMass", "port statusPort"},
      {"part def Engine", "attribute peakHorsePower", "port fuelCmdPort"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    const std::size_t begin = text.find(c.definition, package.offset);
    ASSERT_LT(begin, package.end());
    const auto units = sysml_query::package_member_units_holding(builder, sources.back(),
                                                                 sysml_parser::Span(begin + 1, 0, 0, 1));
    ASSERT_TRUE(units.has_value());
    ASSERT_GE(units->size(), 2u);
    const sysml_parser::Span unit = units->front();
    ASSERT_EQ(unit.offset, begin) << "the definition is no unit of its own";
    const auto chosen = live_of(unit);
    ASSERT_FALSE(chosen.refused.has_value()) << *chosen.refused;
    EXPECT_LE(4 * bytes_of(chosen.live), 3 * text.size());
    std::vector<std::uint32_t> live;
    for (const sysml_parser::Span& span : chosen.live) {
      EXPECT_FALSE(span.offset <= package.offset && package.end() <= span.end()) << "the package is live whole";
      live.push_back(span.offset);
    }
    ASSERT_TRUE(std::find(live.begin(), live.end(), unit.offset) != live.end());
    const std::size_t usage = text.find(c.usage, begin) + c.usage.find(' ') + 2;
    const std::size_t other = text.find(c.other, begin) + c.other.find(' ') + 2;
    const std::size_t name = begin + c.definition.size() - 2;
    ASSERT_LT(usage, unit.end());
    ASSERT_LT(other, unit.end());
    // The layer made after the letter, as the session makes it (the live
    // members after it one byte further on).
    std::vector<std::uint32_t> live_after = live;
    for (std::uint32_t& offset : live_after) offset += offset > usage ? 1 : 0;
    sources.back() = sources.back().with_text(with(usage));
    (void)builder->syntax_authority()->parse_source_record(sources.back());
    const std::string spelled = c.usage.substr(c.usage.find(' ') + 1);
    const std::vector<std::string> before = {spelled};
    auto layer = sysml_query::build_package_member_layer(builder, sources, {}, uri, live_after,
                                                         pipeline::LibraryBaseline::Admitted, nullptr, nullptr, before);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    for (const sysml_parser::Span& span : layer.value()->member->live_members) {
      EXPECT_FALSE(span.offset <= package.offset && package.end() <= span.end()) << "the package is live whole";
    }
    build_versions_on_layer(builder, sources, layer.value(), {with(usage), text, with(name), text, with(other), text},
                            uri, true);
    if (HasFatalFailure()) return;
    sources.back() = sources.back().with_text(text);
  }
}

// Packages that alias and names that two packages declare, below the first
// level. A package owning a live unit may alias a frozen element (what the
// alias brings is found under its own name, a frozen member's); an alias of
// a live unit makes the alias's package live. A live definition's name that
// another package owning a live unit declares too is no clash: only its own
// package's frozen names are. Each layer is made and every build on it is
// the full build.
TEST(PackageMemberLayer, AliasesAndNamesOfTwoPackagesBelowTheFirstLevel) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///package-member-layer/aliases.sysml";
  const std::string text =
      "package P {\n    package Defs {\n        alias Num for ScalarValues::Real;\n"
      "        part def Wheel { attribute n : Num; }\n        part def Hub { attribute h; }\n    }\n"
      "    package Others {\n        part def Wheel { attribute w; }\n"
      "        part def User { part u : Defs::Wheel; part v : Wheel; }\n    }\n"
      "    package Spare { part def S { attribute s; } }\n"
      "    package Spare2 { part def T { attribute t; } }\n}\n";
  const auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
  const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find("part def Wheel"))};
  auto layer = layer_of(builder, sources, uri, live);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  // The definition and the one that reads it in the package that declares
  // `Wheel` too; `Defs` (which aliases) and `Others`' `Wheel` frozen.
  const std::vector<std::uint32_t> made = live_offsets(*layer.value());
  EXPECT_EQ(made, (std::vector<std::uint32_t>{live[0], static_cast<std::uint32_t>(text.find("part def User"))}));
  const std::vector<std::string> versions = {
      replaced("attribute n : Num;", "attribute nx : Num;"), text,
      replaced("part def Wheel {", "part def Wxheel {"),  // renamed: `User` no longer finds it
      text};
  build_versions_on_layer(builder, sources, layer.value(), versions, uri, true, "refused", true);
  if (HasFatalFailure()) return;
  // A live definition renamed as the frozen member of its own package, or
  // as the alias, is not the layer's.
  for (const std::string name : {"Hub", "Num"}) {
    sources.back() = sources.back().with_text(replaced("part def Wheel {", "part def " + name + " {"));
    EXPECT_FALSE(on_layer(builder, sources, layer.value()).has_value()) << name;
  }
  // An alias of the live definition: its package is live whole.
  const std::string aliased = replaced("alias Num for ScalarValues::Real;", "alias Num for Wheel;");
  sources.back() = sources.back().with_text(aliased);
  (void)builder->syntax_authority()->parse_source_record(sources.back());
  const std::uint32_t in_aliased[] = {static_cast<std::uint32_t>(aliased.find("part def Wheel"))};
  auto widened = sysml_query::build_package_member_layer(builder, sources, {}, uri, in_aliased,
                                                         pipeline::LibraryBaseline::Admitted, nullptr);
  if (widened.ok()) {
    for (const sysml_parser::Span& span : widened.value()->member->live_members) {
      EXPECT_NE(span.offset, in_aliased[0]) << "the aliased definition is live without its package";
    }
  }
}

// Letters typed into declared names inside nested packages of the Vehicle
// file that hold at least 4 KiB, each on the layer a session asks for
// there: the innermost such package around the letter, with the units
// that read it by target, widened as the layer widens them
// (`package_member_layer_live`: among them the packages that recursive
// imports walk from above a live one, `import
// VehicleConfigurations::VehicleConfiguration_b::**`). Each build on the
// layer, of the text with the letter and of the text again, is the full
// build. A letter in `PartDefinitions` keeps `Definitions` frozen (its
// import of the live package is resolved again by each build), but the
// package's readers hold more than three quarters of the file, which a
// session does not take (it tries the definition typed in); in two copies
// the layer is built. In two copies of the file inside one package the
// letters, in the first copy, keep the second frozen whole.
void expect_nested_layers_give_the_full_build(const testing::ReleaseSources& release, const std::string& text,
                                              const std::string& uri, std::size_t copy_end) {
  const auto whole = std::make_shared<const SemanticPublication>(build_alone(release, uri, text));
  // Declared names: in `PartsTree` of `VehicleConfiguration_b`, in its
  // `DiscreteInteractions`, in the fuel economy analysis, in the part
  // definitions.
  const std::vector<std::pair<std::string, bool>> places_in = {{"part leftHalfAxle", true},
                                                               {"part vehicle_b", true},
                                                               {"part def Engine", true},
                                                               {"part driver : Driver", true},
                                                               {"attribute wayPoint", true}};
  std::size_t built_count = 0;
  for (const auto& [where, served] : places_in) {
    const std::size_t found = text.find(where);
    ASSERT_NE(found, std::string::npos) << where;
    // After the first letter of the declared name.
    const std::size_t place = found + where.find(' ', where.starts_with("part def ") ? 5 : 0) + 2;
    SCOPED_TRACE("a letter in " + where);
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
    (void)build_all(builder, sources);
    const auto around = sysml_query::package_member_units_holding(
        builder, sources.back(), sysml_parser::Span(place - 1, 0, 0, 2));
    ASSERT_TRUE(around.has_value());
    std::optional<sysml_parser::Span> unit;
    for (std::size_t i = 0; i + 1 < around->size() && !unit; ++i) {
      if ((*around)[i].len >= 4096) unit = (*around)[i];
    }
    ASSERT_TRUE(unit.has_value()) << "no nested package of 4 KiB around it";
    auto asked = sysml_query::package_members_reading_targets(*whole, uri, *unit);
    ASSERT_TRUE(asked.has_value());
    asked->push_back(*unit);
    const auto chosen = sysml_query::package_member_layer_live(builder, sources.back(), *asked);
    EXPECT_EQ(!chosen.refused.has_value(), served) << chosen.refused.value_or("");
    if (chosen.refused) continue;
    std::vector<std::uint32_t> live;
    std::size_t live_bytes = 0;
    for (const sysml_parser::Span& span : chosen.live) {
      live.push_back(span.offset);
      live_bytes += span.len;
    }
    if (where == "part def Engine" && copy_end == text.size()) {
      EXPECT_GE(4 * live_bytes, 3 * text.size()) << "the part definitions' readers hold less than they did";
      continue;
    }
    EXPECT_LT(4 * live_bytes, 3 * text.size()) << "more than three quarters of the file live";
    EXPECT_LE(chosen.live.back().end(), copy_end) << "a member of the other copy is live";
    auto layer = layer_of(builder, sources, uri, live);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    ASSERT_TRUE(layer.value()->member.has_value());
    EXPECT_EQ(layer.value()->member->below_first_level, served);
    pipeline::SharedStratum current = layer.value();
    const std::string typed = text.substr(0, place) + "x" + text.substr(place);
    for (const std::string* version : {&typed, &text}) {
      sources.back() = sources.back().with_text(*version);
      (void)builder->syntax_authority()->parse_source_record(sources.back());
      auto request = on_layer(builder, sources, current);
      ASSERT_TRUE(request.has_value()) << "refused, " << live.size() << " live";
      current = request->library_stratum;
      auto built = pipeline::run_publication_build(std::move(*request));
      ASSERT_TRUE(built.ok()) << built.error().debug_string();
      expect_full_build(built.value(), build_all(builder, sources), uri);
      // Identified over the layer's identities, though the live members lie
      // under several frozen packages (and the package itself).
      EXPECT_NE(built.value().index().identities.get().library, nullptr) << "identified over the whole model";
    }
    ::testing::Test::RecordProperty("live_share_" + std::to_string(built_count), static_cast<int>(1000 * live_bytes / text.size()));
    ++built_count;
  }
  EXPECT_GE(built_count, 3U);
}

TEST(PackageMemberLayerRelease, LayersOfTheNestedPackagesASessionAsksForGiveTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  const std::string text = vehicle_model_text();
  if (release.library.empty() || text.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  expect_nested_layers_give_the_full_build(release, text, "file:///package-member-layer/vehicle-nested.sysml",
                                           text.size());
}

TEST(PackageMemberLayerRelease, LayersOfTheNestedPackagesOfOneOfTwoCopiesKeepTheOtherFrozen) {
  const auto release = testing::ReleaseSources::load();
  const std::string vehicle = vehicle_model_text();
  if (release.library.empty() || vehicle.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string text = two_copies_in_one_package(vehicle);
  const std::size_t second = text.find("package SimpleVehicleModel_1");
  ASSERT_NE(second, std::string::npos);
  expect_nested_layers_give_the_full_build(release, text, "file:///package-member-layer/vehicle-nested-two.sysml",
                                           second);
}

// Two nested packages named `Configuration`, each imported by its owner;
// `import_line` is put at the top of the root package.
std::string two_configurations(const std::string& import_line) {
  const std::string text =
      "package Sequences {\n"
      "    private import ScalarValues::*;\n"
      "    IMPORT"
      "    package Model { part def Run { part producer; part server; } }\n"
      "    package Outside {\n"
      "        private import Model::*;\n"
      "        private import Configuration::*;\n"
      "        package Configuration {\n"
      "            part producer_2 { attribute someTopic : String; }\n"
      "            part server_2;\n"
      "        }\n"
      "        part realization_2 : Run {\n"
      "            part :>> producer :> producer_2;\n"
      "            part :>> server :> server_2;\n"
      "        }\n"
      "    }\n"
      "    package Realization {\n"
      "        private import Model::*;\n"
      "        private import Configuration::*;\n"
      "        package Configuration {\n"
      "            part producer_2 { attribute someTopic : String; }\n"
      "            part server_2;\n"
      "        }\n"
      "        part realization_2 : Run { part :>> producer :> producer_2; }\n"
      "    }\n"
      "}\n";
  return replaced_in(text, "IMPORT", import_line);
}

// Two nested packages of one name (`Configuration`), one in a member the
// file's package imports: a layer whose live units are the other one and
// the sibling usage that reads it through its package's import
// (`private import Configuration::*`) cannot have that import resolved
// again to the live package, since over the frozen tables the name also
// finds the imported one. The layer widens to the package around them;
// a letter in a name, the letter taken away and a letter in another name
// of the part each give the full build there.
TEST(PackageMemberLayerRelease, AnImportOfALiveNestedPackageWhoseNameAnotherBearsGivesTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "no release library";
  const std::string uri = "file:///package-member-layer/two-configurations.sysml";
  const std::string text = two_configurations("public import Realization::*;\n");
  const auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
  const std::string lettered = replaced("part producer_2 {", "part pxroducer_2 {");
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = sources_with(release, uri, lettered, builder);
  const std::uint32_t live[] = {static_cast<std::uint32_t>(lettered.find("package Configuration")),
                                static_cast<std::uint32_t>(lettered.find("part realization_2"))};
  const std::vector<std::string> before = {"producer_2"};
  auto layer = sysml_query::build_package_member_layer(builder, sources, {}, uri, live,
                                                       pipeline::LibraryBaseline::Admitted, nullptr, nullptr, before);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  ASSERT_TRUE(layer.value()->member.has_value());
  EXPECT_EQ(live_offsets(*layer.value()),
            (std::vector<std::uint32_t>{static_cast<std::uint32_t>(lettered.find("package Outside"))}));
  const std::vector<std::string> versions = {lettered, text, replaced("attribute someTopic", "attribute sxomeTopic"),
                                             text};
  build_versions_on_layer(builder, sources, layer.value(), versions, uri, true);
}

// A frozen package's member row is taken from the build before on the same
// layer when its own keys there (its live members' names) are the same:
// renames of the live nested package that change what the package holds
// (its name then hides what the package's import of a frozen one brings,
// then no longer does) give the full build each, every build handed the
// one before (checked builds gather the kept rows again and compare).
TEST(PackageMemberLayerRelease, RenamesOfALiveMemberThatHideAnImportedNameGiveTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "no release library";
  const std::string uri = "file:///package-member-layer/hidden-import.sysml";
  const auto text = [](std::string_view name) {
    return "package P {\n  package Other {\n    part def Wheel;\n    part def Rim;\n  }\n"
           "  private import Other::*;\n  package " + std::string(name) +
           " {\n    part def Hub {\n      attribute mass;\n    }\n    part h : Hub;\n  }\n"
           "  part def Car {\n    attribute count;\n  }\n}\n";
  };
  const std::string first = text("Inner");
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = sources_with(release, uri, first, builder);
  const std::uint32_t live[] = {static_cast<std::uint32_t>(first.find("package Inner"))};
  auto layer = sysml_query::build_package_member_layer(builder, sources, {}, uri, live,
                                                       pipeline::LibraryBaseline::Admitted, nullptr);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  ASSERT_TRUE(layer.value()->member.has_value());
  std::vector<std::string> versions;
  for (const std::string_view name : {"Innerx", "Inner", "Whee", "Wheel", "Wheelx", "Wheel", "Rim", "Rimx", "Inner"}) {
    versions.push_back(text(name));
  }
  build_versions_on_layer(builder, sources, layer.value(), versions, uri, true, "refused", true);
}

// A nested package beside the import of it in its package
// (`private import Configuration::*`), asked for live with the sibling that
// reads it, on a builder that built the whole workspace first (the library
// is known). Whether a look-up from that import can also find another
// element of the package's name decides the layer: where it can (a package
// of that name that a namespace around the import brings in by its own
// import, or a library package brought in so: `KerML::*` brings
// `KerML::Core`), the import is not resolved again over the frozen tables
// (there it would find the other one too: `server_2`, or the live
// `Classifier` beside the library's, ambiguous) and the layer widens to
// the package around it; where nothing else of
// that name is reached (the other `Configuration` lies in a package nobody
// imports) the import stays frozen and the layer keeps the two. Letters
// in a name, taken away, and in a name inside the package each give the
// full build on the layer.
TEST(PackageMemberLayerRelease, AnImportOfALiveNestedPackageStaysFrozenOnlyWhereNoOtherOfItsNameIsReached) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "no release library";
  struct Case {
    std::string what;
    std::string text;
    std::string typed_from;
    std::string typed_to;
    std::string inner_from;
    std::string inner_to;
    bool widens = false;
  };
  const auto with_import = [](const std::string& line) { return two_configurations(line); };
  const std::vector<Case> cases = {
      {"the other package of its name is brought in by the root package's import",
       with_import("public import Realization::*;\n"), "part producer_2 {", "part pxroducer_2 {",
       "attribute someTopic", "attribute sxomeTopic", true},
      {"the other package of its name lies in a package nobody imports", with_import(""), "part producer_2 {",
       "part pxroducer_2 {", "attribute someTopic", "attribute sxomeTopic", false},
      {"a library package of its name is brought in by the root package's import",
       "package Metamodel {\n"
       "    private import KerML::*;\n"
       "    package Outside {\n"
       "        private import Core::*;\n"
       "        package Core {\n"
       "            part def Engine { attribute mass; }\n"
       "            part def Wheel;\n"
       "            part def Classifier;\n"
       "        }\n"
       "        part engine : Engine {\n"
       "            part wheel : Wheel;\n"
       "            part classified : Classifier;\n"
       "        }\n"
       "    }\n"
       "    package Other { part def Frame; }\n"
       "}\n",
       "part def Engine {", "part def Exngine {", "attribute mass", "attribute mxass", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string uri = "file:///package-member-layer/reached-names.sysml";
    const std::string lettered = replaced_in(c.text, c.typed_from, c.typed_to);
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    std::vector<SourceDocument> sources = sources_with(release, uri, lettered, builder);
    (void)build_all(builder, sources);
    const std::size_t package_at = lettered.find("package Outside");
    const std::size_t nested_at = lettered.find("package ", package_at + 1);
    const std::size_t reader_at = lettered.find("    part ", lettered.find("\n        }\n", nested_at)) + 4;
    const std::uint32_t live[] = {static_cast<std::uint32_t>(nested_at), static_cast<std::uint32_t>(reader_at)};
    auto layer = sysml_query::build_package_member_layer(builder, sources, {}, uri, live,
                                                         pipeline::LibraryBaseline::Admitted, nullptr);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    ASSERT_TRUE(layer.value()->member.has_value());
    const std::vector<std::uint32_t> expected =
        c.widens ? std::vector<std::uint32_t>{static_cast<std::uint32_t>(package_at)}
                 : std::vector<std::uint32_t>(std::begin(live), std::end(live));
    EXPECT_EQ(live_offsets(*layer.value()), expected);
    const std::vector<std::string> versions = {lettered, c.text, replaced_in(c.text, c.inner_from, c.inner_to),
                                               c.text};
    build_versions_on_layer(builder, sources, layer.value(), versions, uri, true);
  }
}

// The shares of the passes over a layer made on the library stratum start
// from what the layer's own build held over its rows past the stratum's: its
// implied-specialisation and redefinition shares are those a fill without
// that state makes over the same seed (the end-feature input and walk, the
// objectives' and results' walks, the role reach, the parameter lists, the
// visitor features and a package-level connection's featuring alike), and letters that respell the specialisation
// of a live member (which the frozen rows' shares must not read) build on
// the layer as the full build does: the live member's parameters, objective,
// redefinitions and its ends' redefinitions found through another
// supertype, through none, through two, and its invocations' arguments
// given otherwise.
TEST(PackageMemberLayerRelease, ALayersSharesStartFromItsOwnPassesAndLettersRespellingALiveSpecialisationGiveTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///package-member-layer/shares.sysml";
  const std::string text =
      "package Shares {\n  private import ScalarValues::*;\n"
      "  part def Vehicle { attribute mass : Real; port fuelIn : FuelPort; }\n"
      "  port def FuelPort { in item fuel : Fuel; }\n  item def Fuel;\n  part def Tank { attribute volume : Real; }\n"
      "  enum def Colour { enum red; enum green; }\n"
      "  calc def Area { in width : Real; in height : Real; return area : Real; }\n"
      "  calc def Square :> Area { in side : Real; in other : Real; return : Real; }\n"
      "  case def Check { subject v : Vehicle; objective goal; }\n"
      "  case def FuelCheck :> Check { subject v : Vehicle; objective fuelGoal; }\n"
      "  connection def Pipe { end part source : Tank; end part target : Tank; }\n"
      "  connection def Hose :> Pipe { end part :>> source; end part :>> target; }\n"
      "  state def Mode { entry; then off; state off; state on; transition off_on first off accept refill : Fuel then on; }\n"
      "  action def Drive { in speed : Real; }\n  action def Cruise :> Drive { in target : Real; }\n"
      "  part def Car :> Vehicle {\n    attribute colour : Colour;\n    calc area : Area { return : Real; }\n"
      "    part tanks : Tank[2];\n    connection hose : Hose connect tanks[1] to tanks[1];\n  }\n"
      "  part def Live :> Car {\n    attribute :>> mass = 5;\n    calc sq : Square { in side = 2.0; }\n"
      "    action cruise : Cruise { in target = 3.0; }\n  }\n"
      "  calc def Cube :> Square { in edge : Real; return : Real; }\n"
      "  case def Refuel :> FuelCheck { subject v : Car; objective refuelGoal; }\n"
      "  connection def Line :> Pipe { end part inlet : Tank; end part outlet : Tank; }\n"
      "  part def Sized { attribute a = Area(width = 1.0, height = 2.0); attribute b = Area(3.0, 4.0).area; }\n"
      "  part def Built { attribute c = Area(width = 5.0, height = 6.0); attribute d = Area(7.0, 8.0).area; }\n"
      "  part tankA : Tank;\n  part tankB : Tank;\n  connection pipe : Pipe connect tankA to tankB;\n}\n";
  const auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
  struct Case {
    const char* what;
    std::string live;  ///< the text the live member begins with
    std::vector<std::string> versions;
  };
  const std::vector<Case> cases = {
      {"a part definition's supertype", "part def Live",
       {text, replaced("part def Live :> Car", "part def Live :> Vehicle"), replaced("part def Live :> Car", "part def Live :> Cars"),
        replaced("part def Live :> Car", "part def Live :> Car, Tank"), text}},
      {"a calculation definition's supertype", "calc def Cube",
       {text, replaced("calc def Cube :> Square", "calc def Cube :> Area"),
        replaced("calc def Cube :> Square", "calc def Cube :> Squares"), text}},
      {"a case definition's supertype", "case def Refuel",
       {text, replaced("case def Refuel :> FuelCheck", "case def Refuel :> Check"),
        replaced("case def Refuel :> FuelCheck", "case def Refuel :> FuelChecks"), text}},
      // Its ends redefine those of its supertype by position: the walk of
      // the end features its layer's build kept must not stand for one over
      // other generals.
      {"a connection definition's supertype, whose ends its own redefine", "connection def Line",
       {text, replaced("connection def Line :> Pipe", "connection def Line :> Hose"),
        replaced("connection def Line :> Pipe", "connection def Line :> Pipes"),
        replaced("connection def Line :> Pipe", "connection def Line"), text}},
      // Its invocations are marked to be typed inside the loop (arguments by
      // name, a member of the result read): the marks of the layer's rows
      // its build kept must not stand for other arguments.
      {"an invocation's arguments, by name and by position", "part def Built",
       {text, replaced("Area(width = 5.0, height = 6.0)", "Area(5.0, 6.0)"),
        replaced("Area(7.0, 8.0).area", "Area(7.0, 8.0)"),
        replaced("Area(width = 5.0, height = 6.0)", "Area(height = 6.0, width = 5.0)"), text}},
  };
  const auto same_apply = [](const resolve::LibraryApplyShares& a, const resolve::LibraryApplyShares& b) {
    const bool same_base = (a.end_feature_base == nullptr) == (b.end_feature_base == nullptr) &&
                           (a.end_feature_base == nullptr || (a.end_feature_base->first == b.end_feature_base->first &&
                                                              a.end_feature_base->lists == b.end_feature_base->lists &&
                                                              a.end_feature_base->edges == b.end_feature_base->edges));
    return same_base && a.end_feature_input == b.end_feature_input && a.literals_at == b.literals_at &&
           a.rules_at == b.rules_at && a.objectives == b.objectives && a.roles == b.roles && a.additions == b.additions;
  };
  const auto same_redefinitions = [](const resolve::LibraryRedefinitionShares& a,
                                     const resolve::LibraryRedefinitionShares& b) {
    const bool same_parameters = a.parameters != nullptr && b.parameters != nullptr &&
                                 a.parameters->parameters == b.parameters->parameters &&
                                 a.parameters->links == b.parameters->links &&
                                 a.parameters->additions == b.parameters->additions;
    return same_parameters && a.results == b.results && a.visitor == b.visitor && a.any == b.any &&
           a.additions == b.additions;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
    const auto built = std::make_shared<const SemanticPublication>(build_all(builder, sources));
    const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find(c.live))};
    auto layer = sysml_query::build_package_member_layer(builder, sources, {}, uri, live,
                                                         pipeline::LibraryBaseline::Admitted, nullptr, built);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    ASSERT_TRUE(layer.value()->member.has_value());
    EXPECT_EQ(live_offsets(*layer.value()), std::vector<std::uint32_t>(std::begin(live), std::end(live)));
    expect_given_in_one_run(*layer.value());

    // The same seed's shares made again by a fill that has no state of the
    // layer's build to start from.
    const library::LibraryStratum& made = *layer.value();
    ASSERT_TRUE(made.seed.library);
    resolve::ResolutionSeed again = made.seed;
    again.pass_shares = std::make_shared<resolve::LibraryPassShares>();
    resolve::fill_library_pass_shares(made.seed.library->model, again, nullptr, nullptr);
    for (const resolve::ShareStep step :
         {resolve::ShareStep::Apply, resolve::ShareStep::Redefinitions, resolve::ShareStep::ConnectorFeaturing}) {
      const auto step_code = static_cast<std::uint32_t>(step);
      const auto keys = made.seed.pass_shares->keys_of(step_code);
      ASSERT_FALSE(keys.empty());
      EXPECT_EQ(keys, again.pass_shares->keys_of(step_code));
      for (const auto& key : keys) {
        const auto ours = made.seed.pass_shares->find(step_code, key);
        const auto theirs = again.pass_shares->find(step_code, key);
        ASSERT_TRUE(ours != nullptr && theirs != nullptr);
        if (step == resolve::ShareStep::Apply) {
          EXPECT_TRUE(same_apply(*std::static_pointer_cast<const resolve::LibraryApplyShares>(ours),
                                 *std::static_pointer_cast<const resolve::LibraryApplyShares>(theirs)));
        } else if (step == resolve::ShareStep::ConnectorFeaturing) {
          EXPECT_EQ(std::static_pointer_cast<const resolve::LibraryAdditionShares>(ours)->additions,
                    std::static_pointer_cast<const resolve::LibraryAdditionShares>(theirs)->additions);
        } else {
          EXPECT_TRUE(same_redefinitions(*std::static_pointer_cast<const resolve::LibraryRedefinitionShares>(ours),
                                         *std::static_pointer_cast<const resolve::LibraryRedefinitionShares>(theirs)));
        }
      }
    }
    // The facts of the layer's rows, the invocation marks its build kept
    // among them, are those made again.
    const auto facts_code = static_cast<std::uint32_t>(resolve::ShareStep::Facts);
    const auto our_facts =
        std::static_pointer_cast<const resolve::LibraryFacts>(made.seed.pass_shares->find(facts_code, {}));
    const auto their_facts =
        std::static_pointer_cast<const resolve::LibraryFacts>(again.pass_shares->find(facts_code, {}));
    ASSERT_TRUE(our_facts != nullptr && their_facts != nullptr);
    EXPECT_EQ(our_facts->marks, their_facts->marks);
    EXPECT_EQ(std::tuple(our_facts->payloads, our_facts->transition_successions, our_facts->successions,
                         our_facts->segment_forms, our_facts->constructors, our_facts->invocation_marks,
                         our_facts->classified_count, our_facts->results),
              std::tuple(their_facts->payloads, their_facts->transition_successions, their_facts->successions,
                         their_facts->segment_forms, their_facts->constructors, their_facts->invocation_marks,
                         their_facts->classified_count, their_facts->results));
    build_versions_on_layer(builder, sources, layer.value(), c.versions, uri, true);
  }
}

// What a build's resolution holds, counted so that two builds of one text
// whose rows are numbered apart (one on a layer, one whole) compare: the
// implied relationships by kind, the outcomes by tag.
std::map<std::pair<int, int>, std::size_t> resolution_tally(const SemanticPublication& built) {
  std::map<std::pair<int, int>, std::size_t> tally;
  const resolve::ResolutionResults& resolution = built.index().resolution.get();
  for (const resolve::ImpliedRelationship& r : resolution.implied_relationships) ++tally[{0, static_cast<int>(r.kind)}];
  for (const resolve::ReferenceOutcome& o : resolution.outcomes) ++tally[{1, static_cast<int>(o.tag)}];
  return tally;
}

// Letters in the Vehicle Example's file that change what a build on a layer
// implies, each build handed the one before on the same layer as a session
// hands it: a typing broken and mended (the usage then subsets the library's
// default feature instead of inheriting through its type, and back), a
// specialisation broken and mended, a typing typed and taken away. Every
// build is the full build of its text (findings, identities, positions, and
// how many relationships of each kind it implies and outcomes of each tag
// it settles), and between the builds rows were both added and taken away:
// a build that kept a row the text before implied, or missed one it now
// implies, differs from the full build there.
TEST(PackageMemberLayerRelease, LettersThatAddAndRemoveImpliedRowsOnALayerGiveTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  const std::string text = vehicle_model_text();
  if (release.library.empty() || text.empty()) GTEST_SKIP() << "the release's Vehicle Example is not there";
  const std::string uri = "file:///package-member-layer/implied.sysml";
  const auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
  const std::vector<std::string> versions = {
      text,
      replaced("variation part engine:Engine{", "variation part engine:Engin{"),
      text,
      replaced("variation part def TransmissionChoices:>Transmission {",
               "variation part def TransmissionChoices:>Transmissio {"),
      text,
      replaced("abstract part vehicleFamily {", "abstract part vehicleFamily : Vehicle {"),
      text,
      replaced("variation part engine:Engine{", "variation part engine:Engin{"),
      replaced("variation part engine:Engine{", "variation part engine:Engi{"),
      text,
  };
  const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
  std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
  const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find("package VehicleSuperSetModel"))};
  auto layer = layer_of(builder, sources, uri, live);
  ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
  pipeline::SharedStratum current = layer.value();
  publication::SharedPublication last_on_layer;
  std::size_t added = 0;
  std::size_t removed = 0;
  for (std::size_t k = 0; k < versions.size(); ++k) {
    SCOPED_TRACE("version " + std::to_string(k));
    sources.back() = sources.back().with_text(versions[k]);
    (void)builder->syntax_authority()->parse_source_record(sources.back());
    auto request = handed_on(on_layer(builder, sources, current), last_on_layer, current);
    ASSERT_TRUE(request.has_value()) << "refused";
    auto built = pipeline::run_publication_build(std::move(*request));
    ASSERT_TRUE(built.ok()) << built.error().debug_string();
    const SemanticPublication expected = build_all(builder, sources);
    expect_full_build(built.value(), expected, uri);
    EXPECT_EQ(resolution_tally(built.value()), resolution_tally(expected));
    auto shared = std::make_shared<const SemanticPublication>(std::move(built).value());
    if (last_on_layer) {
      // (A letter makes no row: the rows of two builds on the layer are
      // numbered alike.)
      ASSERT_EQ(shared->index().model.tables.elements.size(), last_on_layer->index().model.tables.elements.size());
      const auto& now = shared->index().resolution->implied_relationships;
      const auto& before = last_on_layer->index().resolution->implied_relationships;
      std::vector<resolve::ImpliedRelationship> apart;
      std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(apart));
      added += apart.size();
      apart.clear();
      std::set_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(apart));
      removed += apart.size();
    }
    last_on_layer = std::move(shared);
  }
  EXPECT_GT(added, 0u);
  EXPECT_GT(removed, 0u);
}

// Letters that change what a live member's classes inherit: a member of a
// live definition renamed that the usages beside it inherit (and a frozen
// usage redefines), a supertype typed into a live definition that a
// frozen usage specializes (the redefined feature found through the new
// supertype, lost, met twice), a usage of a live definition given a second
// type. Each version is typed several times, so that a build meets the
// inputs of a walk a build before it made rows of (the rows a walk made of
// a class are kept with what it read, and handed to a later walk of the
// same inputs): every build is the full build, and rows were handed out.
TEST(PackageMemberLayerRelease, LettersChangingWhatALiveMemberInheritsGiveTheFullBuildEachTimeTheyAreTyped) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///package-member-layer/inherits.sysml";
  const std::string text =
      "package Inherits {\n  private import ScalarValues::*;\n"
      "  part def Base { attribute mass : Real; attribute speed : Real; }\n"
      "  part def Light { attribute mass : Real; attribute glow : Real; }\n"
      "  part def Frame {\n    part def Wheel { attribute rim : Real; attribute spokes : Integer; }\n"
      "    part front : Wheel { attribute :>> rim = 1.0; }\n    part rear : Wheel;\n    part spare :> front;\n  }\n"
      "  part def Car :> Base {\n    attribute wheels : Integer;\n    part body : Light { attribute :>> glow = 2.0; }\n  }\n"
      "  part c : Car { attribute :>> mass = 5.0; attribute :>> speed = 6.0; }\n"
      "  part f : Frame { part :>> rear { attribute :>> spokes = 8; } }\n}\n";
  const auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
  struct Case {
    const char* what;
    std::string live;  ///< the text the live member begins with
    std::vector<std::string> versions;
  };
  const std::string rim = replaced("attribute rim : Real;", "attribute rimx : Real;");
  const std::string spokes = replaced("attribute spokes : Integer;", "attribute spoke : Integer;");
  const std::string light = replaced("part def Car :> Base", "part def Car :> Light");
  const std::string both = replaced("part def Car :> Base", "part def Car :> Base, Light");
  const std::string bare = replaced("part def Car :> Base", "part def Car");
  const std::string second = replaced("part rear : Wheel;", "part rear : Wheel, Light;");
  const std::string other = replaced("part rear : Wheel;", "part rear : Light;");
  const std::vector<Case> cases = {
      {"a member of a nested definition renamed, which the usages beside it inherit", "part def Frame",
       {text, rim, text, rim, spokes, text, spokes, text}},
      {"a supertype typed into a definition a frozen usage specializes", "part def Car",
       {text, light, text, light, both, bare, text, both, text}},
      {"a second type given to a usage of a nested definition", "part def Frame",
       {text, second, text, other, second, text}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
    const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find(c.live))};
    auto layer = layer_of(builder, sources, uri, live);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    ASSERT_TRUE(layer.value()->member.has_value());
    pipeline::SharedStratum current = layer.value();
    publication::SharedPublication last_on_layer;
    std::set<std::vector<std::string>> finding_lists;
    // The frontiers of the layers built on, which hold the rows kept.
    std::vector<std::shared_ptr<const resolve::InheritanceFrontiers>> walked_on;
    for (std::size_t k = 0; k < c.versions.size(); ++k) {
      SCOPED_TRACE("version " + std::to_string(k) + ":\n" + c.versions[k]);
      sources.back() = sources.back().with_text(c.versions[k]);
      (void)builder->syntax_authority()->parse_source_record(sources.back());
      auto request = handed_on(on_layer(builder, sources, current), last_on_layer, current);
      ASSERT_TRUE(request.has_value()) << "refused";
      auto built = pipeline::run_publication_build(std::move(*request));
      ASSERT_TRUE(built.ok()) << built.error().debug_string();
      const SemanticPublication expected = build_all(builder, sources);
      expect_full_build(built.value(), expected, uri);
      finding_lists.insert(sorted_finding_messages(expected));
      // (Made by the build: asked for, the memo hands back the walk kept.)
      auto frontiers = current->seed.memo->frozen_frontiers(
          static_cast<std::uint8_t>(resolve::FrozenClosure::TypeRelationship),
          []() -> index::Indexed<std::shared_ptr<const resolve::InheritanceFrontiers>> {
            return index::StorageError::invalid();
          });
      ASSERT_TRUE(frontiers.ok() && frontiers.value());
      if (std::find(walked_on.begin(), walked_on.end(), frontiers.value()) == walked_on.end()) {
        walked_on.push_back(frontiers.value());
      }
      last_on_layer = std::make_shared<const SemanticPublication>(std::move(built).value());
    }
    std::uint64_t handed_out = 0;
    for (const auto& frontiers : walked_on) handed_out += frontiers->walked_givers.handed_out();
    // The letters changed the findings (a redefinition that names nothing,
    // or names two features), and walks took rows made before.
    EXPECT_GE(finding_lists.size(), 2u);
    EXPECT_GT(handed_out, 0u);
  }
}

// Letters that change what a recursive import brings, each typed and taken
// away: a member it brings renamed, a member added to a namespace it walks,
// a specialisation changed so that a walked definition inherits otherwise
// (the names it inherits then are brought by an earlier namespace of the
// walk, or by none), and a letter typed into a member it brings itself.
// Every build on the layer, handed the build before, is the full build (and
// builds with checks gather again every walk kept over a change of what its
// namespaces inherit, and compare).
TEST(PackageMemberLayerRelease, LettersChangingWhatARecursiveImportBringsGiveTheFullBuild) {
  const auto release = testing::ReleaseSources::load();
  if (release.library.empty()) GTEST_SKIP() << "the release's library is not there";
  const std::string uri = "file:///package-member-layer/recursive.sysml";
  const std::string text =
      "package Fleet {\n  private import ScalarValues::*;\n"
      "  part def Chassis { attribute mass : Real; attribute speed : Real; }\n"
      "  part def Lamp { attribute mass : Real; attribute glow : Real; }\n"
      "  package Kit {\n"
      "    part def Frame :> Chassis { attribute span : Real; }\n"
      "    part def Engine { attribute power : Real; part piston; }\n"
      "    part def Wheel :> Chassis { attribute rim : Real; }\n"
      "    package Deep {\n      part def Hub { attribute bore : Real; }\n      part hub : Hub;\n    }\n"
      "  }\n"
      "  package Uses {\n    private import Kit::**;\n"
      "    part e : Engine { attribute :>> power = 1.0; }\n"
      "    part w : Wheel { attribute :>> rim = 2.0; }\n"
      "    part h : Hub;\n"
      "    attribute s = speed;\n    attribute b = bore;\n    attribute g = glow;\n  }\n"
      "  package Again {\n    public import Kit::Deep::**;\n    attribute r = rim;\n  }\n"
      "  part a { attribute k = Again::bore; }\n}\n";
  const auto replaced = [&](const std::string& from, const std::string& to) { return replaced_in(text, from, to); };
  struct Case {
    const char* what;
    std::string live;  ///< the text the live member begins with
    std::vector<std::string> versions;
  };
  const std::string engine = replaced("part def Engine", "part def Engxine");
  const std::string axle = replaced("part hub : Hub;", "part hub : Hub;\n      part def Axle;");
  const std::string light = replaced("part def Wheel :> Chassis", "part def Wheel :> Lamp");
  const std::string both = replaced("part def Wheel :> Chassis", "part def Wheel :> Chassis, Lamp");
  const std::string bare = replaced("part def Wheel :> Chassis", "part def Wheel");
  const std::string frame = replaced("part def Frame :> Chassis", "part def Frame :> Lamp");
  const std::string bore = replaced("attribute bore : Real;", "attribute borex : Real;");
  const std::string power = replaced("attribute power : Real;", "attribute powxer : Real;");
  const std::vector<Case> cases = {
      {"letters in the package a recursive import walks", "package Kit",
       {text, engine, text, axle, text, light, text, both, bare, text, frame, light, text, bore, text, power, text}},
      {"letters in a definition a recursive import walks", "part def Wheel",
       {text, light, text, both, text, bare, text}},
      {"letters in a nested package that a recursive import walks and re-exports", "package Deep",
       {text, axle, text, bore, text}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto builder = pipeline::new_publication_builder(syntax::new_shared_syntax_authority());
    std::vector<SourceDocument> sources = sources_with(release, uri, text, builder);
    const std::uint32_t live[] = {static_cast<std::uint32_t>(text.find(c.live))};
    auto layer = layer_of(builder, sources, uri, live);
    ASSERT_TRUE(layer.ok()) << layer.error().debug_string();
    ASSERT_TRUE(layer.value()->member.has_value());
    build_versions_on_layer(builder, sources, layer.value(), c.versions, uri, true, "refused", true);
    // The letters changed what the imports bring: a name read through one
    // is found in some versions and not in others.
    std::set<std::vector<std::string>> finding_lists;
    for (const std::string& version : c.versions) {
      sources.back() = sources.back().with_text(version);
      finding_lists.insert(sorted_finding_messages(build_all(builder, sources)));
    }
    EXPECT_GE(finding_lists.size(), 2u);
  }
}

}  // namespace
}  // namespace velmar::sysml_resolution::member_layer_tests
