// A session's keystrokes in one package of a file of many packages stand on
// its member layer once the layer is made: the other packages that the
// typed one cannot change are frozen, and only the typed one (with those
// that read it) is built. The file is the release's Interaction Sequencing
// Examples joined into one text. Each keystroke is awaited; checked builds
// compare every build on the member layer with the full build and fail on
// a difference, and the lists the session gives are compared with what
// `velmar check` reports for that text. A letter typed into a declaration
// word of the typed package (a parse finding inside it) stands on the
// layer too, and so does one whose recovered body leaves the parser's
// records of the frozen packages after it numbered otherwise; a brace
// typed there, which leaves the package open, does not.
// A keystroke in the package next to
// the typed one stands on the same layer; one in a package farther off lets
// the layer go, and a layer for that package is made after it. Typing that
// walks from package to package through a file of many (the release's
// Simple Tests joined) stands on a layer at every keystroke: near the edge
// of a layer's live set the layer centred on the next package is made in
// the background, and the keystroke that moves there finds it.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "../../support/one_core.hpp"
#include "../../support/release_examples.hpp"
#include "../../support/temp_dir.hpp"
#include "session_test_support.hpp"
#include "velmar/common/log.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/lsp_server/session/member_layer_wait.hpp"
#include "velmar/sysml_resolution/library/builder.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"
#include "velmar/workspace_engine/publication.hpp"
#include "velmar/workspace_engine/validation.hpp"

// A namespace of its own: the session tests are compiled in batches.
namespace velmar::lsp_server::session::member_layer_tests {
namespace {

namespace fs = std::filesystem;
namespace pipeline = sysml_resolution::pipeline;

// The folder's model files joined in path order, each ending with a line
// break, and where each begins in the joined text.
struct Joined {
  std::string text;
  std::vector<std::size_t> starts;
};

Joined joined_folder(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".sysml") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  Joined joined;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    joined.starts.push_back(joined.text.size());
    joined.text += read.str();
    if (!joined.text.empty() && joined.text.back() != '\n') joined.text += '\n';
  }
  return joined;
}

// The places inside declared names between `begin` and `end`: a letter
// after the first letter of a word of at least three letters that follows a
// declaration word and a blank.
std::vector<std::size_t> name_places(const std::string& text, std::size_t begin, std::size_t end) {
  std::vector<std::size_t> places;
  for (const std::string_view word : {"part ", "attribute ", "action ", "item ", "event ", "message "}) {
    for (std::size_t at = text.find(word, begin); at != std::string::npos && at < end; at = text.find(word, at + 1)) {
      const std::size_t name = at + word.size();
      if (name + 3 < end && std::isalpha(static_cast<unsigned char>(text[name])) != 0 &&
          std::isalpha(static_cast<unsigned char>(text[name + 1])) != 0 &&
          std::isalpha(static_cast<unsigned char>(text[name + 2])) != 0 &&
          (at == 0 || std::isalnum(static_cast<unsigned char>(text[at - 1])) == 0)) {
        places.push_back(name + 1);
      }
    }
  }
  std::sort(places.begin(), places.end());
  return places;
}

// The joined text inside one package `name` (a file of one package, as
// nearly every model is): the files' packages become its first-level
// members, each beginning where `starts` says.
Joined in_one_package(const Joined& joined, std::string_view name) {
  const std::string head = "package " + std::string(name) + " {\n";
  Joined wrapped;
  wrapped.text = head + joined.text + "}\n";
  for (const std::size_t start : joined.starts) wrapped.starts.push_back(start + head.size());
  return wrapped;
}

// The log filter the program was run with (`VELMAR_LOG`), read before the
// test environment unsets it: a run that fails under load then shows what
// the session decided.
const char* const kLogAsked = std::getenv("VELMAR_LOG");

void log_as_asked() {
  if (kLogAsked == nullptr || common::logging_installed()) return;
  if (auto filter = common::LogFilter::parse(kLogAsked)) common::install_stderr_logging(std::move(*filter));
}

// What the session's builds stood on, as the worker hands them over.
struct BuildLog {
  std::mutex mutex;
  int builds = 0;
  int on_member_layer = 0;
  bool last_on_member_layer = false;
  // The build the last one was handed as the build before it.
  std::shared_ptr<const sysml_resolution::publication::SemanticPublication> last_previous;
  // Each new member layer a build stood on, as the root elements it keeps
  // live (a layer moved past a keystroke is the same layer, moved); for a
  // layer of a package's members, as the joined files whose members it
  // keeps live.
  std::vector<std::vector<bool>> layers;
  // Builds on a layer whose resolution was made whole: neither taken from
  // the publication the session built before it nor made over the
  // library's stratum.
  int on_whole_layer = 0;
};

// How long a test waits at most for what it waits for (a layer made, a
// step reached): long, for it bounds a hang, not the session's speed. On a
// machine whose cores were all busy (load 65-74) a layer took over a minute
// to make, and a hold of a minute let a layer go before the step the test
// held it for.
constexpr auto kLongestWait = std::chrono::minutes(10);

// Waits until `done` holds; false when it does not within `kLongestWait`.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits until no background task of a session runs (a member layer made
// after a build among them); false when they do not end.
bool wait_for_background() {
  return wait_until([] { return running_session_tasks() == 0; });
}

// The release's Interaction Sequencing Examples joined (as `joined_folder`
// joins them), read once; null where the release is not there.
const Joined* sequencing_examples() {
  static const std::optional<Joined> examples = []() -> std::optional<Joined> {
    const fs::path folder = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Interaction Sequencing Examples";
    if (!fs::is_directory(folder)) return std::nullopt;
    return joined_folder(folder);
  }();
  return examples ? &*examples : nullptr;
}

// The examples in the two forms the tests type in: the files' root packages
// one after another, and the same inside one package.
std::array<Joined, 2> both_forms(const Joined& examples) {
  return {examples, in_one_package(examples, "Sequences")};
}

// A session over a folder of `joined.sysml` (and `more` files beside it),
// the joined text open in it, its first build published; each keystroke
// replaces the whole text and is awaited, and what each build stood on is
// logged as the worker hands it over.
struct TypingSession {
  std::shared_ptr<SessionServices> services = testing::test_services(true);
  BuildLog log;
  velmar::testing::TempDir scratch;
  fs::path root;
  fs::path file;
  Url uri;
  std::optional<common::Runtime> runtime;
  std::optional<SessionHandle> session;
  int version = 1;
  std::string text;
  bool last_moved = false;
  // How long the last keystroke's build took, as the session measured it.
  std::chrono::nanoseconds last_built_in{0};
  // How long each build waits before it starts (a slower build of the
  // whole text, beside which a layer is made).
  std::atomic<int> build_delay_ms{0};
  // While set, a member layer's making waits before it starts (at most
  // `kLongestWait`).
  std::atomic<bool> hold_layers{false};
  // When not negative, the step of a keystroke's wait for a layer
  // (`MemberLayerWaitStep`) at which `hold_layers` is let go, once; at
  // `Looking`, the keystroke then goes on once the layer is set.
  std::atomic<int> let_layers_go_at{-1};
  // How many member layers were asked for (each making, refused or not).
  std::atomic<int> layers_asked{0};
  // Whether a keystroke waits for the layer being made for its member
  // whatever the rule would say (when to wait is the rule's, tested on its
  // own).
  std::atomic<bool> always_wait{false};
  // Whether a build of the whole text is ended for the layer of its member
  // set while it runs: never, unless a test says so (when to end one is the
  // rule's, tested on its own).
  std::atomic<bool> switch_builds{false};
  // Whether it never waits (what follows a build of the whole text).
  std::atomic<bool> never_wait{false};
  // Run as each build starts, after its delay (set before `open`).
  std::function<void()> during_builds;
  // Run on a member layer's thread as its making starts, and once its hold
  // (`hold_layers`) is let go (set before `open`).
  std::function<void()> during_layers;
  // Where the joined files begin in the text opened.
  std::vector<std::size_t> starts;

  // Opens the text; fails the test (check `HasFatalFailure`) when it cannot.
  void open(const Joined& joined, const std::vector<std::pair<std::string, std::string>>& more = {}) {
    ASSERT_NE(services->engine, nullptr);
    log_as_asked();
    // More ordinals than the joined text has root elements.
    const std::size_t roots = 4 * joined.text.size() / 1000 + 64;
    services->before_build = [this, roots](const pipeline::PublicationBuildRequest& request) {
      if (const int delay = build_delay_ms.load(); delay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      }
      if (during_builds) during_builds();
      const auto document =
          request.library_stratum ? pipeline::member_layer_document(*request.library_stratum) : std::nullopt;
      const std::lock_guard lock(log.mutex);
      ++log.builds;
      log.last_on_member_layer = document.has_value();
      log.last_previous = request.previous_publication;
      if (!document) return;
      ++log.on_member_layer;
      if (!pipeline::member_layer_resolution_given(*request.library_stratum) &&
          !pipeline::member_layer_made_on_library(*request.library_stratum)) {
        ++log.on_whole_layer;
      }
      std::vector<bool> live(roots);
      const auto members = pipeline::member_layer_live_members(*request.library_stratum);
      for (std::uint32_t r = 0; r < roots; ++r) {
        live[r] = pipeline::member_layer_keeps_live(*request.library_stratum, *document, r);
      }
      // A live member is the joined file it begins nearest to (the letters
      // typed before it move it by a few bytes).
      for (const sysml_parser::Span& member : members) {
        std::size_t nearest = 0;
        const auto distance = [&](std::size_t k) {
          return starts[k] > member.offset ? starts[k] - member.offset : member.offset - starts[k];
        };
        for (std::size_t k = 1; k < starts.size(); ++k) {
          if (distance(k) < distance(nearest)) nearest = k;
        }
        if (nearest < live.size()) live[nearest] = true;
      }
      if (log.layers.empty() || log.layers.back() != live) log.layers.push_back(std::move(live));
    };
    services->before_member_layer = [this] {
      if (during_layers) during_layers();
      layers_asked.fetch_add(1);
      (void)wait_until([this] { return !hold_layers.load(); });
      if (during_layers) during_layers();
    };
    // A keystroke that chooses to wait for a held layer waits until it is
    // made: on a machine whose cores are all busy, a checked build has
    // taken longer to make one than half of a slowed build of the whole
    // text. (When to wait, and how long, is the pure rule's, tested on its
    // own.)
    services->member_layer_wait = [this](const MemberLayerWaitCosts& costs) -> std::optional<std::chrono::nanoseconds> {
      if (always_wait) return kLongestWait;
      if (never_wait || !member_layer_wait_limit(costs)) return std::nullopt;
      return kLongestWait;
    };
    services->member_layer_switch = [this](const MemberLayerWaitCosts&, std::chrono::nanoseconds) {
      return switch_builds.load();
    };
    // A layer the typing left paid for its making whatever the clocks say,
    // unless a test says otherwise (set before `open`): checked builds
    // build the whole text beside each build on a layer, and under load one
    // such build took 21 s against 2.4 s for the whole build measured before
    // it, so the real rule would read every layer left as unpaid and hold
    // off the layers of a unit after three were asked for there. (When to
    // hold them off is the rule's, tested on its own.)
    if (!services->member_layer_paid) {
      services->member_layer_paid = [](const MemberLayerWaitCosts&, std::uint64_t) { return true; };
    }
    services->at_member_layer_wait = [this](MemberLayerWaitStep step) {
      int expected = static_cast<int>(step);
      if (!let_layers_go_at.compare_exchange_strong(expected, -1)) return;
      hold_layers = false;
      if (step != MemberLayerWaitStep::Looking) return;
      const auto builder = session->published_state()->builder;
      (void)wait_until([&] {
        const auto layer = builder->member_layer();
        return layer && pipeline::member_layer_document(*layer) == uri.as_str();
      });
    };
    root = fs::canonical(scratch.path());
    file = root / "joined.sysml";
    std::ofstream(file, std::ios::binary) << joined.text;
    for (const auto& [name, content] : more) std::ofstream(root / name) << content;
    uri = testing::file_url(file);
    text = joined.text;
    starts = joined.starts;

    runtime.emplace(common::Runtime::Options{2});
    auto scanned = scan_project_sources(*services, root, false);
    ASSERT_TRUE(scanned.has_value()) << scanned.error();
    session.emplace(SessionHandle::start(*runtime, testing::configured_state(services, root)));
    testing::feed(*session, std::move(scanned).value());
    ASSERT_TRUE(session->actor()
                    .try_mutate_future([&](SessionState& s) { return document_opened(s, uri, joined.text, version); })
                    .get()
                    .has_value());
    session->request_analysis(session->published_state());
    ASSERT_EQ(testing::wait_for_settled_build(*session).report->outcome, BuildResultOutcome::Published);
  }

  // One keystroke, awaited: the new text, the build published (and, with
  // `background`, the layers made after it); `meanwhile` runs once the
  // build is asked for, before it is awaited.
  void type(std::string next, bool background = false, const std::function<void()>& meanwhile = {}) {
    text = std::move(next);
    ++version;
    auto changed = session->actor()
                       .try_mutate_future([&](SessionState& s) {
                         return document_changed(s, uri, {ContentChange{text, std::nullopt}}, version);
                       })
                       .get();
    ASSERT_TRUE(changed.has_value());
    const auto* applied = std::get_if<DocumentChangeApplied>(&changed.value());
    ASSERT_NE(applied, nullptr) << "the change was refused";
    ASSERT_TRUE(applied->changed);
    session->request_analysis(session->published_state());
    if (meanwhile) meanwhile();
    const AnalysisStatus settled = testing::wait_for_settled_build(*session);
    ASSERT_NE(settled.report, nullptr);
    last_moved = settled.report->build && settled.report->build->layout_edits == 1;
    last_built_in = settled.report->construction_wall;
    EXPECT_EQ(settled.report->outcome, BuildResultOutcome::Published) << "at version " << version;
    if (background) {
      ASSERT_TRUE(wait_for_background()) << "a background task did not end";
    }
  }

  // What the session reports for the text typed, against `velmar check`
  // of that text on disk.
  void expect_what_check_reports() {
    SCOPED_TRACE("version " + std::to_string(version));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    workspace_engine::CheckValidationRequest request;
    request.targets = {root};
    request.workspace_root = root;
    auto checked = workspace_engine::validate_workspace_for_check(services->engine, request);
    ASSERT_TRUE(checked.has_value()) << checked.error();
    const auto publication = session->published_state()->publication.publication();
    ASSERT_NE(publication, nullptr);
    auto reported = workspace_engine::validate_built_workspace(request, root, publication);
    ASSERT_TRUE(reported.has_value()) << reported.error();
    EXPECT_EQ(reported.value().documents, checked.value().report.documents);
  }

  int member_builds() {
    const std::lock_guard lock(log.mutex);
    return log.on_member_layer;
  }
  bool last_on_member_layer() {
    const std::lock_guard lock(log.mutex);
    return log.last_on_member_layer;
  }
  std::shared_ptr<const sysml_resolution::publication::SemanticPublication> last_previous() {
    const std::lock_guard lock(log.mutex);
    return log.last_previous;
  }
  std::size_t layers_seen() {
    const std::lock_guard lock(log.mutex);
    return log.layers.size();
  }
  // The live flags of the last layer a build stood on; empty when none.
  std::vector<bool> last_layer() {
    const std::lock_guard lock(log.mutex);
    return log.layers.empty() ? std::vector<bool>() : log.layers.back();
  }
  int builds_on_whole_layers() {
    const std::lock_guard lock(log.mutex);
    return log.on_whole_layer;
  }
  void close() { ASSERT_TRUE(session->close_blocking().has_value()); }

  // The parse of the edited document in the state published: none (a
  // failure recorded) when the state holds none.
  sysml_resolution::syntax::SharedParsedSource published_parse() {
    const auto state = session->published_state();
    const auto published = state->published_documents->find(document_key(uri));
    EXPECT_NE(published, state->published_documents->end()) << "the document was not published";
    if (published == state->published_documents->end()) return nullptr;
    EXPECT_NE(published->second.parsed, nullptr) << "the document was published without its parse";
    return published->second.parsed;
  }

  // A session's first letter, typed at `at` of `opened` (the text opened),
  // is built whole (no layer is held before it; with `checked` its list is
  // what check reports), and `opened` typed again stands on the layer of
  // `what` made after it. Fails the test (check `HasFatalFailure`) when it
  // does not.
  void make_layer_with_a_letter(const std::string& opened, std::size_t at, std::string_view what,
                                bool checked = false) {
    type(opened.substr(0, at) + "x" + opened.substr(at), true);
    EXPECT_FALSE(last_on_member_layer()) << "a layer was held before the first keystroke";
    if (checked) expect_what_check_reports();
    type(opened, true);
    ASSERT_TRUE(last_on_member_layer()) << "no layer of " << what << " was made";
  }

  // Letters typed into `opened` at `places` 1 to 3, one at a time, then
  // `opened` again: each stands on the layer held and gives what check
  // reports.
  void letters_stand_on_the_layer(const std::string& opened, const std::vector<std::size_t>& places) {
    for (std::size_t k = 1; k < 4; ++k) {
      SCOPED_TRACE("letter " + std::to_string(k));
      type(opened.substr(0, places[k]) + "x" + opened.substr(places[k]));
      EXPECT_TRUE(last_on_member_layer()) << "built without the layer";
      expect_what_check_reports();
    }
    type(opened);
    EXPECT_TRUE(last_on_member_layer()) << "the letter taken away was built without the layer";
    expect_what_check_reports();
  }

  // `text` typed again after a letter (the letter taken away), its layers
  // made in the background: it stands on the layer held and gives what check reports.
  void letter_taken_away_stands_on_the_layer(const std::string& text) {
    type(text, true);
    EXPECT_TRUE(last_on_member_layer()) << "the letter taken away was built without the layer";
    expect_what_check_reports();
  }
};

TEST(MemberLayerSession, KeystrokesInOnePackageStandOnTheLayerOfTheOthers) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined joined = *examples;
  ASSERT_GE(joined.starts.size(), 4U);

  TypingSession typing;
  typing.open(joined, {{"other.sysml", "package Other { part def Spare; }\n"}});
  if (::testing::Test::HasFatalFailure()) return;

  // The last package: read by none of the others, so it is its layer's one
  // live member. A letter typed and taken away in its names until a build
  // stands on the layer made after the first.
  const std::vector<std::size_t> last = name_places(joined.text, joined.starts.back(), joined.text.size());
  ASSERT_GE(last.size(), 3U);
  for (int attempt = 0; attempt < 100 && typing.member_builds() == 0; ++attempt) {
    const std::size_t at = last[static_cast<std::size_t>(attempt) % last.size()];
    typing.type(joined.text.substr(0, at) + "x" + joined.text.substr(at));
    typing.type(joined.text);
  }
  ASSERT_GT(typing.member_builds(), 0) << "no keystroke stood on a member layer";
  // The session makes each layer with the resolution of the publication
  // built before it (checked builds resolve it whole as well and compare).
  EXPECT_EQ(typing.builds_on_whole_layers(), 0) << "a layer resolved whole";

  // On the layer: letters typed into several of its names, each left in
  // (the names they declare no longer resolve where the package reads
  // them), and the text as it was.
  std::string typed = joined.text;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t at = last[last.size() - 1 - k];
    typed = typed.substr(0, at) + "q" + typed.substr(at);
    typing.type(typed);
    EXPECT_TRUE(typing.last_on_member_layer()) << "keystroke " << k;
    typing.expect_what_check_reports();
  }
  typing.type(joined.text);
  EXPECT_TRUE(typing.last_on_member_layer());
  typing.expect_what_check_reports();

  // The package before it: live in the same layer too (a layer keeps the
  // neighbours of the member it is made for live, within twice that
  // member's bytes), so letters typed into its names stand on the layer,
  // and no layer is made for it.
  const std::size_t layer_of_last = typing.layers_seen();
  const std::vector<std::size_t> before_last = name_places(joined.text, joined.starts[4], joined.starts[5]);
  ASSERT_GE(before_last.size(), 2U);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("the package before, keystroke " + std::to_string(k));
    const std::size_t at = before_last[k];
    typing.type(joined.text.substr(0, at) + "x" + joined.text.substr(at));
    EXPECT_TRUE(typing.last_on_member_layer());
    typing.expect_what_check_reports();
    typing.type(joined.text);
    EXPECT_TRUE(typing.last_on_member_layer());
  }
  typing.expect_what_check_reports();
  EXPECT_EQ(typing.layers_seen(), layer_of_last) << "a layer was made for the package before";

  // A letter typed into a declaration word of the last package breaks the
  // text (a parse finding), which the package's recovery keeps inside it:
  // the keystroke stands on the layer, and so does the one that takes it
  // away (its parse is the one the syntax memo made of that text before,
  // whose own change is not this keystroke's).
  const std::size_t word = joined.text.find("part ", joined.starts.back());
  ASSERT_NE(word, std::string::npos);
  typing.type(joined.text.substr(0, word + 1) + "x" + joined.text.substr(word + 1));
  EXPECT_TRUE(typing.last_on_member_layer()) << "the text with a finding in the live package was built without the layer";
  typing.expect_what_check_reports();
  typing.type(joined.text);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the keystroke that mends the text was built without the layer";
  typing.expect_what_check_reports();
  // A brace typed there leaves the package open to the end of the text:
  // it is the last root element, live, and its missing brace is reported
  // after it, so the text stands on the layer too, and so does the
  // keystroke that takes the brace away.
  typing.type(joined.text.substr(0, word) + "{" + joined.text.substr(word));
  EXPECT_TRUE(typing.last_on_member_layer()) << "the package left open to the end was built without the layer";
  typing.expect_what_check_reports();
  typing.type(joined.text);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the keystroke that takes the brace away was built without the layer";
  typing.expect_what_check_reports();
  EXPECT_EQ(typing.layers_seen(), layer_of_last);

  // A letter replaced in a name of another package: that package is frozen
  // in the layer, so the build is made without it; a layer for that package
  // is made after it, and a letter replaced there (the text keeps its
  // length) stands on it.
  const std::vector<std::size_t> middle = name_places(joined.text, joined.starts[2], joined.starts[3]);
  ASSERT_GE(middle.size(), 2U);
  const std::size_t layers_before = typing.layers_seen();
  const auto replaced = [&](std::size_t at, char letter) {
    std::string next = joined.text;
    next[at] = next[at] == letter ? static_cast<char>(letter + 1) : letter;
    return next;
  };
  typing.type(replaced(middle[0], 'q'));
  EXPECT_FALSE(typing.last_on_member_layer());
  typing.expect_what_check_reports();
  for (int attempt = 0; attempt < 100 && typing.layers_seen() == layers_before; ++attempt) {
    typing.type(replaced(middle[attempt % 2 == 0 ? 1 : 0], attempt % 2 == 0 ? 'z' : 'q'));
  }
  EXPECT_GT(typing.layers_seen(), layers_before) << "no layer was made for the other package";
  EXPECT_TRUE(typing.last_on_member_layer());
  typing.expect_what_check_reports();

  // A blank typed before a name of that package (between tokens): the
  // publication in force stood on the layer, so it is not moved (the
  // document's rows lie in the layer) but built on the layer moved past
  // the blank; the layer stays for the next letter, which stands on it.
  // (A layer made early while the typing was near the edge of that one's
  // live set is awaited first: the blank may be the first build on it.)
  ASSERT_TRUE(wait_for_background());
  std::string spaced = typing.text;
  spaced.insert(middle[1] - 1, " ");
  typing.type(spaced);
  EXPECT_TRUE(typing.last_on_member_layer() || typing.last_moved) << "the blank was built without the layer";
  typing.expect_what_check_reports();
  const std::size_t layers_kept = typing.layers_seen();
  spaced[middle[0]] = spaced[middle[0]] == 'q' ? 'r' : 'q';
  typing.type(spaced);
  EXPECT_TRUE(typing.last_on_member_layer());
  EXPECT_EQ(typing.layers_seen(), layers_kept) << "the layer was made again";
  typing.expect_what_check_reports();

  // A letter typed into the declaration word of a part of that package
  // whose body names types and features: the body it recovers is skipped
  // text, whose names the parser does not record, so the parser's records
  // of the packages after it (frozen in the layer, their imports and
  // typings qualified names) are numbered otherwise. The keystroke stands
  // on the layer, moved, and so does the one that takes the letter away.
  const std::size_t part = spaced.find("\tpart ", joined.starts[2]);
  ASSERT_LT(part, joined.starts[3]);
  const std::string mended = spaced;
  std::string broken = spaced;
  broken.insert(part + 2, "x");
  typing.type(broken);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the letter in the declaration word was built without the layer";
  typing.expect_what_check_reports();
  typing.type(mended);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the keystroke that takes the letter away was built without the layer";
  typing.expect_what_check_reports();
  EXPECT_EQ(typing.layers_seen(), layers_kept) << "the layer was made again";

  typing.close();
}

TEST(MemberLayerSession, TypingThatWalksFromPackageToPackageFindsALayerReadyAtEveryStep) {
  const fs::path folder = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Simple Tests";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined joined = joined_folder(folder);
  ASSERT_GE(joined.starts.size(), 20U);

  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;

  // A place in each file whose letter keeps the text whole (not one in a
  // declaration word, `action def`, which breaks it: no layer serves such a
  // text): inside a declared name, else inside any word after a blank.
  std::vector<std::optional<std::size_t>> place_of(joined.starts.size());
  for (std::size_t f = 0; f + 1 < joined.starts.size(); ++f) {
    std::vector<std::size_t> places = name_places(joined.text, joined.starts[f], joined.starts[f + 1]);
    for (std::size_t at = joined.starts[f] + 1; at + 3 < joined.starts[f + 1]; ++at) {
      const auto letter = [&](std::size_t k) { return std::isalpha(static_cast<unsigned char>(joined.text[k])) != 0; };
      if (joined.text[at - 1] == ' ' && letter(at) && letter(at + 1) && letter(at + 2)) places.push_back(at + 1);
    }
    for (const std::size_t place : places) {
      const auto typed = sysml_resolution::syntax::ParsedSource::parse(
          joined.text.substr(0, place) + "x" + joined.text.substr(place), sysml_parser::Dialect::SysML);
      if (typed->first_error() == nullptr && !typed->parser_failed()) {
        place_of[f] = place;
        break;
      }
    }
  }
  // Eight files one after another, each with such a place, from the fifth
  // on.
  constexpr std::size_t kWalked = 8;
  std::optional<std::size_t> first;
  for (std::size_t f = 4; f + kWalked < joined.starts.size() && !first; ++f) {
    if (std::all_of(place_of.begin() + static_cast<std::ptrdiff_t>(f),
                    place_of.begin() + static_cast<std::ptrdiff_t>(f + kWalked),
                    [](const auto& place) { return place.has_value(); })) {
      first = f;
    }
  }
  ASSERT_TRUE(first.has_value()) << "no run of files to walk through";

  // Their packages one after another: a letter typed into a name of each
  // and taken away. The first keystroke builds the whole file (no layer
  // yet), and a layer is made after it; from the second on, each stands on
  // a member layer, the first one in a package too: the layer centred on
  // it was made while the typing was in the one before.
  int keystrokes = 0;
  int packages = 0;
  for (std::size_t f = *first; f < *first + kWalked; ++f) {
    ++packages;
    SCOPED_TRACE("the package of file " + std::to_string(f));
    const std::size_t at = *place_of[f];
    typing.type(joined.text.substr(0, at) + "x" + joined.text.substr(at), true);
    if (keystrokes++ > 0) {
      EXPECT_TRUE(typing.last_on_member_layer()) << "the letter typed was built without a layer";
    }
    typing.expect_what_check_reports();
    typing.type(joined.text, true);
    EXPECT_TRUE(typing.last_on_member_layer()) << "the letter taken away was built without a layer";
    typing.expect_what_check_reports();
    ++keystrokes;
  }
  ASSERT_EQ(packages, static_cast<int>(kWalked));
  // The walk passed the edge of the first layer's live set: it stood on
  // layers made early.
  EXPECT_GE(typing.layers_seen(), 2U);

  typing.close();
}

// Edits inside a file of one package (the release's Variability Examples
// model: nested packages, imports between them, specialisations), each
// typed over the text as it was and taken away, then all of them one after
// another: a declared name read elsewhere (in the file and in another file
// that imports it), a body gaining a member, an import narrowed and its
// visibility changed, a specialisation changed, a nested package added and
// one renamed, a name declared twice. Every answer is what `velmar check`
// reports for the text, and checked builds compare every build the session
// makes (on its project layer, moved over a layout edit) with the full one.
TEST(MemberLayerSession, EditsInsideAFileOfOnePackageGiveWhatCheckReports) {
  // The folder's one file.
  const fs::path folder = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Variability Examples";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined joined = joined_folder(folder);
  ASSERT_EQ(joined.starts.size(), 1U);
  struct Edit {
    std::string_view what;
    std::string_view from;  // the text's first occurrence is replaced
    std::string_view to;
  };
  const std::vector<Edit> edits = {
      {"a letter in a definition's name read by usages and the other file", "part def Engine;",
       "part def Enginex;"},
      {"a letter in a usage's name inside a nested package's part", "part transmission : Transmission[1];",
       "part transmissionx : Transmission[1];"},
      {"a body gains a member", "attribute diameter : Diameter[1];",
       "attribute diameter : Diameter[1];\n\t\t        attribute length : Diameter;"},
      {"an import narrowed", "private import DesignModel::*;", "private import DesignModel::PartDefinitions::*;"},
      {"an import's visibility", "public import PartsTree::*;", "private import PartsTree::*;"},
      {"a usage's specialisation", "part manualTransmission :> transmission;",
       "part manualTransmission :> engine;"},
      {"a definition's specialisation", "variation part def EngineChoices :> Engine", "variation part def EngineChoices :> Vehicle"},
      {"a nested package added", "package ActionDefinitions {",
       "package Extra { part def Wheel; part wheel : Wheel; }\n\tpackage ActionDefinitions {"},
      {"a nested package renamed", "package ActionDefinitions {", "package ActionDefinitionz {"},
      {"a name declared twice", "part def Sunroof;", "part def Sunroof;\n\t\t    part def Sunroof;"},
      {"a member taken away", "part def Transmission;", ""},
  };
  const auto applied = [](const std::string& text, const Edit& edit) {
    const std::size_t at = text.find(edit.from);
    return at == std::string::npos ? std::optional<std::string>()
                                   : std::optional(text.substr(0, at) + std::string(edit.to) +
                                                   text.substr(at + edit.from.size()));
  };

  TypingSession typing;
  typing.open(joined, {{"reader.sysml",
                        "package Reader {\n    private import VehicleVariabilityModel::DesignModel::*;\n"
                        "    part r : Engine { part t : Transmission; }\n}\n"}});
  if (::testing::Test::HasFatalFailure()) return;
  for (const Edit& edit : edits) {
    SCOPED_TRACE(std::string(edit.what));
    const auto edited = applied(joined.text, edit);
    ASSERT_TRUE(edited.has_value()) << "the release's text changed";
    typing.type(*edited);
    typing.expect_what_check_reports();
    typing.type(joined.text);
    typing.expect_what_check_reports();
  }
  std::string text = joined.text;
  for (const Edit& edit : edits) {
    SCOPED_TRACE("one after another: " + std::string(edit.what));
    if (auto next = applied(text, edit)) text = std::move(*next);
    typing.type(text);
    typing.expect_what_check_reports();
  }
  typing.close();
}

TEST(MemberLayerSession, ALetterTypedIntoACommentAndTakenAwayIsMovedWhileALayerIsHeld) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined joined = *examples;
  ASSERT_GE(joined.starts.size(), 4U);
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;

  // The third file's package: a name in it, and a comment inside it.
  const std::vector<std::size_t> names = name_places(joined.text, joined.starts[2], joined.starts[3]);
  ASSERT_GE(names.size(), 2U);
  const std::size_t open = joined.text.find("/* Requiring", joined.starts[2]);
  ASSERT_LT(open, joined.starts[3]) << "the release's comment moved";
  const std::size_t in_body = open + std::string_view("/* Requiring").size();
  const auto replaced = [](std::string text, std::size_t at) {
    text[at] = text[at] == 'q' ? 'r' : 'q';
    return text;
  };

  // A letter replaced in a name: built whole (no layer yet), and a layer
  // for the package made after it.
  const std::string renamed = replaced(joined.text, names[0]);
  typing.type(renamed, true);
  EXPECT_FALSE(typing.last_on_member_layer());
  // A letter typed into the comment's body and taken away again: both
  // edits keep the tokens of the text in force, which was not built on the
  // layer, so both are moved rather than built on it.
  typing.type(renamed.substr(0, in_body) + "x" + renamed.substr(in_body));
  EXPECT_TRUE(typing.last_moved) << "the letter typed into the comment was not moved";
  typing.expect_what_check_reports();
  typing.type(renamed);
  EXPECT_TRUE(typing.last_moved) << "the letter taken away from the comment was not moved";
  EXPECT_FALSE(typing.last_on_member_layer());
  typing.expect_what_check_reports();
  // The layer was there all along: a letter replaced in another name of
  // the package stands on it.
  typing.type(replaced(renamed, names[1]));
  EXPECT_TRUE(typing.last_on_member_layer());
  typing.expect_what_check_reports();
  typing.close();
}

// When the test lets a held layer's making go on, against the keystroke
// after the first: as that keystroke is asked to be built (the order the
// threads take), as it is about to look at the layer being made (the layer
// is made before it looks: it was made while the input was prepared), or
// once it has chosen to wait (the layer has not read its live set yet).
enum class LetGo { AsTheKeystrokeIsAsked, BeforeItLooks, OnceItWaits };

// The first keystrokes of a file, before any member layer is held. The
// first, into the last member (its declaration word, which gives a parse
// finding inside it, or one of its names), is built whole, and the layer of
// that member is asked for as that build starts, made of the published text
// (no layer can be made of a broken one); its making is held until the
// keystroke after it. That one comes as soon as the first is published
// (the letter taken away, or a letter typed into a name of the member
// before, the first kept): it waits for the layer rather than building the
// whole text, and stands on it, whenever the layer's making goes on; the
// one after it too. Each gives what `velmar check` gives.
struct FirstKeystrokes {
  const char* name;
  bool into_word;
  bool then_member_before;
  LetGo let_go;
};

// The text with a letter inserted at each of `places` (of `text`).
std::string with_letters(std::string text, std::vector<std::size_t> places) {
  std::sort(places.begin(), places.end(), std::greater<>());
  for (const std::size_t at : places) text.insert(at, "x");
  return text;
}

void expect_first_keystrokes_wait_for_their_layer(const Joined& joined, const FirstKeystrokes& keystrokes) {
  SCOPED_TRACE(keystrokes.name);
  ASSERT_GE(joined.starts.size(), 4U);
  const std::size_t last = joined.starts.back();
  const std::size_t word = joined.text.find("part ", last);
  ASSERT_NE(word, std::string::npos);
  const std::vector<std::size_t> names = name_places(joined.text, last, joined.text.size());
  const std::vector<std::size_t> before = name_places(joined.text, joined.starts[joined.starts.size() - 2], last);
  ASSERT_GE(names.size(), 2U);
  ASSERT_FALSE(before.empty());
  const std::vector<std::size_t> first{keystrokes.into_word ? word + 1 : names[1]};
  const std::vector<std::size_t> second =
      keystrokes.then_member_before ? std::vector<std::size_t>{first[0], before[0]} : std::vector<std::size_t>{};
  std::vector<std::size_t> third = second;
  third.push_back(names[0]);

  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  typing.hold_layers = true;
  typing.type(with_letters(joined.text, first));
  EXPECT_FALSE(typing.last_on_member_layer()) << "a layer was held before the first keystroke";
  typing.expect_what_check_reports();
  // The keystroke after it waits for the layer whatever the clocks say
  // (when waiting is worth it is the rule's, tested on its own): the rule
  // weighs how far a layer has come by the time since it was asked for
  // less the builds' processor time meanwhile, which no delay of the first
  // build keeps ahead of that build's processor time on a loaded machine.
  typing.always_wait = true;
  switch (keystrokes.let_go) {
    case LetGo::AsTheKeystrokeIsAsked:
      typing.type(with_letters(joined.text, second), false, [&] { typing.hold_layers = false; });
      break;
    case LetGo::BeforeItLooks:
      typing.let_layers_go_at = static_cast<int>(MemberLayerWaitStep::Looking);
      typing.type(with_letters(joined.text, second));
      break;
    case LetGo::OnceItWaits:
      typing.let_layers_go_at = static_cast<int>(MemberLayerWaitStep::Waiting);
      typing.type(with_letters(joined.text, second));
      break;
  }
  EXPECT_FALSE(typing.hold_layers) << "the keystroke after the first did not reach the step it was held for";
  typing.hold_layers = false;
  typing.always_wait = false;
  EXPECT_TRUE(typing.last_on_member_layer()) << "the keystroke after the first was built without the layer";
  typing.expect_what_check_reports();
  typing.type(with_letters(joined.text, third));
  EXPECT_TRUE(typing.last_on_member_layer()) << "the letter typed into a name was built without the layer";
  typing.expect_what_check_reports();
  // The session makes each layer with the resolution of the publication
  // built before it.
  EXPECT_EQ(typing.builds_on_whole_layers(), 0) << "a layer resolved whole";
  typing.close();
}

// A keystroke that waits for a layer whose live set is not read yet: in
// the member the layer is made for, or in one that the set, once read,
// keeps live too. (In a file of one package the second cannot follow a
// first keystroke: a layer of a package's members made of the text before
// both serves a text changed in one of its live members only.)
constexpr FirstKeystrokes kWordTakenAwayAsAsked{"a letter in a declaration word taken away, let go as it is asked", true,
                                                false, LetGo::AsTheKeystrokeIsAsked};
constexpr FirstKeystrokes kWordTakenAwayMadeBefore{"a letter in a declaration word taken away, made before it looks",
                                                   true, false, LetGo::BeforeItLooks};
constexpr FirstKeystrokes kWordTakenAwayOnceWaiting{"a letter in a declaration word taken away, let go once it waits",
                                                    true, false, LetGo::OnceItWaits};
constexpr FirstKeystrokes kNameTakenAwayOnceWaiting{"a letter in a name taken away, let go once it waits", false, false,
                                                    LetGo::OnceItWaits};
constexpr FirstKeystrokes kNameThenMemberBeforeOnceWaiting{
    "a letter in a name, then one in the member before, let go once it waits", false, true, LetGo::OnceItWaits};

TEST(MemberLayerSession, TheFirstKeystrokesWaitForTheLayerBeingMadeForTheirPackage) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined joined = *examples;
  for (const FirstKeystrokes& keystrokes :
       {kWordTakenAwayAsAsked, kWordTakenAwayMadeBefore, kNameThenMemberBeforeOnceWaiting}) {
    expect_first_keystrokes_wait_for_their_layer(joined, keystrokes);
  }
}

TEST(MemberLayerSession, TheFirstKeystrokesInAFileOfOnePackageWaitForTheLayerBeingMadeForTheirMember) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined joined = in_one_package(*examples, "Sequences");
  for (const FirstKeystrokes& keystrokes :
       {kWordTakenAwayAsAsked, kWordTakenAwayMadeBefore, kWordTakenAwayOnceWaiting, kNameTakenAwayOnceWaiting}) {
    expect_first_keystrokes_wait_for_their_layer(joined, keystrokes);
  }
}

// Whether a keystroke waits for the layer being made, and how long at
// most: the wait and the build on the layer after it take no more than a
// build of the whole text beside the making (a third more on a core the
// two share; the build on the layer, before one says what that costs,
// taken there as the layer's live share of a whole build and an eighth, at
// most half of one, and as half of one with cores beside the builds), and
// it is not begun for a layer expected later than that
// (expected to take what the last layer took, or before the first half as
// much again as a build of the whole text).
TEST(MemberLayerWait, WaitsAtMostWhatAWholeBuildTakesBeyondTheBuildOnTheLayer) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    int full;
    int so_far;
    int last;
    std::optional<int> limit;
    int on_layer = 0;
    // The layer's live bytes and its document's (none known when zero), and
    // whether the whole build would share a core with the making.
    std::uint64_t live = 0;
    std::uint64_t document = 0;
    bool shared = false;
  };
  const Case cases[] = {
      {"no build of the whole text yet", 0, 500, 100, std::nullopt},
      {"the first layer, asked for a whole build ago", 200, 200, 0, 100},
      {"the first layer, asked for a build and a half ago", 200, 300, 0, 100},
      {"the first layer, asked for half a build ago", 200, 100, 0, std::nullopt},
      {"the first layer, asked for just now", 200, 10, 0, std::nullopt},
      {"a layer expected in less than half a build", 200, 10, 100, 100},
      {"a layer expected in exactly half a build", 200, 20, 120, 100},
      {"a layer expected in more than half a build", 200, 20, 130, std::nullopt},
      {"a layer past what the last one took", 200, 900, 300, 100},
      {"layers that take several builds, this one just asked", 100, 5, 400, std::nullopt},
      {"a build on the layer a quarter of a whole one", 200, 10, 100, 150, 50},
      {"a layer expected later than a whole build less the build on it", 200, 10, 170, std::nullopt, 50},
      {"builds on a layer as slow as a whole one", 200, 150, 100, std::nullopt, 200},
      // With cores beside the builds, the build on the layer is half a whole
      // one until one is timed, whatever the share live.
      {"a sixth of the file live", 120, 10, 90, std::nullopt, 0, 1000, 6000},
      {"a sixth of the file live, the layer nearly made", 120, 70, 90, 60, 0, 1000, 6000},
      // Beside the making on one core, a whole build takes a third longer,
      // and the build on the layer before one is timed is its live share
      // of a whole build and an eighth of one, at most half of one.
      {"a core shared with the making", 120, 10, 90, 100, 0, 0, 0, true},
      {"a core shared, a sixth of the file live", 120, 10, 90, 125, 0, 1000, 6000, true},
      {"a core shared, a sixth live, a layer expected later", 120, 10, 140, std::nullopt, 0, 1000, 6000, true},
      {"a core shared, two thirds of the file live", 120, 10, 90, 100, 0, 4000, 6000, true},
      {"a core shared, a build on the layer timed, whatever the share", 120, 10, 90, 120, 40, 1000, 6000, true},
      {"a core shared, the first layer just asked for", 120, 0, 0, std::nullopt, 0, 1000, 6000, true},
      {"a core shared, the first layer asked for a while ago", 120, 60, 0, 125, 0, 1000, 6000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto limit = member_layer_wait_limit(MemberLayerWaitCosts{milliseconds(c.full), milliseconds(c.so_far),
                                                                    milliseconds(c.last), milliseconds(c.on_layer),
                                                                    c.live, c.document, c.shared});
    ASSERT_EQ(limit.has_value(), c.limit.has_value());
    if (limit) {
      EXPECT_EQ(*limit, milliseconds(*c.limit));
    }
  }
}

// The editor's cursor, noted while the document's first build runs (a
// request at a position of it), has the layer of its package made once
// that build is published, before any keystroke: the first letter typed
// there stands on it. A cursor back on that line keeps the layer held; one
// moved to another package, which the layer keeps frozen, has that
// package's layer made, and the first keystroke there stands on it.
void expect_a_layer_at_the_cursor(const Joined& joined, bool syntax_errors = false) {
  ASSERT_GE(joined.starts.size(), 4U);
  const std::vector<std::size_t> last = name_places(joined.text, joined.starts.back(), joined.text.size());
  // The third: its layer is worth making (the first one's live set, with
  // the members that read it, is not).
  const std::vector<std::size_t> third = name_places(joined.text, joined.starts[2], joined.starts[3]);
  ASSERT_FALSE(last.empty());
  ASSERT_FALSE(third.empty());
  const auto line_of = [&](std::size_t at) {
    return static_cast<std::uint32_t>(std::count(joined.text.begin(), joined.text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  TypingSession typing;
  // Every build is slowed, so that a build of the whole text counts as slow
  // enough for a layer at the cursor however fast the machine is.
  typing.build_delay_ms = 300;
  std::atomic<bool> noted{false};
  typing.during_builds = [&] {
    if (noted.exchange(true)) return;
    typing.session->note_editor_line(document_key(typing.uri), line_of(last[0]));
  };
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  {
    const auto parsed = typing.published_parse();
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(!parsed->parse_diagnostics().empty(), syntax_errors);
  }
  ASSERT_TRUE(noted.load());
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  const auto held = typing.session->published_state()->builder->member_layer();
  ASSERT_NE(held, nullptr) << "no layer was made at the cursor";
  EXPECT_EQ(pipeline::member_layer_document(*held), typing.uri.as_str());

  // The layer's own text was built on it in the background once it was
  // set: the first keystroke on it takes that build as the one before it,
  // not the publication in force (built whole), and still reports what
  // the checks of the whole text do.
  const auto in_force = typing.session->published_state()->publication.publication();
  const std::string typed = joined.text.substr(0, last[0]) + "x" + joined.text.substr(last[0]);
  typing.type(typed, true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the first keystroke at the cursor was built without its layer";
  const auto previous = typing.last_previous();
  EXPECT_NE(previous, nullptr);
  EXPECT_NE(previous, in_force) << "the first keystroke on the layer took the publication built whole as the one before it";
  typing.expect_what_check_reports();
  typing.letter_taken_away_stands_on_the_layer(joined.text);

  // The cursor back on the line typed in: the layer held (moved past the
  // keystrokes, for a layer of a package's members) keeps it live, and no
  // layer is made.
  const auto moved = typing.session->published_state()->builder->member_layer();
  typing.session->note_editor_line(document_key(typing.uri), line_of(last[0]));
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  EXPECT_EQ(typing.session->published_state()->builder->member_layer(), moved) << "the cursor replaced the layer held";
  // The cursor moved to the third package, which that layer keeps frozen:
  // its own layer is made, and the first keystroke there stands on it.
  typing.session->note_editor_line(document_key(typing.uri), line_of(third[0]));
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  EXPECT_NE(typing.session->published_state()->builder->member_layer(), moved) << "no layer was made at the cursor";
  typing.type(joined.text.substr(0, third[0]) + "x" + joined.text.substr(third[0]), true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the first keystroke after the cursor moved was built without its layer";
  typing.expect_what_check_reports();
  typing.type(joined.text, true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the keystroke after it was built without the layer";
  typing.expect_what_check_reports();
  EXPECT_EQ(typing.builds_on_whole_layers(), 0) << "a layer resolved whole";
  typing.close();
}

TEST(MemberLayerSession, TheLayerAtTheEditorsCursorIsReadyForTheFirstKeystroke) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  expect_a_layer_at_the_cursor(*examples);
}

TEST(MemberLayerSession, TheLayerAtTheEditorsCursorInAFileOfOnePackageIsReadyForTheFirstKeystroke) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  expect_a_layer_at_the_cursor(in_one_package(*examples, "Sequences"));
}

// The same file of one package with a syntax error inside one of its
// members, away from the cursor (as typing leaves a file): the text is cut
// at its members as the clean one is, the damaged member live, and the
// layer at the cursor is made of it before any keystroke.
TEST(MemberLayerSession, TheLayerAtTheEditorsCursorInAFileWithASyntaxErrorElsewhereIsReadyForTheFirstKeystroke) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  Joined joined = in_one_package(*examples, "Sequences");
  ASSERT_GE(joined.starts.size(), 5U);
  // A declaration word misspelt, at the top of the body of the member
  // before the cursor's.
  const std::size_t damaged = joined.starts.size() - 2;
  const std::size_t body = joined.text.find('{', joined.starts[damaged]);
  ASSERT_LT(body, joined.starts[damaged + 1]);
  const std::string damage = "\n\tatribute x;";
  joined.text.insert(body + 1, damage);
  joined.starts.back() += damage.size();
  expect_a_layer_at_the_cursor(joined, true);
}

// Several root elements with syntax errors: the cursor in a package of
// members its closing brace too many ended early (its members cut, the
// root element after it frozen), and in the last of six root packages, one
// of which, read by none, holds an error (cut at the root elements, the
// damaged one live).
TEST(MemberLayerSession, TheLayerAtTheEditorsCursorAmongRootElementsWithSyntaxErrorsIsReadyForTheFirstKeystroke) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const std::string damage = "\n\tatribute x;";
  {
    SCOPED_TRACE("a package ended early");
    Joined joined = in_one_package(*examples, "Sequences");
    ASSERT_EQ(joined.starts.size(), 6U);
    joined.text.insert(joined.starts[5], "}\n");
    joined.text.insert(joined.text.find('{', joined.starts[5] + 2) + 1, damage);
    // The cursor in the fourth member.
    joined.starts.resize(4);
    expect_a_layer_at_the_cursor(joined, true);
  }
  {
    SCOPED_TRACE("six root packages");
    Joined joined = *examples;
    ASSERT_EQ(joined.starts.size(), 6U);
    // The fifth: the cursor moves to the third later.
    joined.text.insert(joined.text.find('{', joined.starts[4]) + 1, damage);
    joined.starts[5] += damage.size();
    expect_a_layer_at_the_cursor(joined, true);
  }
}

// The first keystroke of a session, in the last member. After the opening
// (whose layer is asked for at the first member, the cursor guessed at the
// top) and a cursor the editor reports in the last member while that layer
// is made. Right after a hover in the last member, the layer asked for there
// still being made (held until the keystroke has chosen to wait). Each
// stands on the layer of its member, and so does the letter taken away
// after it; each gives what check gives.
enum class FirstOf { Opening, Hover };

void expect_the_first_keystroke_on_its_layer(const Joined& joined, FirstOf first) {
  SCOPED_TRACE(std::string(first == FirstOf::Opening ? "after the opening and a cursor" : "after a hover") +
               (joined.starts.front() > 0 ? ", in a file of one package" : ""));
  ASSERT_GE(joined.starts.size(), 4U);
  const std::vector<std::size_t> last = name_places(joined.text, joined.starts.back(), joined.text.size());
  ASSERT_FALSE(last.empty());
  TypingSession typing;
  // A build of the whole text slow enough for a layer at the cursor.
  typing.build_delay_ms = 300;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  ASSERT_EQ(typing.session->published_state()->builder->member_layer(), nullptr);
  const std::string key = document_key(typing.uri);
  const auto line_of_last = static_cast<std::uint32_t>(
      std::count(joined.text.begin(), joined.text.begin() + static_cast<std::ptrdiff_t>(last[0]), '\n'));
  const std::size_t place = last[0];
  switch (first) {
    case FirstOf::Opening:
      typing.hold_layers = true;
      typing.session->note_opened_document(key);
      typing.session->note_editor_line(key, line_of_last);
      typing.hold_layers = false;
      ASSERT_TRUE(wait_for_background()) << "a background task did not end";
      break;
    case FirstOf::Hover:
      typing.always_wait = true;
      typing.hold_layers = true;
      typing.let_layers_go_at = static_cast<int>(MemberLayerWaitStep::Waiting);
      typing.session->note_editor_line(key, line_of_last);
      break;
  }
  typing.type(joined.text.substr(0, place) + "x" + joined.text.substr(place));
  typing.hold_layers = false;
  EXPECT_TRUE(typing.last_on_member_layer()) << "the first keystroke was built without its layer";
  EXPECT_EQ(typing.let_layers_go_at.load(), -1) << "the keystroke did not wait for the layer being made";
  typing.expect_what_check_reports();
  typing.letter_taken_away_stands_on_the_layer(joined.text);
  EXPECT_EQ(typing.builds_on_whole_layers(), 0) << "a layer resolved whole";
  typing.close();
}

TEST(MemberLayerSession, TheFirstKeystrokeAfterTheOpeningOrAHoverStandsOnTheLayerOfItsMember) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  for (const Joined& joined : both_forms(*examples)) {
    for (const FirstOf first : {FirstOf::Opening, FirstOf::Hover}) {
      expect_the_first_keystroke_on_its_layer(joined, first);
    }
  }
}

// The first keystroke of a session after the opening alone, in the last
// member, the process kept to one core (where a build of the whole text
// would share its core with the making): the opening's layer (of the first member, the cursor guessed at
// the top, where one is worth making) keeps it frozen and no layer is
// being made, so the keystroke weighs the wait for the layer of its own
// member before it asks for it (the last layer's making, the bytes its
// unit keeps live of the document's). Where the rule finds the layer the
// faster way, the layer is asked for and begun before the build and the
// keystroke stands on it; where it finds the whole build faster, the
// keystroke is built whole with the core to itself, and the layer is begun
// only once that build is published, and serves the letter taken away.
// Either way one layer is asked for, and the lists are what check gives.
void expect_the_first_keystroke_after_the_opening_to_weigh_its_own_layer(const Joined& joined, bool faster) {
  SCOPED_TRACE(std::string(faster ? "the layer the faster way" : "the whole build the faster way") +
               (joined.starts.front() > 0 ? ", in a file of one package" : ""));
  ASSERT_GE(joined.starts.size(), 4U);
  // The session's threads (made after it, by the threads it makes) kept to
  // the calling thread's first core while it lives.
  const velmar::testing::OnOneCore one_core;
  ASSERT_TRUE(one_core.kept()) << "the test's thread could not be kept to one core";
  const std::vector<std::size_t> last = name_places(joined.text, joined.starts.back(), joined.text.size());
  ASSERT_FALSE(last.empty());
  TypingSession typing;
  // A build of the whole text slow enough for a layer at the opening.
  typing.build_delay_ms = 300;
  std::mutex mutex;
  std::vector<MemberLayerWaitCosts> weighed;
  // Once the keystroke is typed: whether a layer's making began before its
  // text was published.
  std::atomic<bool> typing_begun{false};
  std::atomic<int> begun_before_published{0};
  std::atomic<int> begun_after_published{0};
  std::string typed_text;
  typing.during_layers = [&] {
    if (!typing_begun.load()) return;
    const auto published = typing.session->published_state()->published_documents;
    const auto entry = published->find(document_key(typing.uri));
    const bool out = entry != published->end() && entry->second.document.text() == typed_text;
    (out ? begun_after_published : begun_before_published).fetch_add(1);
  };
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  typing.session->note_opened_document(document_key(typing.uri));
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  // (Here the first member's layer, with what reads it, is not worth one.)
  const bool opened_on_a_layer = typing.session->published_state()->builder->member_layer() != nullptr;
  // What the rule says stands for the hook's answer; the costs it was
  // handed are the session's.
  typing.services->member_layer_wait = [&](const MemberLayerWaitCosts& costs) -> std::optional<std::chrono::nanoseconds> {
    const std::lock_guard lock(mutex);
    weighed.push_back(costs);
    if (!faster) return std::nullopt;
    return std::chrono::minutes(2);
  };
  typing.build_delay_ms = 0;
  const int asked = typing.layers_asked.load();
  const std::string typed = joined.text.substr(0, last[0]) + "x" + joined.text.substr(last[0]);
  typed_text = typed;
  typing_begun = true;
  typing.type(typed, true);
  typing_begun = false;
  EXPECT_EQ(typing.last_on_member_layer(), faster) << "the first keystroke stood on the wrong input";
  EXPECT_EQ(typing.layers_asked.load() - asked, 1) << "the layers asked for by the first keystroke";
  // (Its hook runs as the making starts and once more as its hold ends.)
  EXPECT_EQ(begun_before_published.load() > 0, faster) << "the layer of the keystroke's member began beside its build";
  EXPECT_EQ(begun_after_published.load() > 0, !faster) << "the layer of the keystroke's member did not wait for its build";
  {
    const std::lock_guard lock(mutex);
    ASSERT_FALSE(weighed.empty()) << "the first keystroke did not weigh a wait for its layer";
    const MemberLayerWaitCosts& costs = weighed.front();
    EXPECT_GT(costs.full_build, std::chrono::milliseconds(300)) << "the whole build weighed against is not the last";
    EXPECT_EQ(costs.last_making > std::chrono::nanoseconds::zero(), opened_on_a_layer)
        << "the opening's layer's making, when one was made, is not the measure";
    EXPECT_EQ(costs.document_bytes, typed.size()) << "the document weighed is not the one typed in";
    EXPECT_GT(costs.live_bytes, 0U) << "no live bytes were weighed";
    EXPECT_LT(costs.live_bytes, costs.document_bytes / 2) << "the live bytes weighed are not its member's";
  }
  typing.expect_what_check_reports();
  typing.letter_taken_away_stands_on_the_layer(joined.text);
  EXPECT_EQ(typing.builds_on_whole_layers(), 0) << "a layer resolved whole";
  typing.close();
}

TEST(MemberLayerSession, TheFirstKeystrokeAfterTheOpeningAloneOnOneCoreWeighsTheLayerOfItsMemberAndStandsOnItWhenFaster) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  for (const Joined& joined : both_forms(*examples)) {
    for (const bool faster : {true, false}) {
      expect_the_first_keystroke_after_the_opening_to_weigh_its_own_layer(joined, faster);
    }
  }
}

// A file of one package of four first-level packages `Area_k`, each a
// nested package `Cell_k` of a little over 4 KiB and a tail of `tail`
// definitions. The cursor in `Cell_1` has its layer made; the unit tried
// first is `Cell_1`. With a short tail, `Cell_1` and what reads it spare
// too little of what `Area_1`'s layer keeps live: the first-level layer is
// made, and the live set is read once, for `Area_1` (the units asked for
// `Cell_1` already tell, without its live set). With a long tail, `Cell_1`
// spares enough: its own layer below the first level is made, its live set
// read and `Area_1`'s to weigh it against. Either way the first letter and
// the letter taken away stand on that layer and give what check gives.
TEST(MemberLayerSession, TheLayerAtTheCursorFindsItsLevelWithOneReadingOfTheLiveSetWhereTheFirstLevelDecides) {
  struct Case {
    int tail;
    bool below;
    std::size_t readings;
  };
  for (const Case c : {Case{1, false, 1}, Case{40, true, 2}}) {
    SCOPED_TRACE("a tail of " + std::to_string(c.tail) + " definitions");
    Joined joined;
    joined.text = "package Plant {\n";
    std::vector<std::size_t> cells;
    for (int a = 0; a < 4; ++a) {
      const std::string n = std::to_string(a);
      joined.starts.push_back(joined.text.size());
      joined.text += "    package Area_" + n + " {\n";
      cells.push_back(joined.text.size());
      joined.text += "        package Cell_" + n + " {\n";
      for (int k = 0; k < 60; ++k) {
        const std::string d = "Machine_" + n + "_" + std::to_string(k);
        joined.text += "            part def " + d + " {\n                attribute load_" + std::to_string(k) +
                       ";\n            }\n";
      }
      joined.text += "        }\n";
      for (int k = 0; k < c.tail; ++k) {
        joined.text += "        part def Tail_" + n + "_" + std::to_string(k) + " { attribute t; }\n";
      }
      joined.text += "    }\n";
    }
    joined.text += "}\n";
    const std::size_t place = joined.text.find("part def Machine_1_30", cells[1]) + std::string("part def M").size();
    const auto line = static_cast<std::uint32_t>(
        std::count(joined.text.begin(), joined.text.begin() + static_cast<std::ptrdiff_t>(place), '\n'));
    TypingSession typing;
    // A build of the whole text slow enough for a layer at the cursor.
    typing.build_delay_ms = 300;
    std::mutex mutex;
    std::vector<std::uint32_t> read;
    typing.services->at_member_live_set = [&](sysml_parser::Span unit) {
      const std::lock_guard lock(mutex);
      read.push_back(unit.offset);
    };
    typing.open(joined);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_for_background()) << "a background task did not end";
    {
      const std::lock_guard lock(mutex);
      read.clear();
    }
    typing.session->note_editor_line(document_key(typing.uri), line);
    ASSERT_TRUE(wait_for_background()) << "a background task did not end";
    typing.build_delay_ms = 0;
    const auto layer = typing.session->published_state()->builder->member_layer();
    ASSERT_NE(layer, nullptr) << "no layer was made at the cursor";
    const auto live = pipeline::member_layer_live_members(*layer);
    ASSERT_FALSE(live.empty());
    const auto area = static_cast<std::uint32_t>(joined.text.find("package Area_1"));
    const bool below = std::none_of(live.begin(), live.end(), [&](const sysml_parser::Span& unit) {
      return unit.offset <= area && area < unit.end();
    });
    EXPECT_EQ(below, c.below) << "the layer was made at the wrong level";
    {
      const std::lock_guard lock(mutex);
      EXPECT_EQ(read.size(), c.readings) << "the live sets read for the layer at the cursor";
      // The first-level member's is read either way (it weighs the unit's,
      // or decides alone), the unit's only where it decides.
      EXPECT_EQ(std::count_if(read.begin(), read.end(), [&](std::uint32_t at) { return at < cells[1]; }), 1);
      EXPECT_EQ(std::any_of(read.begin(), read.end(), [&](std::uint32_t at) { return at >= cells[1]; }), c.below)
          << "the unit's live set was read where it does not decide";
    }
    typing.type(joined.text.substr(0, place) + "x" + joined.text.substr(place));
    EXPECT_TRUE(typing.last_on_member_layer()) << "the first letter was built without the layer at the cursor";
    typing.expect_what_check_reports();
    typing.letter_taken_away_stands_on_the_layer(joined.text);
    typing.close();
  }
}

// The first keystroke of a session, in the last member, built whole while
// the layer of that member is made beside it (asked for as the build
// starts); the build goes on only once the layer is set. When building
// again on the layer finishes sooner, the build of the whole text is ended
// and the keystroke stands on the layer; otherwise it is built whole, the
// layer serving the letter taken away after it. Either way the lists are
// what check gives.
void expect_the_first_keystroke_switched_to_its_layer(const Joined& joined, bool worth) {
  SCOPED_TRACE(std::string(worth ? "ended for the layer" : "not worth ending") +
               (joined.starts.front() > 0 ? ", in a file of one package" : ""));
  ASSERT_GE(joined.starts.size(), 4U);
  const std::vector<std::size_t> last = name_places(joined.text, joined.starts.back(), joined.text.size());
  ASSERT_FALSE(last.empty());
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  ASSERT_EQ(typing.session->published_state()->builder->member_layer(), nullptr);
  typing.switch_builds = worth;
  // The keystroke's first build waits for the layer being made beside it.
  std::atomic<bool> waited{false};
  typing.during_builds = [&] {
    if (waited.exchange(true)) return;
    const auto builder = typing.session->published_state()->builder;
    const bool set = wait_until([&] {
      const auto layer = builder->member_layer();
      return layer && pipeline::member_layer_document(*layer) == typing.uri.as_str();
    });
    if (!set) ADD_FAILURE() << "no layer was set beside the first keystroke's build";
  };
  const auto builds = [&] {
    const std::lock_guard lock(typing.log.mutex);
    return typing.log.builds;
  };
  const int before = builds();
  const std::string typed = joined.text.substr(0, last[0]) + "x" + joined.text.substr(last[0]);
  typing.type(typed, true);
  ASSERT_TRUE(waited.load()) << "the first keystroke was not built";
  EXPECT_EQ(typing.last_on_member_layer(), worth) << "the first keystroke stood on the wrong input";
  EXPECT_EQ(builds() - before, worth ? 2 : 1) << "the builds the first keystroke took";
  typing.expect_what_check_reports();
  typing.letter_taken_away_stands_on_the_layer(joined.text);
  typing.close();
}

TEST(MemberLayerSession, AWholeBuildBesideTheLayerOfItsMemberIsBuiltAgainOnTheLayerOnceItIsSet) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  for (const Joined& joined : both_forms(*examples)) {
    for (const bool worth : {true, false}) expect_the_first_keystroke_switched_to_its_layer(joined, worth);
  }
}

// The priority of a layer's thread (its nice value): a layer begun while
// no build runs (at the editor's cursor, after the opening) runs at the
// builds' priority, and is lowered below it once a keystroke's build begins
// beside it, for the rest of its making.
TEST(MemberLayerSession, ALayerBegunWhileNoBuildRunsIsLoweredOnceABuildBegins) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined joined = in_one_package(*examples, "Sequences");
  const std::vector<std::size_t> last = name_places(joined.text, joined.starts.back(), joined.text.size());
  const std::vector<std::size_t> first = name_places(joined.text, joined.starts.front(), joined.starts[1]);
  ASSERT_FALSE(last.empty());
  ASSERT_FALSE(first.empty());
  const auto nice_of = [](pid_t thread) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    return errno == 0 ? std::optional(nice) : std::nullopt;
  };
  const std::optional<int> builds_nice = nice_of(static_cast<pid_t>(::gettid()));
  ASSERT_TRUE(builds_nice.has_value());
  if (*builds_nice >= 19) GTEST_SKIP() << "the tests run at the lowest priority already";
  const int lowered = std::min(*builds_nice + 5, 19);

  TypingSession typing;
  // The first layer's thread, and its nice value as its making starts and
  // once let go; the nice value of that thread as the keystroke's build
  // starts.
  std::mutex mutex;
  std::optional<pid_t> layer_thread;
  std::vector<int> layer_nice;
  std::optional<int> nice_in_build;
  typing.during_layers = [&] {
    const auto self = static_cast<pid_t>(::gettid());
    const std::lock_guard lock(mutex);
    if (!layer_thread) layer_thread = self;
    if (*layer_thread != self) return;
    if (const auto nice = nice_of(self)) layer_nice.push_back(*nice);
  };
  typing.during_builds = [&] {
    const std::lock_guard lock(mutex);
    if (layer_thread && !nice_in_build) nice_in_build = nice_of(*layer_thread);
  };
  // A build of the whole text slow enough for a layer at the cursor.
  typing.build_delay_ms = 300;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  const auto line_of = [&](std::size_t at) {
    return static_cast<std::uint32_t>(
        std::count(joined.text.begin(), joined.text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  typing.hold_layers = true;
  typing.session->note_editor_line(document_key(typing.uri), line_of(last[0]));
  (void)wait_until([&] { return typing.layers_asked.load() != 0; });
  ASSERT_EQ(typing.layers_asked.load(), 1) << "no layer was begun at the cursor";
  // A keystroke in the first member, while the cursor's layer is held.
  typing.build_delay_ms = 0;
  typing.type(joined.text.substr(0, first[0]) + "x" + joined.text.substr(first[0]), false,
              [&] {
                (void)wait_until([&] {
                  const std::lock_guard lock(mutex);
                  return nice_in_build.has_value();
                });
                typing.hold_layers = false;
              });
  typing.hold_layers = false;
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  const std::lock_guard lock(mutex);
  ASSERT_EQ(layer_nice.size(), 2U) << "the cursor's layer was not seen begun and let go";
  EXPECT_EQ(layer_nice[0], *builds_nice) << "a layer begun while no build ran was lowered";
  ASSERT_TRUE(nice_in_build.has_value()) << "no build ran beside the layer";
  EXPECT_EQ(*nice_in_build, lowered) << "the layer was not lowered as the build began";
  EXPECT_EQ(layer_nice[1], lowered) << "the layer was raised again after the build";
}

// Whether a build of the whole text is ended for the layer of its member
// set after it has run so long: when the rest of it takes longer than a
// build on the layer (half a whole build before the first) and a tenth of
// a whole build to prepare the input again.
TEST(MemberLayerWait, EndsAWholeBuildForTheLayerWhenBuildingAgainOnItFinishesSooner) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    int full;
    int ran;
    int on_layer;
    bool ended;
  };
  const Case cases[] = {
      {"no build of the whole text yet", 0, 0, 0, false},
      {"just begun, no build on a layer yet", 200, 0, 0, true},
      {"just short of half and a tenth, no build on a layer yet", 200, 79, 0, true},
      {"at half and a tenth, no build on a layer yet", 200, 80, 0, false},
      {"a build on the layer a tenth of a whole one, most of the build run", 200, 150, 20, true},
      {"the same, nearly done", 200, 170, 20, false},
      {"builds on a layer as slow as a whole one", 200, 0, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(member_layer_switch_worth(MemberLayerWaitCosts{milliseconds(c.full), {}, {}, milliseconds(c.on_layer)},
                                        milliseconds(c.ran)),
              c.ended);
  }
}

// A layer the typing left paid for its making when the builds on it saved
// at least what it took to make: the Attribute definitions' figures (a
// whole build 22 ms, one on the layer 19, the layer 37 ms to make) want
// thirteen builds; a layer of a nested package (25 against 8) three.
TEST(MemberLayerWait, ALayerLeftPaidWhenItsBuildsSavedItsMaking) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    int full;
    int on_layer;
    int making;
    std::uint64_t served;
    bool paid;
  };
  const Case cases[] = {
      {"no times yet, one build served", 0, 0, 0, 1, false},
      {"no times yet, two builds served", 0, 0, 0, 2, true},
      {"no build on a layer timed yet", 22, 0, 37, 1, false},
      {"a small definition's layer, one build", 22, 19, 37, 1, false},
      {"a small definition's layer, twelve builds", 22, 19, 37, 12, false},
      {"a small definition's layer, thirteen builds", 22, 19, 37, 13, true},
      {"a nested package's layer, two builds", 25, 8, 40, 2, false},
      {"a nested package's layer, three builds", 25, 8, 40, 3, true},
      {"builds on the layer as slow as whole ones", 22, 24, 37, 100, false},
      {"left before any build on it", 25, 8, 40, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(member_layer_paid(MemberLayerWaitCosts{milliseconds(c.full), {}, milliseconds(c.making),
                                                     milliseconds(c.on_layer)},
                                c.served),
              c.paid);
  }
}

// A cursor reported in a member the layer held keeps frozen has its own
// layer asked for; while it is made the typing goes on in the member the
// held layer serves: the cursor's layer is let go, not set, and the typing
// stands on the layer it stood on.
TEST(MemberLayerSession, ALayerAskedForAtACursorIsLetGoWhenTheTypingGoesOnWhereItWas) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined joined = in_one_package(*examples, "Sequences");
  const std::vector<std::size_t> last = name_places(joined.text, joined.starts.back(), joined.text.size() - 2);
  // A member whose layer is worth making, frozen in the last one's.
  const std::vector<std::size_t> third = name_places(joined.text, joined.starts[2], joined.starts[3]);
  ASSERT_GE(last.size(), 2U);
  ASSERT_FALSE(third.empty());
  TypingSession typing;
  typing.build_delay_ms = 300;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  const auto with = [&](std::size_t at) { return joined.text.substr(0, at) + "x" + joined.text.substr(at); };
  typing.type(with(last[0]), true);
  typing.type(joined.text, true);
  ASSERT_TRUE(typing.last_on_member_layer()) << "no layer was made for the last member";
  const int asked = typing.layers_asked.load();
  typing.hold_layers = true;
  typing.session->note_editor_line(
      document_key(typing.uri),
      static_cast<std::uint32_t>(std::count(joined.text.begin(), joined.text.begin() + static_cast<std::ptrdiff_t>(third[0]), '\n')));
  typing.type(with(last[1]));
  EXPECT_TRUE(typing.last_on_member_layer()) << "the typing where it was left the layer held";
  typing.hold_layers = false;
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  EXPECT_GT(typing.layers_asked.load(), asked) << "no layer was asked for at the cursor";
  typing.type(joined.text, true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the layer at the cursor replaced the one the typing stands on";
  typing.expect_what_check_reports();
  typing.close();
}

// A layer asked for at the cursor is background work from the moment it is
// asked for, not only once a thread runs it: whoever waits for the
// session's background to end (a test, the server's exit) would otherwise
// find none while it waits for a thread on a loaded machine, and read the
// layer before it is made.
TEST(MemberLayerSession, ALayerAskedForAtTheCursorCountsAsBackgroundAtOnce) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined joined = *examples;
  ASSERT_GE(joined.starts.size(), 4U);
  const std::vector<std::size_t> last = name_places(joined.text, joined.starts.back(), joined.text.size());
  ASSERT_FALSE(last.empty());
  TypingSession typing;
  // A build of the whole text slow enough for a layer at the cursor.
  typing.build_delay_ms = 300;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  ASSERT_EQ(typing.session->published_state()->builder->member_layer(), nullptr);
  // Held once it runs, so that it is still being made when counted.
  typing.hold_layers = true;
  const auto line = static_cast<std::uint32_t>(
      std::count(joined.text.begin(), joined.text.begin() + static_cast<std::ptrdiff_t>(last[0]), '\n'));
  typing.session->note_editor_line(document_key(typing.uri), line);
  EXPECT_GT(running_session_tasks(), 0U) << "the layer asked for is not counted before a thread runs it";
  typing.hold_layers = false;
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  const auto held = typing.session->published_state()->builder->member_layer();
  ASSERT_NE(held, nullptr) << "no layer was made at the cursor";
  EXPECT_EQ(pipeline::member_layer_document(*held), typing.uri.as_str());
  typing.close();
}

// A package holding a long cycle of definitions, each with a part of its
// own (their inherited rows read one member's), beside a package that
// reads them: edits that rename a member's part, give a member a name
// another declares, break the cycle and close it again give what check
// reports at every step.
TEST(MemberLayerSession, EditsOfACycleOfDefinitionsGiveWhatCheckReports) {
  constexpr int kLinks = 40;
  Joined joined;
  joined.text = "package Cycle {\n";
  for (int k = 0; k < kLinks; ++k) {
    joined.text += "  part def C" + std::to_string(k) + " :> C" + std::to_string((k + 1) % kLinks) + " { part p" +
                   std::to_string(k) + "; }\n";
  }
  joined.text += "}\npackage Reader {\n  private import Cycle::*;\n  part r : C7 { part :>> p3; }\n}\n";
  joined.starts.push_back(0);
  struct Edit {
    std::string_view what;
    std::string_view from;
    std::string_view to;
  };
  const std::vector<Edit> edits = {
      {"a member's part renamed", "{ part p12; }", "{ part q12; }"},
      {"a name two members declare", "{ part p20; }", "{ part p20; part p21; }"},
      {"a member with two parts", "{ part p5; }", "{ part p5; part s5; }"},
      {"the cycle broken", ":> C0 {", "{"},
  };
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  std::vector<std::string> texts{joined.text};
  for (const Edit& edit : edits) {
    SCOPED_TRACE(std::string(edit.what));
    const std::string& text = texts.back();
    const std::size_t at = text.find(edit.from);
    ASSERT_NE(at, std::string::npos);
    texts.push_back(text.substr(0, at) + std::string(edit.to) + text.substr(at + edit.from.size()));
    typing.type(texts.back());
    typing.expect_what_check_reports();
  }
  // And back, one edit at a time.
  for (std::size_t k = texts.size() - 1; k-- > 0;) {
    SCOPED_TRACE("back to step " + std::to_string(k));
    typing.type(texts[k]);
    typing.expect_what_check_reports();
  }
  typing.close();
}


// The same six packages as the members of one package around them: the
// layer's units are the package's first-level members. After the first
// keystroke's build (there is no layer before it) a layer is made, and
// letters typed into the names of the last member, left in, stand on it;
// so do letters in the member before it (a neighbour, live in the same
// layer). A letter that names the live member as a frozen sibling is
// built whole (the package's duplicate is a finding of the frozen part);
// a text with a parse finding in the live member stands on the layer. A
// letter in a frozen member is built whole, and a layer for that member
// is made after it. Every list is what `velmar check` reports.
TEST(MemberLayerSession, KeystrokesInAFileOfOnePackageStandOnTheLayerOfItsOtherMembers) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined joined = in_one_package(*examples, "Sequences");
  ASSERT_EQ(joined.starts.size(), 6U);
  TypingSession typing;
  typing.open(joined, {{"other.sysml", "package Other { part def Spare; }\n"}});
  if (::testing::Test::HasFatalFailure()) return;
  const auto with = [&](std::size_t at, std::string_view inserted) {
    return joined.text.substr(0, at) + std::string(inserted) + joined.text.substr(at);
  };

  // Made.
  const std::vector<std::size_t> last = name_places(joined.text, joined.starts.back(), joined.text.size() - 2);
  ASSERT_GE(last.size(), 4U);
  typing.make_layer_with_a_letter(joined.text, last[0], "the package's members");
  if (::testing::Test::HasFatalFailure()) return;
  const auto held = typing.session->published_state()->builder->member_layer();
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(pipeline::member_layer_live_members(*held).empty()) << "a layer of root elements";
  ASSERT_EQ(typing.layers_seen(), 1U);

  // Served: letters left in, one after another.
  std::string typed = joined.text;
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t at = last[last.size() - 1 - k];
    typed = typed.substr(0, at) + "q" + typed.substr(at);
    typing.type(typed);
    EXPECT_TRUE(typing.last_on_member_layer()) << "keystroke " << k;
    typing.expect_what_check_reports();
  }
  typing.type(joined.text);
  EXPECT_TRUE(typing.last_on_member_layer());
  typing.expect_what_check_reports();

  // Kept: the member before it is live in the same layer.
  const std::vector<std::size_t> before_last = name_places(joined.text, joined.starts[4], joined.starts[5]);
  ASSERT_GE(before_last.size(), 2U);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("the member before, keystroke " + std::to_string(k));
    typing.type(with(before_last[k], "x"));
    EXPECT_TRUE(typing.last_on_member_layer());
    typing.expect_what_check_reports();
    typing.type(joined.text);
    EXPECT_TRUE(typing.last_on_member_layer());
  }
  EXPECT_EQ(typing.layers_seen(), 1U) << "a layer was made for the member before";

  // Served: a text with a parse finding in the live member, and the text
  // mended. Refused: the live member named as its first frozen sibling.
  const std::size_t word = joined.text.find("part ", joined.starts.back());
  ASSERT_NE(word, std::string::npos);
  typing.type(with(word + 1, "x"), true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "a text with a parse finding in the live member was built whole";
  typing.expect_what_check_reports();
  typing.type(joined.text, true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the mended text was built without the layer";
  typing.expect_what_check_reports();
  const std::string first_name = "ServerSequenceModel ";
  const std::string last_name = "ServerSequenceRealization_3 ";
  ASSERT_EQ(joined.text.compare(joined.starts.front() + 8, first_name.size(), first_name), 0);
  ASSERT_EQ(joined.text.compare(joined.starts.back() + 8, last_name.size(), last_name), 0);
  std::string clashing = joined.text;
  clashing.replace(joined.starts.back() + 8, last_name.size(), first_name);
  typing.type(clashing, true);
  EXPECT_FALSE(typing.last_on_member_layer()) << "a live member named as a frozen one stood on the layer";
  typing.expect_what_check_reports();
  typing.type(joined.text, true);
  typing.expect_what_check_reports();
  typing.type(with(last[1], "x"), true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "no layer was made again once the names differ";
  typing.expect_what_check_reports();
  typing.type(joined.text, true);

  // Replaced: a letter in the third member, frozen in that layer, is
  // built whole; the layer made for it serves the next letter there.
  const std::vector<std::size_t> second = name_places(joined.text, joined.starts[2], joined.starts[3]);
  ASSERT_GE(second.size(), 2U);
  const std::size_t layers_before = typing.layers_seen();
  typing.type(with(second[0], "x"), true);
  EXPECT_FALSE(typing.last_on_member_layer()) << "a letter in a frozen member stood on the layer";
  typing.expect_what_check_reports();
  typing.type(with(second[1], "x"), true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "no layer was made for the third member";
  EXPECT_GT(typing.layers_seen(), layers_before);
  typing.expect_what_check_reports();
  typing.close();
}

// Files of one package that no layer of the package's members can serve
// build whole at every keystroke, giving what check reports: one that
// another document imports (the importer would read the package's members
// from the layer), one of fewer than four members. The same file as one
// package of six that none of these touches is served, and so is one whose
// package imports a library package.
// A body opened in the last member of a file of one package and closed a
// few keystrokes later, as an editor that does not close braces leaves it:
// meanwhile that member reads on to the end and takes the package's
// closing brace, whose absence the parser reports at the end of the text.
// Every keystroke from the opening brace to the closing one stands on the
// layer made after the first, and gives what check reports.
TEST(MemberLayerSession, ABraceOpenedInTheLastMemberAndClosedLaterStandsOnItsLayer) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined joined = in_one_package(*examples, "Sequences");
  ASSERT_GE(joined.starts.size(), 4U);
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  const std::vector<std::size_t> last = name_places(joined.text, joined.starts.back(), joined.text.size() - 2);
  ASSERT_FALSE(last.empty());
  // The layer of the last member, made after the first keystroke.
  typing.make_layer_with_a_letter(joined.text, last[0], "the package's members");
  if (::testing::Test::HasFatalFailure()) return;
  const std::size_t body = joined.text.find('{', joined.starts.back()) + 1;
  const auto with = [&](std::string_view inserted) {
    return joined.text.substr(0, body) + std::string(inserted) + joined.text.substr(body);
  };
  const std::vector<std::string_view> steps = {"\n\tpart q {", "\n\tpart q {p", "\n\tpart q {part",
                                               "\n\tpart q {part r;", "\n\tpart q {part r;}"};
  for (const std::string_view step : steps) {
    SCOPED_TRACE(std::string(step));
    typing.type(with(step), true);
    {
      const auto parsed = typing.published_parse();
      ASSERT_NE(parsed, nullptr);
      EXPECT_EQ(parsed->parse_diagnostics().empty(), step.ends_with('}'))
          << "a syntax error where none was expected, or none where one was";
    }
    EXPECT_TRUE(typing.last_on_member_layer()) << "built without the layer";
    typing.expect_what_check_reports();
  }
  typing.type(joined.text, true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the body taken away was built without the layer";
  typing.expect_what_check_reports();
  typing.close();
}

TEST(MemberLayerSession, AFileOfOnePackageThatNoLayerServesIsBuiltWhole) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined six = *examples;
  ASSERT_EQ(six.starts.size(), 6U);
  Joined three;
  three.text = six.text.substr(0, six.starts[3]);
  three.starts.assign(six.starts.begin(), six.starts.begin() + 3);
  Joined importing = in_one_package(six, "Sequences");
  const std::string import = "    private import ScalarValues::*;\n";
  importing.text.insert(importing.starts.front(), import);
  for (std::size_t& start : importing.starts) start += import.size();
  struct Case {
    const char* what;
    Joined joined;
    std::vector<std::pair<std::string, std::string>> more;
    bool served;
  };
  const std::vector<Case> cases = {
      {"a package of six", in_one_package(six, "Sequences"), {}, true},
      {"a package that imports a library package", importing, {}, true},
      {"a package another document imports", in_one_package(six, "Sequences"),
       {{"reader.sysml", "package Reader {\n    private import Sequences::*;\n}\n"}}, false},
      {"a package of three", in_one_package(three, "Sequences"), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TypingSession typing;
    typing.open(c.joined, c.more);
    if (HasFatalFailure()) return;
    const std::vector<std::size_t> last =
        name_places(c.joined.text, c.joined.starts.back(), c.joined.text.size() - 2);
    ASSERT_GE(last.size(), 3U);
    for (std::size_t k = 0; k < 3; ++k) {
      typing.type(c.joined.text.substr(0, last[k]) + "x" + c.joined.text.substr(last[k]), true);
      typing.type(c.joined.text, true);
    }
    typing.expect_what_check_reports();
    EXPECT_EQ(typing.member_builds() > 0, c.served);
    typing.close();
  }
}

// A file whose one package imports a library package and one of its own
// members (one that no other member reads, so that its live set alone
// would be worth a layer): a letter in that member is built whole, and
// the layer refused for it is asked for once, not at every keystroke while
// the typing stays inside that member's body; a letter in another member
// stands on the layer made for it, and the refused member asks for none
// meanwhile. Once the package's import of it is gone, the member has a
// layer of its own. Every list is what `velmar check` reports.
TEST(MemberLayerSession, AFileWhosePackageImportsStandsOnALayerOutsideTheMemberItImports) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  const Joined plain = in_one_package(*examples, "Sequences");
  ASSERT_EQ(plain.starts.size(), 6U);
  // The fifth member, which no other member reads.
  const std::string fifth_name = "ServerSequenceRealization_2 ";
  ASSERT_EQ(plain.text.compare(plain.starts[4] + 8, fifth_name.size(), fifth_name), 0);
  const std::string own_import = "    public import ServerSequenceRealization_2::*;\n";
  const std::string imports = "    private import ScalarValues::*;\n" + own_import;
  Joined joined = plain;
  joined.text.insert(joined.starts.front(), imports);
  for (std::size_t& start : joined.starts) start += imports.size();
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  const auto with = [](const Joined& in, std::size_t at, std::string_view inserted) {
    return in.text.substr(0, at) + std::string(inserted) + in.text.substr(at);
  };

  // Refused, and asked for once.
  const std::vector<std::size_t> imported = name_places(joined.text, joined.starts[4], joined.starts[5]);
  ASSERT_GE(imported.size(), 4U);
  typing.type(with(joined, imported[0], "x"), true);
  typing.type(joined.text, true);
  EXPECT_FALSE(typing.last_on_member_layer()) << "a letter in a member the package imports stood on a layer";
  const int asked = typing.layers_asked.load();
  EXPECT_GE(asked, 1) << "no layer was asked for";
  for (std::size_t k = 1; k < 4; ++k) {
    SCOPED_TRACE("the imported member, letter " + std::to_string(k));
    typing.type(with(joined, imported[k], "x"), true);
    EXPECT_FALSE(typing.last_on_member_layer());
    typing.type(joined.text, true);
  }
  EXPECT_EQ(typing.layers_asked.load(), asked) << "the refused layer was asked for again";
  typing.expect_what_check_reports();

  // Served: a letter in the third member, on the layer made after the first.
  const std::vector<std::size_t> last = name_places(joined.text, joined.starts[2], joined.starts[3]);
  ASSERT_GE(last.size(), 3U);
  typing.type(with(joined, last[0], "x"), true);
  EXPECT_FALSE(typing.last_on_member_layer()) << "a layer was held before the first letter there";
  for (std::size_t k = 1; k < 3; ++k) {
    SCOPED_TRACE("the third member, letter " + std::to_string(k));
    typing.type(with(joined, last[k], "x"), true);
    EXPECT_TRUE(typing.last_on_member_layer()) << "no layer of the package's other members served it";
    typing.expect_what_check_reports();
  }
  typing.type(joined.text, true);
  EXPECT_TRUE(typing.last_on_member_layer());
  const int asked_after = typing.layers_asked.load();
  EXPECT_GT(asked_after, asked);
  typing.type(with(joined, imported[1], "x"), true);
  EXPECT_FALSE(typing.last_on_member_layer());
  typing.expect_what_check_reports();
  typing.type(joined.text, true);
  EXPECT_EQ(typing.layers_asked.load(), asked_after) << "the refused layer was asked for again";

  // Asked for again once the text changes what refused it.
  std::string unimported = joined.text;
  unimported.erase(unimported.find(own_import), own_import.size());
  Joined without = joined;
  without.text = unimported;
  for (std::size_t& start : without.starts) start -= own_import.size();
  typing.type(without.text, true);
  const std::vector<std::size_t> first = name_places(without.text, without.starts[4], without.starts[5]);
  ASSERT_GE(first.size(), 2U);
  typing.type(with(without, first[0], "x"), true);
  typing.type(with(without, first[1], "x"), true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the member no longer imported has no layer";
  typing.expect_what_check_reports();
  typing.close();
}

// A file of one package of five members each larger than what a neighbour
// may add to a live set, and a small one after them that reads the first
// (a typing): a letter typed into the first member's names keeps that
// member and its reader live, not its neighbour (within twice its bytes),
// and no layer is made early for that neighbour while the typing stays in
// the first, though half the file would be worth one. A letter that changes
// what the reader finds stands on the layer. A letter in the neighbour is
// built whole, and a layer for it is made after it. Every list is what
// `velmar check` reports.
TEST(MemberLayerSession, AFileOfOnePackageOfLargeMembersKeepsNoLargeNeighbourLive) {
  Joined joined;
  joined.text = "package Large {\n";
  std::vector<std::size_t> names;
  for (int m = 0; m < 5; ++m) {
    joined.starts.push_back(joined.text.size());
    joined.text += "    package M" + std::to_string(m) + " {\n";
    for (int d = 0; d < 420; ++d) {
      joined.text += "        part def ";
      if (d < 4) names.push_back(joined.text.size() + 1);
      joined.text += "Def_" + std::to_string(d) + " { attribute width_" + std::to_string(d) + "; }\n";
    }
    joined.text += "    }\n";
  }
  joined.starts.push_back(joined.text.size());
  joined.text += "    package Reader { part reader : M0::Def_0; }\n}\n";
  ASSERT_GT(joined.starts[2] - joined.starts[1], 16U * 1024);
  ASSERT_EQ(names.size(), 20U);
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  const auto with = [&](std::size_t at) { return joined.text.substr(0, at) + "x" + joined.text.substr(at); };

  // The first letter is built whole; the layer made after it serves the
  // next ones in that member, the one the reader reads too.
  typing.type(with(names[1]), true);
  EXPECT_FALSE(typing.last_on_member_layer()) << "a layer was held before the first keystroke";
  for (const std::size_t k : {2, 3, 0}) {
    SCOPED_TRACE("the first member, letter " + std::to_string(k));
    typing.type(with(names[k]), true);
    EXPECT_TRUE(typing.last_on_member_layer());
  }
  typing.expect_what_check_reports();
  typing.type(joined.text, true);
  EXPECT_TRUE(typing.last_on_member_layer());
  typing.expect_what_check_reports();
  ASSERT_EQ(typing.layers_seen(), 1U) << "a layer was made early for the neighbour";
  {
    const std::vector<bool> live = typing.last_layer();
    EXPECT_TRUE(live[0]) << "the member typed in is frozen";
    EXPECT_FALSE(live[1]) << "its neighbour is live";
    EXPECT_FALSE(live[2]);
    EXPECT_FALSE(live[3]);
    EXPECT_FALSE(live[4]);
    EXPECT_TRUE(live[5]) << "the member that reads it is frozen";
  }

  // The neighbour: built whole, then on a layer of its own.
  typing.type(with(names[5]), true);
  EXPECT_FALSE(typing.last_on_member_layer()) << "a letter in the frozen neighbour stood on the layer";
  typing.expect_what_check_reports();
  typing.type(with(names[6]), true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "no layer was made for the neighbour";
  typing.expect_what_check_reports();
  typing.close();
}

// Typing that crosses from one large unit of a file into the next (each
// larger than a neighbour a layer may add, so no layer keeps both live)
// stands on a layer at every keystroke: near the end of the unit typed in,
// the layer of the next one is made beside the layer held (the unit left
// frozen in its text then), and the letter that moves on stands on it. The
// units are the first-level members of a file of one package, and the root
// packages of a file of several. Typed as a letter put in and taken away,
// and as letters that stay (the layer made again of the text they leave).
// Checked builds compare every build on a layer with the full build; the
// lists at each crossing are what check reports.
void expect_every_letter_across_units_on_a_layer(bool one_package) {
  Joined joined;
  if (one_package) joined.text = "package Large {\n";
  const std::string indent = one_package ? "    " : "";
  // The names of each unit's definitions, in text order.
  std::vector<std::vector<std::size_t>> names(5);
  for (int m = 0; m < 5; ++m) {
    joined.starts.push_back(joined.text.size());
    joined.text += indent + "package M" + std::to_string(m) + " {\n";
    for (int d = 0; d < 420; ++d) {
      joined.text += indent + "    part def ";
      names[m].push_back(joined.text.size() + 1);
      joined.text += "Def_" + std::to_string(d) + " { attribute width_" + std::to_string(d) + "; }\n";
    }
    joined.text += indent + "}\n";
  }
  if (one_package) joined.text += "}\n";
  ASSERT_GT(joined.starts[2] - joined.starts[1], 16U * 1024);
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string& opened = joined.text;
  const auto with = [&](const std::string& text, std::size_t at, std::string_view letter) {
    return text.substr(0, at) + std::string(letter) + text.substr(at);
  };
  int whole = 0;
  const auto type = [&](std::string text) {
    typing.type(std::move(text), true);
    if (!typing.last_on_member_layer() && !typing.last_moved) ++whole;
  };
  const auto crossed_into = [&](std::size_t unit) {
    EXPECT_TRUE(typing.last_on_member_layer()) << "the letter that moved into the next unit was built whole";
    typing.expect_what_check_reports();
    const std::vector<bool> live = typing.last_layer();
    ASSERT_GE(live.size(), 5U);
    EXPECT_FALSE(live[unit - 1]) << "the unit left is live";
    EXPECT_TRUE(live[unit]) << "the unit typed in is frozen";
  };

  // The layer of `M1`, made after its first letter (built whole).
  typing.make_layer_with_a_letter(opened, names[1][400], "the unit typed in");
  if (::testing::Test::HasFatalFailure()) return;
  // Letters near its end, each taken away again, then into `M2`.
  for (const std::size_t d : {410, 415, 418}) {
    SCOPED_TRACE("M1, definition " + std::to_string(d));
    type(with(opened, names[1][d], "x"));
    type(opened);
  }
  {
    SCOPED_TRACE("the first letter in M2");
    type(with(opened, names[2][2], "x"));
    crossed_into(2);
  }
  type(opened);
  type(with(opened, names[2][5], "x"));
  type(opened);

  // Letters that stay near the end of `M2`, then into `M3`.
  std::string text = opened;
  for (const int d : {416, 414, 412, 410}) {
    SCOPED_TRACE("M2, definition " + std::to_string(d));
    text = with(text, names[2][static_cast<std::size_t>(d)], "y");
    type(text);
  }
  {
    SCOPED_TRACE("the first letter in M3");
    // (Past the four letters typed before it.)
    type(with(text, names[3][1] + 4, "y"));
    crossed_into(3);
  }
  EXPECT_EQ(whole, 0) << "keystrokes built whole after the first layer";
  typing.close();
}

TEST(MemberLayerSession, TypingThatCrossesIntoTheNextLargeUnitStandsOnALayerAtEveryLetter) {
  for (const bool one_package : {true, false}) {
    SCOPED_TRACE(one_package ? "first-level members of one package" : "root packages");
    expect_every_letter_across_units_on_a_layer(one_package);
  }
}

// The letter that crosses into the next large member while its spare layer
// is still being made (the file beside another document, on the project
// layer of that one): waiting for the spare, it stands on it; built without
// it, the keystroke after it stands on the spare. Neither takes the request
// kept for the project layer instead (kept by a build that stood on no
// member layer).
TEST(MemberLayerSession, TheLetterThatCrossesBeforeTheSpareIsMadeLeavesItForTheTypingOn) {
  Joined joined;
  joined.text = "package Large {\n";
  std::vector<std::vector<std::size_t>> names(5);
  for (int m = 0; m < 5; ++m) {
    joined.starts.push_back(joined.text.size());
    joined.text += "    package M" + std::to_string(m) + " {\n";
    for (int d = 0; d < 420; ++d) {
      joined.text += "        part def ";
      names[m].push_back(joined.text.size() + 1);
      joined.text += "Def_" + std::to_string(d) + " { attribute width_" + std::to_string(d) + "; }\n";
    }
    joined.text += "    }\n";
  }
  joined.text += "}\n";
  const std::string& opened = joined.text;
  const auto with = [&](std::size_t at) { return opened.substr(0, at) + "x" + opened.substr(at); };
  for (const bool waits : {true, false}) {
    SCOPED_TRACE(waits ? "the letter waits" : "the letter does not wait");
    TypingSession typing;
    typing.open(joined, {{"other.sysml", "package Other { part def Wheel; }\n"}});
    if (::testing::Test::HasFatalFailure()) return;
    typing.make_layer_with_a_letter(opened, names[1][400], "the member typed in");
    if (::testing::Test::HasFatalFailure()) return;
    typing.type(with(names[1][410]), true);
    EXPECT_TRUE(typing.last_on_member_layer());
    // The letter taken away asks for the spare, whose making is held.
    typing.hold_layers = true;
    const int asked = typing.layers_asked.load();
    typing.type(opened);
    EXPECT_TRUE(typing.last_on_member_layer());
    (void)wait_until([&] { return typing.layers_asked.load() != asked; });
    ASSERT_GT(typing.layers_asked.load(), asked) << "no spare was asked for near the end of the member";
    if (waits) {
      typing.always_wait = true;
      typing.let_layers_go_at = static_cast<int>(MemberLayerWaitStep::Waiting);
      typing.type(with(names[2][2]), true);
      EXPECT_TRUE(typing.last_on_member_layer()) << "the letter did not wait for the spare";
    } else {
      typing.never_wait = true;
      typing.type(with(names[2][2]));
      EXPECT_FALSE(typing.last_on_member_layer()) << "the letter stood on a layer held";
      typing.hold_layers = false;
      ASSERT_TRUE(wait_for_background());
    }
    typing.expect_what_check_reports();
    typing.type(opened, true);
    EXPECT_TRUE(typing.last_on_member_layer()) << "the keystroke after it did not stand on the spare";
    typing.expect_what_check_reports();
    typing.close();
  }
}

// The Vehicle Example's file after 150 seeded random edits outside its
// middle third, as typing leaves them half done (a brace or a semicolon
// typed or taken away, a letter typed, a character taken out): its braces
// no longer pair, the parser closes packages at braces too many and reads
// on as root elements of their own, one of which holds the middle third.
std::string broken_vehicle_text(std::string text) {
  std::mt19937 random(150);
  static constexpr std::string_view kTyped = "{};:x";
  for (int edit = 0; edit < 150; ++edit) {
    const std::size_t third = text.size() / 3;
    std::size_t at = std::uniform_int_distribution<std::size_t>(1, 2 * third)(random);
    if (at >= third) at += third;
    at = std::min(at, text.size() - 1);
    if (random() % 2 == 0) {
      text.erase(at, 1);
    } else {
      text.insert(at, 1, kTyped[random() % kTyped.size()]);
    }
  }
  return text;
}

// A file of one package whose closing brace too many ended the package
// after its fifth member: the sixth is a root element of its own, with a
// syntax error inside, and the package's own brace is one too many at the
// end. Letters typed into the fourth member stand on the layer made after
// the first (the package's members cut as in a file of one package, the
// other root element frozen whole), each giving what check reports.
TEST(MemberLayerSession, LettersInAPackageItsBracesEndedEarlyStandOnTheLayerOfItsOtherMembers) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  Joined joined = in_one_package(*examples, "Sequences");
  ASSERT_EQ(joined.starts.size(), 6U);
  const std::string brace = "}\n";
  joined.text.insert(joined.starts[5], brace);
  joined.starts[5] += brace.size();
  const std::size_t body = joined.text.find('{', joined.starts[5]);
  ASSERT_NE(body, std::string::npos);
  joined.text.insert(body + 1, "\n\tatribute x;");
  const std::vector<std::size_t> places = name_places(joined.text, joined.starts[3], joined.starts[4]);
  ASSERT_GE(places.size(), 5U);
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  {
    const auto parsed = typing.published_parse();
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->output().roots.size(), 2U);
    EXPECT_GE(parsed->parse_diagnostics().size(), 2U);
  }
  typing.make_layer_with_a_letter(joined.text, places[0], "the package's members", true);
  if (::testing::Test::HasFatalFailure()) return;
  {
    const std::vector<bool> live = typing.last_layer();
    ASSERT_FALSE(live.empty());
    EXPECT_TRUE(live[3]) << "the member typed in is frozen";
    EXPECT_FALSE(live[5]) << "the root element after the package is live";
  }
  typing.expect_what_check_reports();
  typing.letters_stand_on_the_layer(joined.text, places);
  EXPECT_EQ(typing.layers_seen(), 1U) << "another layer was made for a letter in the same member";
  typing.close();
}

// A file of six root packages, one of which (read by none) holds a syntax
// error: letters
// typed into the last stand on the layer of root elements made after the
// first (the damaged one live with it), each giving what check reports.
TEST(MemberLayerSession, LettersInAFileOfRootElementsWithASyntaxErrorElsewhereStandOnALayer) {
  const Joined* examples = sequencing_examples();
  if (examples == nullptr) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  Joined joined = *examples;
  ASSERT_EQ(joined.starts.size(), 6U);
  // The damaged one is read by none (the first two are imported).
  const std::size_t body = joined.text.find('{', joined.starts[2]);
  ASSERT_LT(body, joined.starts[3]);
  const std::string damage = "\n\tatribute x;";
  joined.text.insert(body + 1, damage);
  for (std::size_t k = 3; k < joined.starts.size(); ++k) joined.starts[k] += damage.size();
  const std::vector<std::size_t> last = name_places(joined.text, joined.starts.back(), joined.text.size());
  ASSERT_GE(last.size(), 4U);
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  typing.make_layer_with_a_letter(joined.text, last[0], "root elements");
  if (::testing::Test::HasFatalFailure()) return;
  {
    const std::vector<bool> live = typing.last_layer();
    ASSERT_FALSE(live.empty());
    EXPECT_TRUE(live[5]) << "the root element typed in is frozen";
    EXPECT_TRUE(live[2]) << "the damaged root element is frozen";
    EXPECT_FALSE(live[0]);
  }
  typing.expect_what_check_reports();
  typing.letters_stand_on_the_layer(joined.text, last);
  typing.close();
}

// The bytes between the braces of the package `name` found in `text` from
// `from` on, the braces included; none when it is not there.
std::optional<std::pair<std::size_t, std::size_t>> package_body(const std::string& text, std::string_view name,
                                                                 std::size_t from = 0) {
  const std::size_t at = text.find("package " + std::string(name) + "{", from);
  const std::size_t spaced = text.find("package " + std::string(name) + " {", from);
  const std::size_t found = std::min(at, spaced);
  if (found == std::string::npos) return std::nullopt;
  std::size_t open = text.find('{', found);
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '{') ++depth;
    if (text[i] == '}' && --depth == 0) return std::pair(open, i + 1);
  }
  return std::nullopt;
}

// Letters typed into declared names inside a nested package of the
// Vehicle Example's file of one package (`PartsTree` of
// `VehicleConfiguration_b` in `VehicleConfigurations`) stand on a layer
// below the first level: its live members are that package and what reads
// it (about half of the file), not `VehicleConfigurations` whole (whose
// first-level layer keeps two thirds of the file live). Every build on it
// equals the full build (the checked build compares them) and gives what
// check reports. The cursor moved into another nested package
// (`DiscreteInteractions`) has a layer holding it before its first letter,
// which stands on it. In two copies of the file in one package (with two
// small members beside them) the letters in the first copy keep the second
// frozen (`copy_end`).
void expect_layers_below_the_first_level(const Joined& joined, std::size_t copy_end) {
  const auto configurations = package_body(joined.text, "VehicleConfigurations");
  ASSERT_TRUE(configurations.has_value());
  const std::size_t configurations_at = joined.text.rfind("package", configurations->first);
  const auto configuration = package_body(joined.text, "VehicleConfiguration_b", configurations->first);
  ASSERT_TRUE(configuration.has_value());
  const auto tree = package_body(joined.text, "PartsTree", configuration->first);
  const auto interactions = package_body(joined.text, "DiscreteInteractions", configuration->first);
  ASSERT_TRUE(tree.has_value());
  ASSERT_TRUE(interactions.has_value());
  const std::vector<std::size_t> in_tree = name_places(joined.text, tree->first, tree->second);
  const std::vector<std::size_t> in_interactions = name_places(joined.text, interactions->first, interactions->second);
  ASSERT_GE(in_tree.size(), 4U);
  ASSERT_GE(in_interactions.size(), 2U);
  const auto with = [&](std::size_t at) { return joined.text.substr(0, at) + "x" + joined.text.substr(at); };
  const auto line_of = [&](std::size_t at) {
    return static_cast<std::uint32_t>(
        std::count(joined.text.begin(), joined.text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  // The live members of the layer held: below the first level (none is
  // `VehicleConfigurations` whole), one of them around the letter, none in
  // the other copy.
  const auto expect_below = [&](std::size_t inside) {
    const auto held = typing.session->published_state()->builder->member_layer();
    ASSERT_NE(held, nullptr);
    std::size_t live = 0;
    bool holds = false;
    for (const sysml_parser::Span& member : pipeline::member_layer_live_members(*held)) {
      live += member.len;
      EXPECT_NE(member.offset, configurations_at) << "the first-level member is live whole";
      EXPECT_LE(member.end(), copy_end) << "a member of the other copy is live";
      holds = holds || (member.offset < inside && inside < member.end());
    }
    EXPECT_TRUE(holds) << "no live member holds the letter";
    // (The first-level layer keeps two thirds of a copy.)
    EXPECT_LT(10 * live, 6 * copy_end) << "the layer keeps as much live as the first-level one";
  };

  // The first letter is built whole; the layer made after it serves the
  // letters after it, in other definitions of the package.
  typing.type(with(in_tree[0]), true);
  typing.type(joined.text, true);
  ASSERT_TRUE(typing.last_on_member_layer()) << "no layer was made for the nested package";
  expect_below(in_tree[0]);
  if (::testing::Test::HasFatalFailure()) return;
  const std::size_t layers = typing.layers_seen();
  for (const std::size_t k : {std::size_t{1}, in_tree.size() / 2, in_tree.size() - 1}) {
    SCOPED_TRACE("letter " + std::to_string(k) + " of the package");
    typing.type(with(in_tree[k]));
    EXPECT_TRUE(typing.last_on_member_layer());
    typing.expect_what_check_reports();
    typing.type(joined.text);
    EXPECT_TRUE(typing.last_on_member_layer());
  }
  EXPECT_EQ(typing.layers_seen(), layers) << "another layer was made inside the package";

  // The cursor in the other nested package.
  typing.session->note_editor_line(document_key(typing.uri), line_of(in_interactions[0]));
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  typing.type(with(in_interactions[0]), true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the first letter at the cursor was built whole";
  expect_below(in_interactions[0]);
  typing.expect_what_check_reports();
  typing.type(joined.text, true);
  EXPECT_TRUE(typing.last_on_member_layer());
  typing.expect_what_check_reports();
  typing.close();
}

// The text of the release's Vehicle Example model file; empty when the
// release lacks it.
std::string vehicle_file_text() {
  const fs::path path = velmar::testing::release_vehicle_model_file(VELMAR_SYSML_RELEASE_DIR);
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  return read.str();
}

// Letters typed into declared names in the middle third of that file give
// what check reports, and stand on a member layer once the first has made
// one: its root package `SimpleVehicleModel` imports the root package
// holding them (`public import InterfaceDefinitions::*;`, which its braces
// no longer hold), so it is live whole beside the member typed in, the
// other root elements frozen.
TEST(MemberLayerSession, LettersAwayFromTheSyntaxErrorsOfTheBrokenVehicleFileGiveWhatCheckReports) {
  const std::string vehicle = vehicle_file_text();
  if (vehicle.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  Joined joined;
  joined.text = broken_vehicle_text(vehicle);
  joined.starts = {0};
  const std::size_t third = joined.text.size() / 3;
  const std::vector<std::size_t> places = name_places(joined.text, third, 2 * third);
  ASSERT_GE(places.size(), 4U);
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  const auto with = [&](std::size_t at) { return joined.text.substr(0, at) + "x" + joined.text.substr(at); };
  for (const std::size_t k : {std::size_t{0}, places.size() / 2}) {
    SCOPED_TRACE("letter at " + std::to_string(places[k]));
    typing.type(with(places[k]), true);
    typing.expect_what_check_reports();
    typing.type(joined.text, true);
  }
  typing.expect_what_check_reports();
  EXPECT_GT(typing.member_builds(), 0) << "no letter stood on a member layer";
  typing.close();
}

// The release's Vehicle Example file, and two copies of it inside one
// package (each copy's package renamed).

TEST(MemberLayerSession, LettersInANestedPackageOfTheVehicleFileStandOnALayerBelowTheFirstLevel) {
  Joined joined;
  joined.text = vehicle_file_text();
  if (joined.text.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  joined.starts = {0};
  expect_layers_below_the_first_level(joined, joined.text.size());
}

// Places just after the first letter of each definition's name (` def `)
// between `begin` and `end` of `text`.
std::vector<std::size_t> definition_name_places(const std::string& text, std::size_t begin, std::size_t end) {
  std::vector<std::size_t> places;
  for (std::size_t at = text.find(" def ", begin); at != std::string::npos && at + 6 < end;
       at = text.find(" def ", at + 1)) {
    if (std::isalpha(static_cast<unsigned char>(text[at + 5])) != 0 &&
        std::isalnum(static_cast<unsigned char>(text[at + 6])) != 0) {
      places.push_back(at + 6);
    }
  }
  return places;
}

// Letters typed into definitions' names in each nested package of the
// Vehicle file's `Definitions` (which `Definitions` imports, and the file's
// package imports `Definitions`) stand on a layer below the first level:
// the package typed in is live with what reads it, the imports of it stay
// frozen and are resolved again by each build (checked builds compare every
// build with the full one), and the lists are what check reports. The
// first letter in each package is built whole and the layer for the unit
// around it made after it; the next letter there stands on it. (The letters
// in `AttributeDefinitions`, which imports packages of its own, stand on the
// layer of the definition typed in.) `PartDefinitions` and
// `PortDefinitions` are read all over the file: a layer of either keeps too
// much of it live. The letter in `PartDefinitions` stands on the layer of
// the definition typed in (`Vehicle`, whose body the typing stays in); none
// is made of a port definition of a few lines (typing that moves on would
// leave it at the next one), so the letter in `PortDefinitions` is built
// whole.
TEST(MemberLayerSession, LettersInTheNestedPackagesOfTheVehicleDefinitionsStandOnLayers) {
  Joined joined;
  joined.text = vehicle_file_text();
  if (joined.text.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  joined.starts = {0};
  const std::string& text = joined.text;
  const std::size_t definitions = text.find("package Definitions");
  ASSERT_NE(definitions, std::string::npos);
  const auto with = [&](std::size_t at) { return text.substr(0, at) + "x" + text.substr(at); };
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  std::vector<std::string> served;
  std::vector<std::string> whole;
  std::size_t taken_away_on_layer = 0;
  for (const std::string package :
       {"PartDefinitions", "PortDefinitions", "ItemDefinitions", "SignalDefinitions", "InterfaceDefinitions",
        "AllocationDefinitions", "ActionDefinitions", "StateDefinitions", "RequirementDefinitions",
        "AttributeDefinitions", "IndividualDefinitions"}) {
    SCOPED_TRACE("letters in " + package);
    const std::size_t begin = text.find("package " + package, definitions);
    ASSERT_NE(begin, std::string::npos);
    std::size_t depth = 0;
    std::size_t end = text.find('{', begin);
    for (; end < text.size(); ++end) {
      if (text[end] == '{') ++depth;
      if (text[end] == '}' && --depth == 0) break;
    }
    const std::vector<std::size_t> places = definition_name_places(text, begin, end);
    ASSERT_GE(places.size(), 1U);
    typing.type(with(places.front()), true);
    typing.type(text, true);
    if (::testing::Test::HasFatalFailure()) return;
    // The next letter of the same name: inside the unit the layer was made
    // for.
    const std::size_t next = places.front() + 1;
    typing.type(with(next));
    if (!typing.last_on_member_layer()) {
      whole.push_back(package);
      typing.type(text, true);
      continue;
    }
    // The layer's live members: one holds the package, none is
    // `Definitions` whole.
    const auto held = typing.session->published_state()->builder->member_layer();
    ASSERT_NE(held, nullptr);
    bool holds = false;
    for (const sysml_parser::Span& member : pipeline::member_layer_live_members(*held)) {
      EXPECT_NE(member.offset, definitions) << "Definitions is live whole";
      holds = holds || (member.offset <= places.front() && places.front() < member.end());
    }
    EXPECT_TRUE(holds) << "no live member holds the letter";
    typing.expect_what_check_reports();
    // The letter taken away: on the layer.
    typing.type(text);
    if (typing.last_on_member_layer()) ++taken_away_on_layer;
    served.push_back(package);
  }
  typing.expect_what_check_reports();
  typing.close();
  EXPECT_EQ(whole, (std::vector<std::string>{"PortDefinitions"}));
  EXPECT_EQ(served.size(), 10U);
  // A layer made of the text with a letter in a name keeps live what reads
  // the name typed and what reads the name as it was spelled before the
  // letter: the letter taken away stands on it (7 of the then 9 did when
  // the readers of the name given back were frozen).
  EXPECT_EQ(taken_away_on_layer, served.size());
}

// Inside a package too wide for a layer (`PartDefinitions`, read all over
// the Vehicle file), the refusal of a letter that stands on no layer holds
// for the package's own rows and its definitions too small to be tried,
// not inside a larger one: after letters in a definition without a body
// (`Cylinder`, its unit the package), built whole, a letter in `Vehicle`'s
// body has the layer of `Vehicle` made, and the next letter there stands
// on it; letters in definitions of a few lines (`StarterMotor`,
// `Transmission`) are built whole and ask for none.
// In `PortDefinitions`, whose definitions are all that small, the refusal
// holds for the package: a letter in its next definition asks for no layer.
// What the session reports is what check reports throughout.
TEST(MemberLayerSession, RefusalsInsideAPackageTooWideForALayerHoldForTheUnitTypedIn) {
  Joined joined;
  joined.text = vehicle_file_text();
  if (joined.text.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  joined.starts = {0};
  const std::string& text = joined.text;
  // One byte into the name the words end with.
  const auto into = [&](const std::string& words) {
    const std::size_t at = text.find(words, text.find("package Definitions"));
    EXPECT_NE(at, std::string::npos) << words;
    return at == std::string::npos ? std::size_t{0} : at + words.rfind(' ') + 2;
  };
  const auto with = [&](std::size_t at) { return text.substr(0, at) + "x" + text.substr(at); };
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  struct Letter {
    std::string words;
    // Whether a layer is asked for after it, whether it stands on one, and
    // whether the letter taken away does.
    bool asks = false;
    bool on_layer = false;
    bool taken_away_on_layer = false;
  };
  const std::vector<Letter> letters = {
      {"part def Cylinder", true, false, false},
      {"part def Cylinder", false, false, false},
      {"attribute dryMass", true, false, true},
      {"attribute cargoMass", false, true, true},
      {"part def StarterMotor", false, false, false},
      {"part def Transmission", false, false, false},
      {"port def IgnitionCmdPort", true, false, false},
      {"port def PwrCmdPort", false, false, false},
  };
  for (const Letter& letter : letters) {
    SCOPED_TRACE("a letter in the name of " + letter.words);
    const int asked = typing.layers_asked.load();
    typing.type(with(into(letter.words)), true);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(typing.last_on_member_layer(), letter.on_layer);
    EXPECT_EQ(typing.layers_asked.load() > asked, letter.asks);
    typing.type(text, true);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(typing.last_on_member_layer(), letter.taken_away_on_layer);
  }
  typing.expect_what_check_reports();
  typing.close();
}

// A layer refused at the imports of `AttributeDefinitions` (the package
// re-exports what it imports, so its importer `Definitions` would be live,
// which the file's package imports) is refused for that package's own rows
// alone: a letter in a definition inside it still has the definition's
// layer made, and the next letter stands on it, with what check reports.
TEST(MemberLayerSession, ARefusalAtAPackagesImportsLeavesTheDefinitionsInsideItTheirLayers) {
  Joined joined;
  joined.text = vehicle_file_text();
  if (joined.text.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  joined.starts = {0};
  const std::string& text = joined.text;
  const std::size_t package = text.find("package AttributeDefinitions");
  ASSERT_NE(package, std::string::npos);
  const std::size_t imports = text.find("public import", package);
  const std::size_t colors = text.find("enum def Colors", package);
  ASSERT_NE(imports, std::string::npos);
  ASSERT_NE(colors, std::string::npos);
  const std::size_t name = colors + std::string_view("enum def C").size();
  const auto line_of = [&](std::size_t at) {
    return static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  TypingSession typing;
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  // The cursor on the first import: no layer stands there.
  typing.session->note_editor_line(document_key(typing.uri), line_of(imports));
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  const auto at_imports = typing.session->published_state()->builder->member_layer();
  if (at_imports) {
    for (const sysml_parser::Span& member : pipeline::member_layer_live_members(*at_imports)) {
      EXPECT_FALSE(member.offset <= imports && imports < member.end()) << "a layer keeps the imports live";
    }
  }
  typing.type(text.substr(0, name) + "x" + text.substr(name), true);
  if (::testing::Test::HasFatalFailure()) return;
  typing.type(text.substr(0, name + 1) + "x" + text.substr(name + 1), true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the next letter in Colors was built without a layer";
  typing.expect_what_check_reports();
  typing.type(text, true);
  typing.expect_what_check_reports();
  typing.close();
}

// Typing that hops from one small definition to the next inside
// `AttributeDefinitions` (a letter typed into each one's name and taken
// away, as a user fixes names down a list) leaves each definition's layer
// after a build or two: past three such layers in a row none is asked for
// inside that package, and its letters are built whole (with what check
// reports), until the typing stays in one definition, or leaves the
// package and comes back. (Which layers paid is said by the builds they
// served: one that served fewer than three did not.)
TEST(MemberLayerSession, TypingThatHopsFromDefinitionToDefinitionStopsAskingForTheirLayers) {
  Joined joined;
  joined.text = vehicle_file_text();
  if (joined.text.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  joined.starts = {0};
  const std::string& text = joined.text;
  const std::size_t package = text.find("package AttributeDefinitions");
  const std::size_t individuals = text.find("package IndividualDefinitions");
  ASSERT_NE(package, std::string::npos);
  ASSERT_NE(individuals, std::string::npos);
  const std::vector<std::size_t> places = definition_name_places(text, package, individuals);
  ASSERT_EQ(places.size(), 4U);
  const std::vector<std::size_t> elsewhere = definition_name_places(text, individuals, text.size());
  ASSERT_FALSE(elsewhere.empty());
  const auto with = [&](std::size_t at, std::size_t letters = 1) {
    return text.substr(0, at) + std::string(letters, 'x') + text.substr(at);
  };
  TypingSession typing;
  typing.services->member_layer_paid = [](const MemberLayerWaitCosts&, std::uint64_t served) { return served >= 3; };
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  const auto hop = [&] {
    for (const std::size_t at : places) {
      typing.type(with(at), true);
      typing.type(text, true);
      if (::testing::Test::HasFatalFailure()) return;
    }
  };
  hop();
  if (::testing::Test::HasFatalFailure()) return;
  const int asked = typing.layers_asked.load();
  EXPECT_GE(asked, 3) << "the first definitions typed in had no layers asked for";
  // The second time down the list: none asked for (the letters in the
  // definition whose layer is held stand on it, the others are built
  // whole).
  hop();
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(typing.layers_asked.load(), asked) << "a layer was asked for inside the package held off";
  typing.expect_what_check_reports();
  // Four letters in a row into one name: the typing stays there, its layer
  // is asked for again, and the next letter stands on it.
  for (std::size_t letters = 1; letters <= 4; ++letters) {
    typing.type(with(places.front(), letters), true);
    if (::testing::Test::HasFatalFailure()) return;
    if (letters < 4) {
      EXPECT_EQ(typing.layers_asked.load(), asked) << "asked for after " << letters << " letters";
    }
  }
  EXPECT_GT(typing.layers_asked.load(), asked) << "no layer asked for where the typing stays";
  typing.type(with(places.front(), 5), true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the letter where the typing stays was built whole";
  typing.expect_what_check_reports();
  typing.type(text, true);
  // Held off again by hopping, then a letter outside the package ends the
  // hold: back in the package, the layer of the definition typed in is
  // asked for, and the next letter stands on it.
  hop();
  hop();
  if (::testing::Test::HasFatalFailure()) return;
  typing.type(with(elsewhere.front()), true);
  typing.type(text, true);
  if (::testing::Test::HasFatalFailure()) return;
  const int before_back = typing.layers_asked.load();
  typing.type(with(places.front()), true);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_GT(typing.layers_asked.load(), before_back) << "the package was held off after the typing left it";
  typing.type(with(places.front(), 2), true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the next letter back in the package was built whole";
  typing.expect_what_check_reports();
  typing.type(text, true);
  typing.close();
}

// Whether a layer left paid is judged by what the recent builds took, not
// by the one build on a layer before it was left: another program on the
// cores slows a build (a build on a layer has taken 21 s against 2.4 s for
// the whole build before it), and that one build read alone had every
// layer left count as unpaid. A letter typed into a definition of
// `AttributeDefinitions`, its layer made after it; two builds on that layer,
// the second held back by the test (as a busy machine would); then a letter
// in the next definition asks for that one's layer: the rule is handed the
// least time of the builds on a layer, and of the builds of the whole text
// no more than the first letter's took.
TEST(MemberLayerSession, ALayerLeftIsJudgedByTheLeastTimeOfTheRecentBuilds) {
  Joined joined;
  joined.text = vehicle_file_text();
  if (joined.text.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  joined.starts = {0};
  const std::string& text = joined.text;
  const std::size_t package = text.find("package AttributeDefinitions");
  const std::size_t individuals = text.find("package IndividualDefinitions");
  ASSERT_NE(package, std::string::npos);
  ASSERT_NE(individuals, std::string::npos);
  const std::vector<std::size_t> places = definition_name_places(text, package, individuals);
  ASSERT_GE(places.size(), 2U);
  const auto with = [&](std::size_t at, std::size_t letters = 1) {
    return text.substr(0, at) + std::string(letters, 'x') + text.substr(at);
  };
  TypingSession typing;
  std::mutex mutex;
  std::vector<MemberLayerWaitCosts> judged;
  typing.services->member_layer_paid = [&](const MemberLayerWaitCosts& costs, std::uint64_t) {
    const std::lock_guard lock(mutex);
    judged.push_back(costs);
    return true;
  };
  typing.open(joined);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_background()) << "a background task did not end";
  typing.type(with(places[0]), true);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_FALSE(typing.last_on_member_layer());
  const std::chrono::nanoseconds whole = typing.last_built_in;
  typing.type(text, true);
  ASSERT_TRUE(typing.last_on_member_layer()) << "no layer was made for the definition typed in";
  const std::chrono::nanoseconds first_on_layer = typing.last_built_in;
  typing.build_delay_ms = 3000;
  typing.type(with(places[0], 2), true);
  typing.build_delay_ms = 0;
  ASSERT_TRUE(typing.last_on_member_layer()) << "the second letter in the name was built whole";
  const std::chrono::nanoseconds held_back = typing.last_built_in;
  {
    const std::lock_guard lock(mutex);
    judged.clear();
  }
  typing.type(with(places[1]), true);
  if (::testing::Test::HasFatalFailure()) return;
  const std::lock_guard lock(mutex);
  ASSERT_FALSE(judged.empty()) << "the layer left was not judged";
  EXPECT_EQ(judged.front().on_layer, std::min(first_on_layer, held_back));
  EXPECT_LE(judged.front().full_build, whole);
  EXPECT_GT(judged.front().full_build, std::chrono::nanoseconds::zero());
  typing.close();
}

// `count` copies of that file inside one package (each copy's package
// renamed), with two small members more (a package of fewer than four is
// built whole); empty when the release lacks the file.
Joined vehicle_copies(int count) {
  const std::string vehicle = vehicle_file_text();
  if (vehicle.empty()) return {};
  const std::string name = "package SimpleVehicleModel";
  Joined joined;
  joined.text = "package VehicleModels {\n";
  for (int k = 0; k < count; ++k) {
    std::string copy = vehicle;
    if (const std::size_t at = copy.find(name); at != std::string::npos) copy.insert(at + name.size(), "_" + std::to_string(k));
    joined.starts.push_back(joined.text.size());
    joined.text += copy;
    if (!joined.text.ends_with('\n')) joined.text += '\n';
  }
  joined.text += "    part def Spare_0 { attribute a; }\n    part def Spare_1 { attribute b; }\n}\n";
  return joined;
}

TEST(MemberLayerSession, LettersInANestedPackageOfOneOfTwoCopiesInOnePackageKeepTheOtherCopyFrozen) {
  const Joined joined = vehicle_copies(2);
  if (joined.text.empty()) GTEST_SKIP() << "no release at " << VELMAR_SYSML_RELEASE_DIR;
  expect_layers_below_the_first_level(joined, joined.starts[1]);
}

// Typing that walks forward through the part definitions of the nested
// packages of a file of one package (each a little over 4 KiB, read by
// none) stands on a layer at every keystroke once
// the first layer is made: near the end of the layer's live package the
// layer that keeps the next one live with it is made in the background,
// and the letter that moves into the next package finds it ready; the
// layer of that package replaces it once the typing is there. Each
// keystroke's background is awaited (the typing is slower than the
// layers); every build on a layer equals the full build, and the lists
// are what check reports at each crossing.
TEST(MemberLayerSession, TypingThatWalksIntoTheNextNestedPackageFindsItsLayerReady) {
  Joined joined;
  joined.text = "package Plant {\n";
  joined.starts.push_back(joined.text.size());
  joined.text += "    package Lines {\n";
  std::vector<std::size_t> packages;
  for (int p = 0; p < 5; ++p) {
    const std::string n = std::to_string(p);
    packages.push_back(joined.text.size());
    joined.text += "        package Stage_" + n + " {\n";
    for (int k = 0; k < 60; ++k) {
      const std::string d = "Machine_" + n + "_" + std::to_string(k);
      joined.text += "            part def " + d + " {\n                attribute load_" + std::to_string(k) + ";\n";
      joined.text += "            }\n";
    }
    joined.text += "        }\n";
  }
  packages.push_back(joined.text.size());
  joined.text += "    }\n";
  for (int u = 0; u < 3; ++u) {
    joined.starts.push_back(joined.text.size());
    joined.text += "    package Spare_" + std::to_string(u) + " {\n        part def Spare_" + std::to_string(u) +
                   " { attribute a; }\n    }\n";
  }
  joined.text += "}\n";
  for (std::size_t p = 0; p + 1 < packages.size(); ++p) ASSERT_GT(packages[p + 1] - packages[p], 4096U);
  // The names of the last six definitions of each package but the last,
  // and of the first six of each but the first.
  std::vector<std::size_t> walk;
  std::vector<std::size_t> crossings;
  for (std::size_t p = 0; p + 1 < packages.size(); ++p) {
    std::vector<std::size_t> places;
    for (std::size_t at = joined.text.find("part def Machine_", packages[p]); at < packages[p + 1];
         at = joined.text.find("part def Machine_", at + 1)) {
      places.push_back(at + std::string("part def M").size());
    }
    ASSERT_GE(places.size(), 12U);
    if (p > 0) {
      crossings.push_back(places.front());
      walk.insert(walk.end(), places.begin(), places.begin() + 6);
    }
    if (p + 2 < packages.size()) walk.insert(walk.end(), places.end() - 6, places.end());
  }
  const auto with = [&](std::size_t at) { return joined.text.substr(0, at) + "x" + joined.text.substr(at); };
  TypingSession typing;
  typing.open(joined);
  if (HasFatalFailure()) return;
  typing.type(with(walk.front()), true);
  typing.type(joined.text, true);
  ASSERT_TRUE(typing.last_on_member_layer()) << "no layer was made for the first package";
  int whole = 0;
  const auto built_whole = [&] { return !typing.last_on_member_layer() && !typing.last_moved; };
  for (std::size_t k = 1; k < walk.size(); ++k) {
    SCOPED_TRACE("letter at byte " + std::to_string(walk[k]));
    typing.type(with(walk[k]), true);
    whole += built_whole() ? 1 : 0;
    if (std::find(crossings.begin(), crossings.end(), walk[k]) != crossings.end()) {
      EXPECT_TRUE(typing.last_on_member_layer()) << "the first letter in the next package was built whole";
      typing.expect_what_check_reports();
    }
    typing.type(joined.text, true);
    whole += built_whole() ? 1 : 0;
  }
  EXPECT_EQ(whole, 0) << "keystrokes built whole on the walk";
  typing.expect_what_check_reports();
  typing.close();
}

// A file of one package whose first-level member `Shared` holds two
// nested packages: `Engines`, most of the file (its layer, like
// `Shared`'s, would keep nearly everything live: not worth one), and
// `Spares`, a little over 4 KiB. A letter in `Engines` has its layer
// refused, once: taken away and typed again it asks for none. A letter in
// `Spares`, a sibling unit of the same first-level member, still has its
// own layer asked for and made, and the letters after it stand on it.
TEST(MemberLayerSession, ALayerRefusedForANestedUnitLeavesItsSiblingUnitsTheirOwn) {
  const auto filler = [](std::string_view prefix, int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
      const std::string n = std::to_string(k);
      text += "            part def " + std::string(prefix) + "_" + n + " {\n";
      text += "                attribute mass_" + n + ";\n                attribute length_" + n + ";\n";
      text += "            }\n";
    }
    return text;
  };
  Joined joined;
  joined.text = "package Fleet {\n";
  joined.starts.push_back(joined.text.size());
  joined.text += "    package Shared {\n        package Engines {\n";
  const std::size_t engines = joined.text.size();
  joined.text += filler("Piston", 400) + "        }\n        package Spares {\n";
  const std::size_t spares = joined.text.size();
  joined.text += filler("Wheel", 50) + "        }\n    }\n";
  for (int u = 0; u < 3; ++u) {
    joined.starts.push_back(joined.text.size());
    joined.text += "    package Users_" + std::to_string(u) + " {\n";
    for (int k = 0; k < 3; ++k) {
      joined.text += "        part def Car_" + std::to_string(u) + "_" + std::to_string(k) + " { attribute speed; }\n";
    }
    joined.text += "    }\n";
  }
  joined.text += "}\n";
  ASSERT_GT(joined.starts[1] - spares, 4096U);
  // In the names of a part definition of each nested package.
  const std::size_t in_engines = joined.text.find("part def Piston_20", engines) + std::string("part def P").size();
  const std::size_t in_spares = joined.text.find("part def Wheel_20", spares) + std::string("part def W").size();
  ASSERT_LT(in_spares, joined.starts[1]);
  const auto with = [&](std::size_t at) { return joined.text.substr(0, at) + "x" + joined.text.substr(at); };
  TypingSession typing;
  typing.open(joined);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_background());
  typing.type(with(in_engines), true);
  typing.expect_what_check_reports();
  const int asked = typing.layers_asked.load();
  EXPECT_GE(asked, 1) << "no layer was asked for the letter in Engines";
  typing.type(joined.text, true);
  typing.type(with(in_engines + 2), true);
  EXPECT_FALSE(typing.last_on_member_layer());
  EXPECT_EQ(typing.layers_asked.load(), asked) << "the layer refused for Engines was asked for again";
  typing.type(joined.text, true);
  typing.type(with(in_spares), true);
  EXPECT_GT(typing.layers_asked.load(), asked) << "no layer was asked for the letter in Spares";
  typing.type(joined.text, true);
  EXPECT_TRUE(typing.last_on_member_layer()) << "the letter in Spares has no layer of its own";
  typing.expect_what_check_reports();
  typing.type(with(in_spares + 3), true);
  EXPECT_TRUE(typing.last_on_member_layer());
  typing.expect_what_check_reports();
  typing.close();
}

}  // namespace
}  // namespace velmar::lsp_server::session::member_layer_tests
