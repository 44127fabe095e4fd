// Typing in the editor, through the whole server over pipes as an editor
// drives it: one character typed inside a top-level member, the answer (the
// publishDiagnostics of that version) awaited before the next keystroke.
//
//   BM_Keystroke10kLines       one 10,000-line file of example copies
//   BM_KeystrokeVehicle        the Vehicle Example folder, its 1,581-line file
//   BM_NameKeystroke10kLines   the 10,000-line file: a letter typed into a
//                              declared name and taken away again (the
//                              keystrokes above type blanks only, which
//                              change no token)
//   BM_NameKeystroke10kLinesLastMember
//                              the same in names of the file's last root
//                              element only
//   BM_DocKeystroke10kLines    the 10,000-line file: a letter typed into a
//                              documentation body and taken away again
//   BM_KeystrokeSmallInLarge   an 87-line file in a 28-file, 7,500-line workspace
//   BM_KeystrokeSmallAlone     the same file alone (the workspace's share)
//   BM_KeystrokeGenerated100   a generated 100-file workspace, one leaf file
//   BM_KeystrokeGenerated10    the same leaf file in 10 of those files (its two
//                              definition files and eight usage files that
//                              import the same two): the workspace's size alone
//   BM_KeystrokeGeneratedAlone the same leaf file alone, nothing else in the
//                              workspace (its imports unresolved): what the
//                              file costs without any workspace around it
//   BM_KeystrokeGeneratedReads the same leaf file with the two definition
//                              files it imports and nothing else: the file
//                              with what it reads, its imports resolved as in
//                              the 100 files (the row the 100 files are held
//                              against: alone, its usages are untyped and
//                              inherit nothing, so it does less work)
//   BM_NameKeystrokeSmallInLarge, BM_NameKeystrokeSmallAlone,
//   BM_NameKeystrokeGenerated100, BM_NameKeystrokeGenerated10,
//   BM_NameKeystrokeGeneratedAlone, BM_NameKeystrokeGeneratedReads
//                              the letter typed into a name and taken away in
//                              those files: each keystroke a build, on the
//                              project layer where there is one
//   BM_DeclaredNameVehicle, BM_DeclaredName10kLinesOnePackage,
//   BM_DeclaredNameSmallInLarge, BM_DeclaredNameSmallAlone
//                              a letter typed into a declared name in the
//                              middle third of a file of one package and
//                              taken away: the Vehicle Example's file, six
//                              renamed copies of it inside one package
//                              (9,490 lines), the small file in the 28
//                              files and alone
//   BM_DeclaredNameVehicleNested
//                              letters typed into declared names inside the
//                              members below the first level of the Vehicle
//                              Example's file that hold at least 4 KiB (its
//                              nested packages and definitions), from its
//                              second third on, in the order of the text:
//                              the typing walks from one such unit to the
//                              next
//   BM_DeclaredNameVehicleDefinitions/package:0..10
//                              letters typed into declared names inside one
//                              nested package of the Vehicle Example's
//                              `Definitions` (PartDefinitions, PortDefinitions,
//                              ..., IndividualDefinitions in the order of the
//                              text), which `Definitions` and the file's
//                              package import: the names of its usages and
//                              of its definitions
//   BM_DeclaredName10kLinesSixPackages
//                              the same letters in the six copies as root
//                              packages (on member layers of root elements)
//   BM_KeystrokeVehicleBroken, BM_DeclaredNameVehicleBroken
//                              blanks and declared-name letters in the
//                              Vehicle Example's file after 150 random edits
//                              outside its middle third left syntax errors
//   BM_DeclaredName10kLinesOnePackageBroken
//                              the letters of the 9,490-line file of one
//                              package after such edits, its braces kept
//   BM_DeclaredName10kLinesBraceTooMany
//                              the same letters after one closing brace too
//                              many ended the package after its first copy
//   BM_DependentsFollow        the same workspace: a definition renamed and
//                              back, until every document it changes has its
//                              new list
//   BM_HoverAfterKeystroke     the 10,000-line file: a hover sent 0, 10, 25,
//                              50 and 100 ms after each keystroke, the share
//                              that fail, and how many answer "Content
//                              modified" and how many null
//   BM_FirstLetterAfterOpenVehicle, BM_FirstLetterAfterHoverVehicle,
//   BM_FirstLetterAfterOpen10kLinesOnePackage,
//   BM_FirstLetterAfterHover10kLinesOnePackage
//                              the first keystroke of a session: each
//                              iteration a new server, the file opened and
//                              its first diagnostics out, then after the
//                              warm-up a letter typed into a declared name
//                              in the middle third of the Vehicle Example's
//                              file or of the 9,490-line file of one
//                              package, with no request before it (after
//                              open) or 1 ms after a hover's answer there
//                              (after hover); `second_ms` the letter taken
//                              away after it; `on_member_layer` and
//                              `second_on_member_layer` the share of each
//                              built on a member layer; `opened_heap_mb`
//                              the heap in use just before the letter.
//                              VELMAR_EDIT_BENCH_SESSIONS (5) servers each.
//   BM_RssOverEdits            the Vehicle Example: resident set and heap in
//                              use after 1,000 edits and after all of them
//   BM_RssOverDeclaredNames    the same over letters typed into declared
//                              names and taken away, each a build
//   BM_Apply5000Changes        applying one didChange of 5,000 changes
//
// Every keystroke figure gives p50 and p95 over its edits and, from the
// server's performance log, the p50 and p95 of each stage of the builds. The number
// of edits is VELMAR_EDIT_BENCH_EDITS (200), of hovers per delay
// VELMAR_EDIT_BENCH_HOVERS (100) and of the memory run's edits
// VELMAR_EDIT_BENCH_RSS_EDITS (10,000; the figure after 1,000 stays);
// VELMAR_EDIT_BENCH_BUILD_LOG names a file each build's performance line
// (and each keystroke's time, under its version) is appended to; VELMAR_EDIT_BENCH_LOG, a log filter (`lsp_server=debug`),
// writes the server's log to standard error.
// Typing starts VELMAR_EDIT_BENCH_WARMUP_MS (3,000) after the edited
// file's first diagnostics, so that what the server prepares in the
// background for the keystrokes to come is there; `on_layer` is the share
// of the builds that stood on one of the session's layers (project or
// member), `on_member_layer` the share that stood on its member layer (one
// package of the edited file frozen with the others), `kept_preparation`
// the share whose request was the kept one of the project layer with the
// changed document put in (nothing else prepared again), `moved` the
// share served by moving the previous publication over a layout edit.
// The letter keystrokes first place the editor's cursor where the typing
// starts (a documentHighlight request there, as an editor asks when the
// cursor lands) and type VELMAR_EDIT_BENCH_CURSOR_MS (1,000; 0 places no
// cursor) after its answer; `first_ms` is the first keystroke's time and
// `full_before_member_layer` the builds of the whole text before the
// first build on a member layer, `built_whole` those after it (`builds`
// the builds logged, the opening's among them).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "generated_copies.hpp"
#include "lsp_pipe_server.hpp"
#include "velmar/lsp_server/features/syntax_features.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"
#include "velmar/common/log.hpp"
#include "velmar/sysml_source/file_uri.hpp"

namespace {

namespace fs = std::filesystem;
namespace jsonrpc = velmar::lsp_server::jsonrpc;
using Clock = std::chrono::steady_clock;
using velmar::bench::percentile;

std::size_t env_count(const char* name, std::size_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  const long long parsed = std::atoll(value);
  return parsed > 0 ? static_cast<std::size_t>(parsed) : fallback;
}

std::size_t edit_count() { return env_count("VELMAR_EDIT_BENCH_EDITS", 200); }

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// What the C library's heaps hand out now (blocks in use, own mappings
// included): beside the resident set, it tells memory the program holds
// from memory the allocator keeps for reuse.
double heap_in_use_bytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0;
  double resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// One file of a workspace: its path under the root and its text.
struct WorkspaceFile {
  std::string path;
  std::string text;
};

// The lines of `text` inside a top-level member (indented by at least four
// spaces or a tab) in its middle third: a space typed at the start of one
// changes that member only.
std::vector<std::uint32_t> member_lines(const std::string& text) {
  std::vector<std::uint32_t> lines;
  std::size_t start = 0;
  std::uint32_t line = 0;
  const std::size_t total = line_count(text);
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::string_view row(text.data() + start, (lf == std::string::npos ? text.size() : lf) - start);
    const bool indented = (row.size() > 4 && row.substr(0, 4) == "    ") || (row.size() > 1 && row[0] == '\t');
    if (line >= total / 3 && line <= 2 * total / 3 && indented && row.find_first_not_of(" \t") != std::string_view::npos) {
      lines.push_back(line);
    }
    if (lf == std::string::npos) break;
    start = lf + 1;
    ++line;
  }
  if (lines.empty()) lines.push_back(static_cast<std::uint32_t>(total / 2));
  return lines;
}

// What the server's performance log says of one build.
struct BuildSplit {
  std::map<std::string, std::vector<double>> stages;
  std::size_t builds = 0;
  std::size_t on_layer = 0;
  std::size_t on_member_layer = 0;
  std::size_t on_kept_layer = 0;
  std::size_t layout_edits = 0;
  // Keystrokes built whole (neither on a member layer nor moved) before
  // the first build on a member layer.
  std::size_t full_before_member_layer = 0;
  // Keystrokes built whole (neither on a member layer nor moved) after the
  // first build on a member layer.
  std::size_t built_whole = 0;
  void add(const nlohmann::json& fields) {
    ++builds;
    if (fields.value("onLayer", false)) ++on_layer;
    if (fields.value("onMemberLayer", false)) ++on_member_layer;
    if (fields.value("preparedOnKeptLayer", false)) ++on_kept_layer;
    if (fields.value("layoutEdit", false)) ++layout_edits;
    // The opening build's line may come after its diagnostics: not a
    // keystroke's.
    bool opening = true;
    if (const auto versions = fields.find("editorVersions"); versions != fields.end() && versions->is_object()) {
      for (const auto& [uri, version] : versions->items()) opening = opening && version.is_number() && version.get<int>() <= 1;
    }
    if (!opening && on_member_layer == 0 && !fields.value("layoutEdit", false)) ++full_before_member_layer;
    if (!opening && on_member_layer != 0 && !fields.value("onMemberLayer", false) && !fields.value("layoutEdit", false)) {
      ++built_whole;
    }
    static const char* const kKeys[] = {"rebuildMs",          "preparationMs",   "sourceParseMs",   "libraryClosureMs",
                                        "constructionWallMs", "buildParseMs",    "loweringMs",      "resolveMs",
                                        "evaluationMs",       "indexingMs",      "checksMs",        "admissionWallMs",
                                        "diagnosticFanoutMs", "resolveNamesMs",  "resolveLatePassesMs",
                                        "resolveDriverOtherMs", "resolveImpliedStepsMs",
                                        "resolveImportChecksMs", "resolveAfterLoopMs",
                                        "preparationQueueMs", "preparationWaitMs", "preparationAdmitMs",
                                        "preparationRequestMs", "preparationPlacementMs", "resolutionIterations",
                                        "admissionWaitMs",    "admissionRunMs",  "requestWaitMs",
                                        "constructionCpuMs",  "publisherWaitMs"};
    for (const char* key : kKeys) {
      if (fields.contains(key) && fields[key].is_number()) stages[key].push_back(fields[key].get<double>());
    }
  }
  void report(benchmark::State& state) const {
    state.counters["on_layer"] = builds == 0 ? 0.0 : static_cast<double>(on_layer) / static_cast<double>(builds);
    state.counters["on_member_layer"] =
        builds == 0 ? 0.0 : static_cast<double>(on_member_layer) / static_cast<double>(builds);
    state.counters["kept_preparation"] =
        builds == 0 ? 0.0 : static_cast<double>(on_kept_layer) / static_cast<double>(builds);
    state.counters["moved"] =
        builds == 0 ? 0.0 : static_cast<double>(layout_edits) / static_cast<double>(builds);
    state.counters["full_before_member_layer"] = static_cast<double>(full_before_member_layer);
    state.counters["built_whole"] = static_cast<double>(built_whole);
    state.counters["builds"] = static_cast<double>(builds);
    for (const auto& [key, samples] : stages) {
      std::string name = key;
      if (name.size() > 2 && name.substr(name.size() - 2) == "Ms") name.resize(name.size() - 2);
      state.counters[name + "_p50"] = percentile(samples, 0.50);
      state.counters[name + "_p95"] = percentile(samples, 0.95);
    }
  }
};

// A server over pipes on a workspace folder of the benchmark's, with one of
// its files open in the editor.
class Workspace {
 public:
  Workspace(std::string_view name, const std::vector<WorkspaceFile>& files, const std::string& edited)
      : scratch_(velmar::bench::bench_scratch_folder(name)) {
    fs::path root = scratch_ / "workspace";
    fs::create_directories(root);
    root = fs::canonical(root);
    for (const WorkspaceFile& file : files) {
      const fs::path path = root / file.path;
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << file.text;
      uris_[file.path] = velmar::sysml_source::path_to_file_uri(path)->as_str();
      if (file.path == edited) text_ = file.text;
    }
    uri_ = uris_.at(edited);
    // With the editor's features, so that a hover answers what an editor
    // shows (without them a request that may answer gets its empty result).
    auto host = velmar::bench::bench_server_host(scratch_ / "data");
    host->features = velmar::lsp_server::features::editor_feature_table();
    pipe_ = std::make_unique<velmar::bench::PipeServer>(std::move(host));
    const std::string root_uri = velmar::sysml_source::path_to_file_uri(root)->as_str();
    send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
          {"params", {{"capabilities", nlohmann::json::object()},
                      {"initializationOptions", {{"performanceLogging", {{"enabled", true}}}}},
                      {"workspaceFolders", {{{"uri", root_uri}, {"name", "w"}}}}}}});
    (void)pipe_->next();
    send({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", nlohmann::json::object()}});
    send({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", uri_}, {"languageId", "sysml"}, {"version", 1}, {"text", text_}}}}}});
    wait_for_version(1);
    // The server may make what it keeps between keystrokes in the
    // background once the first publication is out: typing starts after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(env_count("VELMAR_EDIT_BENCH_WARMUP_MS", 3000)));
    split_ = {};
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  ~Workspace() {
    pipe_.reset();
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] const std::string& uri_of(const std::string& path) const { return uris_.at(path); }
  [[nodiscard]] std::int32_t version() const { return version_; }
  [[nodiscard]] const BuildSplit& split() const { return split_; }

  void send(const nlohmann::json& message) const { pipe_->send(message); }

  // Replaces [from, to) of one line of the edited document by `inserted`,
  // as the next version; answers when it was sent.
  Clock::time_point change(std::uint32_t line, std::uint32_t from, std::uint32_t to, const std::string& inserted) {
    ++version_;
    const nlohmann::json start = {{"line", line}, {"character", from}};
    const nlohmann::json end = {{"line", line}, {"character", to}};
    nlohmann::json params;
    params["textDocument"] = {{"uri", uri_}, {"version", version_}};
    params["contentChanges"] =
        nlohmann::json::array({{{"range", {{"start", start}, {"end", end}}}, {"text", inserted}}});
    const auto sent = Clock::now();
    send({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"}, {"params", params}});
    return sent;
  }

  // Reads until `done` says so of a message; every message read goes
  // through `done`, and the performance lines are kept.
  void read_until(const std::function<bool(const jsonrpc::IncomingMessage&)>& done) {
    (void)pipe_->next_matching([&](const jsonrpc::IncomingMessage& message) {
      if (message.method() == "window/logMessage" && message.params()) {
        const nlohmann::json params = nlohmann::json::parse(*message.params());
        const std::string text = params.value("message", "");
        constexpr std::string_view kPerf = "[SysML][perf] ";
        if (text.rfind(kPerf, 0) == 0) {
          const nlohmann::json fields = nlohmann::json::parse(text.substr(kPerf.size()), nullptr, false);
          if (fields.is_object() && fields.contains("constructionWallMs")) {
            split_.add(fields);
            // (A line names the versions the editor held when it was
            // written, which may be a later keystroke's: the keystrokes'
            // builds are told apart by their order.)
            bool opening = true;
            if (const auto versions = fields.find("editorVersions"); versions != fields.end() && versions->is_object()) {
              for (const auto& [uri, version] : versions->items()) {
                opening = opening && version.is_number() && version.get<int>() <= 1;
              }
            }
            if (!opening) keystroke_builds_on_member_layer_.push_back(fields.value("onMemberLayer", false));
            // Each build's line, for a look at what the slow ones spent.
            if (const char* log = std::getenv("VELMAR_EDIT_BENCH_BUILD_LOG"); log != nullptr && *log != '\0') {
              std::ofstream(log, std::ios::app) << fields.dump() << '\n';
            }
          }
        }
      }
      return done(message);
    });
  }

  // Whether `message` is the edited document's list of `version`.
  [[nodiscard]] bool is_diagnostics_of(const jsonrpc::IncomingMessage& message, std::int32_t version) const {
    if (message.method() != "textDocument/publishDiagnostics" || !message.params()) return false;
    const nlohmann::json params = nlohmann::json::parse(*message.params());
    return params.value("uri", "") == uri_ && params.value("version", -1) == version;
  }

  // Reads until the edited document's list of `wanted` arrives; answers
  // when its last bytes were read.
  Clock::time_point wait_for_version(std::int32_t wanted) {
    read_until([&](const jsonrpc::IncomingMessage& message) { return is_diagnostics_of(message, wanted); });
    return pipe_->last_read();
  }

  [[nodiscard]] Clock::time_point last_read() const { return pipe_->last_read(); }

  // Whether the build of the keystroke `k` (from 0, each awaited before the
  // next was sent) stood on a member layer: its performance line, read when
  // it has not come yet.
  bool keystroke_built_on_member_layer(std::size_t k) {
    if (keystroke_builds_on_member_layer_.size() <= k) {
      read_until([&](const jsonrpc::IncomingMessage&) { return keystroke_builds_on_member_layer_.size() > k; });
    }
    return keystroke_builds_on_member_layer_[k];
  }

  // Beside the builds' lines, each keystroke's time from its change to its
  // diagnostics, under the version it made (to tell a slow keystroke's
  // build from the time around it).
  void log_keystroke(double ms) const {
    if (const char* log = std::getenv("VELMAR_EDIT_BENCH_BUILD_LOG"); log != nullptr && *log != '\0') {
      std::ofstream(log, std::ios::app) << nlohmann::json{{"event", "keystroke"}, {"version", version_}, {"ms", ms}}.dump()
                                        << '\n';
    }
  }

  // One keystroke: the change sent, its version's diagnostics awaited, the
  // time between logged; answers that time in milliseconds.
  double keystroke(std::uint32_t line, std::uint32_t from, std::uint32_t to, const std::string& inserted) {
    const auto sent = change(line, from, to, inserted);
    const double ms = ms_between(sent, wait_for_version(version_));
    log_keystroke(ms);
    return ms;
  }

  // The editor's cursor lands at `place` (line, column) of the edited
  // document: it asks for the highlights there (or `method`), as an editor
  // does, and the answer is awaited.
  void place_cursor(std::pair<std::uint32_t, std::uint32_t> place,
                    const std::string& method = "textDocument/documentHighlight") {
    const int id = ++cursor_requests_ + 1000000;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method},
          {"params", {{"textDocument", {{"uri", uri_}}}, {"position", {{"line", place.first}, {"character", place.second}}}}}});
    const std::string key = std::to_string(id);
    read_until([&](const jsonrpc::IncomingMessage& message) {
      return message.kind() == jsonrpc::MessageKind::Response && message.id() && message.id()->text() == key;
    });
  }

 private:
  fs::path scratch_;
  std::unique_ptr<velmar::bench::PipeServer> pipe_;
  std::map<std::string, std::string> uris_;
  std::string uri_;
  std::string text_;
  std::int32_t version_ = 1;
  int cursor_requests_ = 0;
  BuildSplit split_;
  std::vector<bool> keystroke_builds_on_member_layer_;
};

// Types one space at the start of successive member lines of the edited
// document, each answer awaited; fills the state's figures.
void run_keystrokes(benchmark::State& state, Workspace& workspace) {
  const std::vector<std::uint32_t> lines = member_lines(workspace.text());
  std::vector<double> samples;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::uint32_t line = lines[next++ % lines.size()];
    const double ms = workspace.keystroke(line, 0, 0, " ");
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["p99_ms"] = percentile(samples, 0.99);
  state.counters["lines"] = static_cast<double>(line_count(workspace.text()));
  workspace.split().report(state);
}

// The indented lines of the text's last root element: those after the last
// line that starts with a letter.
std::vector<std::uint32_t> last_member_lines(const std::string& text) {
  std::vector<std::uint32_t> lines;
  std::size_t start = 0;
  std::uint32_t line = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::string_view row(text.data() + start, (lf == std::string::npos ? text.size() : lf) - start);
    if (!row.empty() && std::isalpha(static_cast<unsigned char>(row[0])) != 0) lines.clear();
    const bool indented = (row.size() > 4 && row.substr(0, 4) == "    ") || (row.size() > 1 && row[0] == '\t');
    if (indented && row.find_first_not_of(" \t") != std::string_view::npos) lines.push_back(line);
    if (lf == std::string::npos) break;
    start = lf + 1;
    ++line;
  }
  return lines;
}

// Per line of `lines` whose second word is a name (`part engine ...`), the
// line and the column just after that name's first character.
std::vector<std::pair<std::uint32_t, std::uint32_t>> name_columns(const std::string& text,
                                                                  const std::vector<std::uint32_t>& lines) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
  for (const std::uint32_t line : lines) {
    std::size_t start = 0;
    for (std::uint32_t k = 0; k < line && start != std::string::npos; ++k) {
      start = text.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) continue;
    const std::size_t lf = text.find('\n', start);
    const std::string_view row(text.data() + start, (lf == std::string::npos ? text.size() : lf) - start);
    const std::size_t word = row.find_first_not_of(" \t");
    const std::size_t blank = word == std::string_view::npos ? word : row.find(' ', word);
    if (blank == std::string_view::npos || blank + 1 >= row.size()) continue;
    const unsigned char c = static_cast<unsigned char>(row[blank + 1]);
    if (!std::isalpha(c) || row.substr(word, blank - word) == "import" || row.substr(word, blank - word) == "doc") {
      continue;
    }
    places.emplace_back(line, static_cast<std::uint32_t>(blank + 2));
  }
  if (places.empty()) places.emplace_back(0, 0);
  return places;
}

// Per line of `lines` of `text` that declares a definition (`part def X`,
// `individual def X :> Y`), the line and the column just after the first
// letter of its name.
std::vector<std::pair<std::uint32_t, std::uint32_t>> definition_name_columns(const std::string& text,
                                                                             const std::vector<std::uint32_t>& lines) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
  std::vector<std::size_t> line_starts{0};
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    line_starts.push_back(at + 1);
  }
  for (const std::uint32_t line : lines) {
    if (line >= line_starts.size()) continue;
    const std::size_t start = line_starts[line];
    const std::size_t lf = text.find('\n', start);
    const std::string_view row(text.data() + start, (lf == std::string::npos ? text.size() : lf) - start);
    const std::size_t def = row.find(" def ");
    if (def == std::string_view::npos || def + 6 >= row.size()) continue;
    if (std::isalpha(static_cast<unsigned char>(row[def + 5])) == 0) continue;
    places.emplace_back(line, static_cast<std::uint32_t>(def + 6));
  }
  return places;
}

// Of `name_columns(text, lines)` (and, with `definitions`, of
// `definition_name_columns`), the places just after the first character of
// a declared name (not of a word such as `def` or `redefines`) where a
// letter typed keeps the text free of syntax errors: keystrokes that change
// a name and nothing else.
std::vector<std::pair<std::uint32_t, std::uint32_t>> declared_name_places(const std::string& text,
                                                                          const std::vector<std::uint32_t>& lines,
                                                                          bool definitions = false) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
  // The second words that are no names (`part def X`, `part redefines x`).
  static const std::set<std::string_view> kWords{"def", "redefines", "subsets", "abstract", "ref", "in", "out",
                                                  "inout", "individual", "variation", "references", "private",
                                                  "public", "protected", "import", "all"};
  std::vector<std::size_t> line_starts{0};
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    line_starts.push_back(at + 1);
  }
  // Spread over the lines when there are many: the text is parsed once per
  // place tried, and a run types into a hundred places at most.
  auto candidates = name_columns(text, lines);
  if (definitions) {
    const auto named = definition_name_columns(text, lines);
    candidates.insert(candidates.end(), named.begin(), named.end());
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::remove(candidates.begin(), candidates.end(), std::pair<std::uint32_t, std::uint32_t>{0, 0}),
                     candidates.end());
  }
  const std::size_t findings_before =
      velmar::sysml_resolution::syntax::ParsedSource::parse(text, velmar::sysml_parser::Dialect::SysML)
          ->parse_diagnostics()
          .size();
  const std::size_t stride = std::max<std::size_t>(1, candidates.size() / 150);
  for (std::size_t c = 0; c < candidates.size(); c += stride) {
    const auto& place = candidates[c];
    const std::size_t begin = line_starts[place.first] + place.second - 1;
    std::size_t end = begin;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_')) ++end;
    if (kWords.count(std::string_view(text).substr(begin, end - begin)) != 0) continue;
    // A word typed into that is no name (`perform action`, `end part`)
    // breaks the text: such a keystroke is no name keystroke.
    const auto typed = velmar::sysml_resolution::syntax::ParsedSource::parse(
        text.substr(0, begin + 1) + "x" + text.substr(begin + 1), velmar::sysml_parser::Dialect::SysML);
    if (typed->parser_failed()) continue;
    // In a text with syntax errors already, a letter that makes no other.
    if (findings_before == 0 ? typed->first_error() == nullptr : typed->parse_diagnostics().size() == findings_before) {
      places.push_back(place);
    }
  }
  if (places.empty()) places.emplace_back(0, 0);
  return places;
}

// Per documentation body of the text that holds a blank and is written
// once (so the model holds its text once), the line and the column just
// after its first letter.
std::vector<std::pair<std::uint32_t, std::uint32_t>> documentation_columns(const std::string& text) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
  for (std::size_t at = text.find("doc /*"); at != std::string::npos; at = text.find("doc /*", at + 6)) {
    const std::size_t open = at + 4;
    const std::size_t close = text.find("*/", open + 2);
    if (close == std::string::npos) break;
    const std::string body = text.substr(open + 2, close - open - 2);
    std::size_t seen = 0;
    for (std::size_t k = text.find("/*" + body + "*/"); k != std::string::npos && seen < 2;
         k = text.find("/*" + body + "*/", k + 1)) {
      ++seen;
    }
    if (seen != 1 || body.find(' ') == std::string::npos) continue;
    std::size_t letter = open + 2;
    while (letter < close && !std::isalpha(static_cast<unsigned char>(text[letter]))) ++letter;
    if (letter >= close) continue;
    const std::size_t line_start = text.rfind('\n', letter) == std::string::npos ? 0 : text.rfind('\n', letter) + 1;
    const std::string_view head(text.data() + line_start, letter - line_start);
    if (std::any_of(head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) continue;
    const auto line = static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + letter, '\n'));
    places.emplace_back(line, static_cast<std::uint32_t>(letter - line_start + 1));
  }
  if (places.empty()) places.emplace_back(0, 0);
  return places;
}

// A letter typed at each place in turn, then taken away: two keystrokes.
void run_letter_keystrokes(benchmark::State& state, Workspace& workspace,
                           const std::vector<std::pair<std::uint32_t, std::uint32_t>>& places) {
  // The cursor is placed where the typing starts before it starts, and the
  // server given the time to make what it makes for it in the background
  // (VELMAR_EDIT_BENCH_CURSOR_MS, 1000; 0 places no cursor).
  const char* cursor = std::getenv("VELMAR_EDIT_BENCH_CURSOR_MS");
  if (const std::size_t settle = env_count("VELMAR_EDIT_BENCH_CURSOR_MS", 1000);
      cursor == nullptr || std::string_view(cursor) != "0") {
    workspace.place_cursor(places.front());
    std::this_thread::sleep_for(std::chrono::milliseconds(settle));
  }
  std::vector<double> samples;
  std::size_t next = 0;
  bool typed = false;
  std::pair<std::uint32_t, std::uint32_t> place = places.front();
  for (auto _ : state) {
    if (!typed) place = places[next++ % places.size()];
    const double ms = typed ? workspace.keystroke(place.first, place.second, place.second + 1, "")
                            : workspace.keystroke(place.first, place.second, place.second, "x");
    typed = !typed;
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p95_ms"] = percentile(samples, 0.95);
  state.counters["p99_ms"] = percentile(samples, 0.99);
  state.counters["first_ms"] = samples.empty() ? 0.0 : samples.front();
  state.counters["lines"] = static_cast<double>(line_count(workspace.text()));
  workspace.split().report(state);
}

// A letter typed into a name, then taken away: two keystrokes that each
// change a token, so each is a build.
void run_name_keystrokes(benchmark::State& state, Workspace& workspace) {
  run_letter_keystrokes(state, workspace, name_columns(workspace.text(), member_lines(workspace.text())));
}

// ---- the workspaces ----

std::vector<WorkspaceFile> ten_thousand_lines() { return {{"model.sysml", velmar::bench::examples_text(10000)}}; }

// The Vehicle Example's largest file, the one edited there.
const std::string& vehicle_file() { return velmar::bench::vehicle_model_path(); }

std::vector<WorkspaceFile> vehicle_example() {
  std::vector<WorkspaceFile> files;
  const auto& set = velmar::bench::example_set();
  for (std::size_t i = 0; i < set.documents.size(); ++i) {
    if (set.relative_paths[i].rfind("Vehicle Example/", 0) != 0) continue;
    files.push_back({set.relative_paths[i], std::string(set.documents[i].text())});
  }
  return files;
}

// The Vehicle Example's file (one package) six times over, each copy's
// package renamed, inside one package: about 10,000 lines of one package.
std::vector<WorkspaceFile> vehicle_one_package() { return {{"model.sysml", velmar::bench::vehicle_one_package_text()}}; }

// The Vehicle Example's file after 150 seeded random edits of the kind
// typing leaves half done (a brace or a semicolon typed or taken away, a
// letter typed into a word, a character taken out), outside its middle
// third, where the keystrokes go: a file that holds syntax errors away from
// the cursor. With `keep_braces`, the edits leave every brace where it was
// (they type semicolons, colons and letters, and a brace an erasure would
// take stays): an editor closes the braces it opens, and in a file whose
// braces no longer pair the parser closes its package at the first brace
// too many, so the file is no longer one package.
std::string broken_vehicle_text(const std::string& clean, bool keep_braces = false) {
  std::string text = clean;
  std::mt19937 random(150);
  static constexpr std::string_view kTyped = "{};:x";
  static constexpr std::string_view kTypedBetweenBraces = ";:x";
  for (int edit = 0; edit < 150; ++edit) {
    const std::size_t third = text.size() / 3;
    std::size_t at = std::uniform_int_distribution<std::size_t>(1, 2 * third)(random);
    if (at >= third) at += third;  // the first or the last third
    at = std::min(at, text.size() - 1);
    if (random() % 2 == 0) {
      if (!keep_braces || (text[at] != '{' && text[at] != '}')) text.erase(at, 1);
    } else {
      const std::string_view typed = keep_braces ? kTypedBetweenBraces : kTyped;
      text.insert(at, 1, typed[random() % typed.size()]);
    }
  }
  return text;
}

std::vector<WorkspaceFile> vehicle_example_broken() {
  std::vector<WorkspaceFile> files = vehicle_example();
  for (WorkspaceFile& file : files) {
    if (file.path == vehicle_file()) file.text = broken_vehicle_text(file.text);
  }
  return files;
}

// The small file edited in the large workspace, and the files beside it:
// copies 0 and 1 of the 13 largest example files and copy 0 of two 87-line
// ones (28 files).
bool is_small_file(std::string_view relative) { return relative.ends_with("/D.4.7.8 Dynamics/HSUVDynamics.sysml"); }

const std::string& small_file() {
  static const std::string path = [] {
    for (const std::string& relative : velmar::bench::example_set().relative_paths) {
      if (is_small_file(relative)) return "copy_0/" + relative;
    }
    return std::string();
  }();
  return path;
}

std::vector<WorkspaceFile> small_in_large(bool alone) {
  const auto& set = velmar::bench::example_set();
  std::vector<std::size_t> order(set.documents.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return set.documents[a].text().size() > set.documents[b].text().size();
  });
  std::set<std::size_t> large(order.begin(), order.begin() + 13);
  std::vector<WorkspaceFile> files;
  for (std::uint64_t k = 0; k < 2; ++k) {
    const auto copy = velmar::bench::example_copy(k);
    for (std::size_t i = 0; i < copy.size(); ++i) {
      const std::string path = "copy_" + std::to_string(k) + "/" + set.relative_paths[i];
      const bool small = k == 0 && (is_small_file(set.relative_paths[i]) ||
                                    set.relative_paths[i] == "Geometry Examples/CarWithShapeAndCSG.sysml");
      if (alone ? path != small_file() : !(large.count(i) != 0 || small)) continue;
      files.push_back({path, std::string(copy[i].text())});
    }
  }
  return files;
}

// A generated workspace of 100 files: ten of definitions (`Defs_k`, each
// part definition with an attribute and a port) and ninety of usages
// (`Use_i`), each importing two of the definition packages and typing
// its parts by their definitions.
constexpr int kDefinitionFiles = 10;
constexpr int kDefinitionsPerFile = 12;

std::string definition_name(int file, int def) { return "D_" + std::to_string(file) + "_" + std::to_string(def); }

std::vector<WorkspaceFile> generated_workspace() {
  std::vector<WorkspaceFile> files;
  for (int k = 0; k < kDefinitionFiles; ++k) {
    std::string text = "package Defs_" + std::to_string(k) + " {\n    private import ScalarValues::*;\n";
    text += "    port def P_" + std::to_string(k) + " {\n        attribute rate : Real;\n    }\n";
    for (int j = 0; j < kDefinitionsPerFile; ++j) {
      text += "    part def " + definition_name(k, j) + " {\n";
      text += "        attribute mass : Real;\n";
      text += "        attribute count : Integer;\n";
      text += "        port p : P_" + std::to_string(k) + ";\n";
      text += "        part inner : " + definition_name(k, (j + 1) % kDefinitionsPerFile) + "[0..1];\n";
      text += "    }\n";
    }
    text += "}\n";
    files.push_back({"defs/defs_" + std::to_string(k) + ".sysml", std::move(text)});
  }
  for (int i = 0; i < 100 - kDefinitionFiles; ++i) {
    const int first = i % kDefinitionFiles;
    const int second = (i + 3) % kDefinitionFiles;
    std::string text = "package Use_" + std::to_string(i) + " {\n";
    text += "    private import Defs_" + std::to_string(first) + "::*;\n";
    text += "    private import Defs_" + std::to_string(second) + "::*;\n";
    text += "    part def System_" + std::to_string(i) + " {\n";
    for (int j = 0; j < kDefinitionsPerFile; ++j) {
      const int file = j % 2 == 0 ? first : second;
      text += "        part u" + std::to_string(j) + " : " + definition_name(file, j) + " {\n";
      text += "            attribute redefines mass = " + std::to_string(j + 1) + ".0;\n";
      text += "        }\n";
    }
    for (int j = 0; j + 1 < kDefinitionsPerFile; ++j) {
      text += "        connect u" + std::to_string(j) + ".p to u" + std::to_string(j + 1) + ".p;\n";
    }
    text += "    }\n}\n";
    files.push_back({"use/use_" + std::to_string(i) + ".sysml", std::move(text)});
  }
  return files;
}

// The files of the generated workspace whose path `kept` keeps.
template <class Kept>
std::vector<WorkspaceFile> generated_files_where(Kept kept) {
  std::vector<WorkspaceFile> files;
  for (WorkspaceFile& file : generated_workspace()) {
    if (kept(file.path)) files.push_back(std::move(file));
  }
  return files;
}

// The 10 files of the generated workspace that the leaf file `use_45`
// reads or that read what it reads: the definition files it imports
// (`Defs_5`, `Defs_8`) and the eight usage files that import those two.
std::vector<WorkspaceFile> generated_workspace_of_ten() {
  return generated_files_where([](const std::string& path) {
    return path == "defs/defs_5.sysml" || path == "defs/defs_8.sysml" ||
           (path.rfind("use/use_", 0) == 0 && path.ends_with("5.sysml") && path != "use/use_85.sysml");
  });
}

// ---- the figures ----

void BM_Keystroke10kLines(benchmark::State& state) {
  Workspace workspace("edit-10k", ten_thousand_lines(), "model.sysml");
  run_keystrokes(state, workspace);
}

void BM_NameKeystroke10kLines(benchmark::State& state) {
  Workspace workspace("edit-10k-name", ten_thousand_lines(), "model.sysml");
  run_name_keystrokes(state, workspace);
}

// The 10,000-line file of the examples that parse clean and hold no
// filter or textual representation (every member of those is modelled, so
// the file can be taken apart into its root elements): a letter typed into
// the names of its last root element, whose layer keeps the others frozen
// whatever the change's length.
void BM_NameKeystroke10kLinesLastMember(benchmark::State& state) {
  Workspace workspace("edit-10k-name-last", {{"model.sysml", velmar::bench::clean_examples_text(10000)}},
                      "model.sysml");
  const auto places = declared_name_places(workspace.text(), last_member_lines(workspace.text()));
  run_letter_keystrokes(state, workspace, places);
  state.counters["places"] = static_cast<double>(places.size());
}

void BM_DocKeystroke10kLines(benchmark::State& state) {
  Workspace workspace("edit-10k-doc", ten_thousand_lines(), "model.sysml");
  run_letter_keystrokes(state, workspace, documentation_columns(workspace.text()));
}

void BM_KeystrokeVehicle(benchmark::State& state) {
  Workspace workspace("edit-vehicle", vehicle_example(), vehicle_file());
  run_keystrokes(state, workspace);
}

// A letter typed into a declared name in the middle third of a file of one
// package, and taken away: every member lies under that package.
void run_declared_name_keystrokes(benchmark::State& state, Workspace& workspace) {
  const auto places = declared_name_places(workspace.text(), member_lines(workspace.text()));
  run_letter_keystrokes(state, workspace, places);
  state.counters["places"] = static_cast<double>(places.size());
}

void BM_DeclaredNameVehicle(benchmark::State& state) {
  Workspace workspace("edit-vehicle-name", vehicle_example(), vehicle_file());
  run_declared_name_keystrokes(state, workspace);
}

// The same keystrokes in the Vehicle Example's file broken by 150 random
// edits outside the part typed in: blanks (`KeystrokeVehicleBroken`,
// against `KeystrokeVehicle`) and letters into declared names
// (`DeclaredNameVehicleBroken`, against `DeclaredNameVehicle`).
void BM_KeystrokeVehicleBroken(benchmark::State& state) {
  Workspace workspace("edit-vehicle-broken", vehicle_example_broken(), vehicle_file());
  run_keystrokes(state, workspace);
}

void BM_DeclaredNameVehicleBroken(benchmark::State& state) {
  Workspace workspace("edit-vehicle-broken-name", vehicle_example_broken(), vehicle_file());
  run_declared_name_keystrokes(state, workspace);
}

// The lines inside the blocks of `text` opened on a line indented by at
// least `indent` columns (a tab four) that hold at least `bytes` bytes:
// in a file of one package, the lines inside its members below the first
// level of that size. Braces inside comments, strings and quoted names
// are not counted.
std::vector<std::uint32_t> lines_inside_blocks(const std::string& text, std::size_t indent, std::size_t bytes) {
  std::vector<std::size_t> line_starts{0};
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    line_starts.push_back(at + 1);
  }
  const auto line_of = [&](std::size_t at) {
    return static_cast<std::uint32_t>(std::upper_bound(line_starts.begin(), line_starts.end(), at) -
                                      line_starts.begin() - 1);
  };
  const auto indent_of = [&](std::uint32_t line) {
    std::size_t columns = 0;
    for (std::size_t at = line_starts[line]; at < text.size() && (text[at] == ' ' || text[at] == '\t'); ++at) {
      columns += text[at] == '\t' ? 4 : 1;
    }
    return columns;
  };
  std::vector<std::uint8_t> inside(line_starts.size(), 0);
  std::vector<std::size_t> open;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
      at = std::min(text.find('\n', at), text.size());
    } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '*') {
      at = std::min(text.find("*/", at + 2), text.size()) + 1;
    } else if (c == '"' || c == '\'') {
      for (++at; at < text.size() && text[at] != c; ++at) {
        if (text[at] == '\\') ++at;
      }
    } else if (c == '{') {
      open.push_back(at);
    } else if (c == '}' && !open.empty()) {
      const std::size_t from = open.back();
      open.pop_back();
      const std::uint32_t first = line_of(from);
      if (at - from < bytes || indent_of(first) < indent) continue;
      for (std::uint32_t line = first + 1; line < line_of(at); ++line) inside[line] = 1;
    }
  }
  std::vector<std::uint32_t> lines;
  for (std::uint32_t line = 0; line < inside.size(); ++line) {
    if (inside[line] != 0) lines.push_back(line);
  }
  return lines;
}

// Letters typed into declared names inside the members below the first
// level of the Vehicle Example's file of one package that hold at least
// 4 KiB (their blocks opened on a line indented twice or more), from its
// second third on (its first holds the definitions the package imports,
// which no layer keeps frozen).
void BM_DeclaredNameVehicleNested(benchmark::State& state) {
  Workspace workspace("edit-vehicle-nested", vehicle_example(), vehicle_file());
  std::vector<std::uint32_t> lines = lines_inside_blocks(workspace.text(), 8, 4096);
  const std::size_t third = line_count(workspace.text()) / 3;
  std::erase_if(lines, [&](std::uint32_t line) { return line < third; });
  const auto places = declared_name_places(workspace.text(), lines);
  run_letter_keystrokes(state, workspace, places);
  state.counters["places"] = static_cast<double>(places.size());
}

// The nested packages of the Vehicle Example's `Definitions`, which
// `Definitions` imports (`public import PartDefinitions::*;` ...) and the
// file's package imports in turn.
constexpr const char* kDefinitionsPackages[] = {
    "PartDefinitions",        "PortDefinitions",       "ItemDefinitions",   "SignalDefinitions",
    "InterfaceDefinitions",   "AllocationDefinitions", "ActionDefinitions", "StateDefinitions",
    "RequirementDefinitions", "AttributeDefinitions",  "IndividualDefinitions"};

// The lines inside the nested package `name` of `Definitions` (its own
// lines between its braces, nested blocks included).
std::vector<std::uint32_t> definitions_package_lines(const std::string& text, const std::string& name) {
  std::vector<std::uint32_t> lines;
  const std::size_t definitions = text.find("package Definitions");
  if (definitions == std::string::npos) return lines;
  const std::size_t begin = text.find("package " + name, definitions);
  if (begin == std::string::npos) return lines;
  const std::size_t open = text.find('{', begin);
  std::size_t depth = 0;
  std::size_t close = open;
  for (; close < text.size(); ++close) {
    if (text[close] == '{') ++depth;
    if (text[close] == '}' && --depth == 0) break;
  }
  const auto line_of = [&](std::size_t at) { return static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + at, '\n')); };
  for (std::uint32_t line = line_of(open) + 1; line < line_of(close); ++line) lines.push_back(line);
  return lines;
}

// Letters typed into declared names inside one nested package of the
// Vehicle Example's `Definitions` (`package`: its place among
// `kDefinitionsPackages`): those packages are imported by `Definitions`,
// which the file's package imports.
void BM_DeclaredNameVehicleDefinitions(benchmark::State& state) {
  const std::string name = kDefinitionsPackages[static_cast<std::size_t>(state.range(0)) % std::size(kDefinitionsPackages)];
  Workspace workspace("edit-vehicle-definitions", vehicle_example(), vehicle_file());
  const auto places = declared_name_places(workspace.text(), definitions_package_lines(workspace.text(), name), true);
  run_letter_keystrokes(state, workspace, places);
  state.counters["places"] = static_cast<double>(places.size());
}

void BM_DeclaredName10kLinesOnePackage(benchmark::State& state) {
  Workspace workspace("edit-10k-one-package", vehicle_one_package(), "model.sysml");
  run_declared_name_keystrokes(state, workspace);
}

// The first letter of a session typed into a declared name of the middle
// third, a new server each iteration (the places taken in turn), with a
// hover there 1 ms before it when `hover`; then the letter taken away.
void run_first_letters(benchmark::State& state, const char* name, const std::vector<WorkspaceFile>& files,
                       const std::string& edited, bool hover) {
  std::vector<double> firsts;
  std::vector<double> seconds;
  // The heap in use once the file is open, the layers made after the
  // opening among it, just before the letter.
  std::vector<double> opened_heap;
  std::size_t firsts_on_layer = 0;
  std::size_t seconds_on_layer = 0;
  std::size_t next = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> places;
  for (auto _ : state) {
    Workspace workspace(name, files, edited);
    if (places.empty()) places = declared_name_places(workspace.text(), member_lines(workspace.text()));
    // Spread over the places: a session types at one of them.
    const auto place = places[(next++ * 7) % places.size()];
    opened_heap.push_back(heap_in_use_bytes() / 1e6);
    if (hover) {
      workspace.place_cursor(place, "textDocument/hover");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double first = workspace.keystroke(place.first, place.second, place.second, "x");
    const double second = workspace.keystroke(place.first, place.second, place.second + 1, "");
    firsts.push_back(first);
    seconds.push_back(second);
    if (workspace.keystroke_built_on_member_layer(0)) ++firsts_on_layer;
    if (workspace.keystroke_built_on_member_layer(1)) ++seconds_on_layer;
    state.SetIterationTime(first / 1000.0);
  }
  state.counters["p50_ms"] = percentile(firsts, 0.50);
  state.counters["max_ms"] = percentile(firsts, 1.0);
  state.counters["second_p50_ms"] = percentile(seconds, 0.50);
  state.counters["second_max_ms"] = percentile(seconds, 1.0);
  state.counters["opened_heap_mb"] = percentile(opened_heap, 0.50);
  // The share of the letters built on a member layer (the first, the second).
  const auto share = [&](std::size_t on_layer) {
    return firsts.empty() ? 0.0 : static_cast<double>(on_layer) / static_cast<double>(firsts.size());
  };
  state.counters["on_member_layer"] = share(firsts_on_layer);
  state.counters["second_on_member_layer"] = share(seconds_on_layer);
}

void BM_FirstLetterAfterOpenVehicle(benchmark::State& state) {
  run_first_letters(state, "edit-first-open-vehicle", vehicle_example(), vehicle_file(), false);
}
void BM_FirstLetterAfterHoverVehicle(benchmark::State& state) {
  run_first_letters(state, "edit-first-hover-vehicle", vehicle_example(), vehicle_file(), true);
}
void BM_FirstLetterAfterOpen10kLinesOnePackage(benchmark::State& state) {
  run_first_letters(state, "edit-first-open-10k-one-package", vehicle_one_package(), "model.sysml", false);
}
void BM_FirstLetterAfterHover10kLinesOnePackage(benchmark::State& state) {
  run_first_letters(state, "edit-first-hover-10k-one-package", vehicle_one_package(), "model.sysml", true);
}

// The same letters after 150 random edits outside the file's middle third
// (the copies typed in) left syntax errors inside the package's other
// members, its braces kept (against `DeclaredName10kLinesOnePackage`).
void BM_DeclaredName10kLinesOnePackageBroken(benchmark::State& state) {
  Workspace workspace("edit-10k-one-package-broken",
                      {{"model.sysml", broken_vehicle_text(velmar::bench::vehicle_one_package_text(), true)}},
                      "model.sysml");
  run_declared_name_keystrokes(state, workspace);
}

// The same letters after a closing brace typed once too often, after the
// first copy: the package around the copies closes there, the five copies
// after it are root packages of their own and the package's own brace is
// one too many at the end (a text of several root elements with syntax
// errors, against `DeclaredName10kLinesOnePackage`).
void BM_DeclaredName10kLinesBraceTooMany(benchmark::State& state) {
  std::string text = velmar::bench::vehicle_one_package_text();
  const std::size_t second = text.find("package SimpleVehicleModel_1");
  if (second == std::string::npos) {
    state.SkipWithError("the file of one package holds no second copy");
    return;
  }
  text.insert(second, "}\n");
  Workspace workspace("edit-10k-brace-too-many", {{"model.sysml", text}}, "model.sysml");
  run_declared_name_keystrokes(state, workspace);
}

// The same six copies as six root packages, without the package around
// them: the member layers of root elements cut this file where a layer of
// the one package's members would cut the file above, so its keystrokes
// are what such a layer can be expected to cost.
void BM_DeclaredName10kLinesSixPackages(benchmark::State& state) {
  std::string text = velmar::bench::vehicle_one_package_text();
  const std::string_view head = "package VehicleModels {\n";
  const std::string_view tail = "}\n";
  if (!text.starts_with(head) || !text.ends_with(tail)) {
    state.SkipWithError("the file of one package is not one package around the copies");
    return;
  }
  text = text.substr(head.size(), text.size() - head.size() - tail.size());
  Workspace workspace("edit-10k-six-packages", {{"model.sysml", text}}, "model.sysml");
  run_declared_name_keystrokes(state, workspace);
}

void BM_DeclaredNameSmallInLarge(benchmark::State& state) {
  Workspace workspace("edit-small-large-declared", small_in_large(false), small_file());
  run_declared_name_keystrokes(state, workspace);
}

void BM_DeclaredNameSmallAlone(benchmark::State& state) {
  Workspace workspace("edit-small-alone-declared", small_in_large(true), small_file());
  run_declared_name_keystrokes(state, workspace);
}

void BM_KeystrokeSmallInLarge(benchmark::State& state) {
  const auto files = small_in_large(false);
  std::size_t lines = 0;
  for (const auto& file : files) lines += line_count(file.text);
  Workspace workspace("edit-small-large", files, small_file());
  run_keystrokes(state, workspace);
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["workspace_lines"] = static_cast<double>(lines);
}

void BM_KeystrokeSmallAlone(benchmark::State& state) {
  Workspace workspace("edit-small-alone", small_in_large(true), small_file());
  run_keystrokes(state, workspace);
}

void BM_KeystrokeGenerated100(benchmark::State& state) {
  Workspace workspace("edit-generated", generated_workspace(), "use/use_45.sysml");
  run_keystrokes(state, workspace);
}

void BM_KeystrokeGenerated10(benchmark::State& state) {
  const auto files = generated_workspace_of_ten();
  Workspace workspace("edit-generated-10", files, "use/use_45.sysml");
  run_keystrokes(state, workspace);
  state.counters["files"] = static_cast<double>(files.size());
}

// The leaf file of the generated workspace with nothing beside it.
std::vector<WorkspaceFile> generated_leaf_alone() {
  return generated_files_where([](const std::string& path) { return path == "use/use_45.sysml"; });
}

void BM_KeystrokeGeneratedAlone(benchmark::State& state) {
  Workspace workspace("edit-generated-alone", generated_leaf_alone(), "use/use_45.sysml");
  run_keystrokes(state, workspace);
}

// The leaf file of the generated workspace with the definition files it
// imports and nothing else.
std::vector<WorkspaceFile> generated_leaf_with_what_it_reads() {
  return generated_files_where([](const std::string& path) {
    return path == "use/use_45.sysml" || path == "defs/defs_5.sysml" || path == "defs/defs_8.sysml";
  });
}

void BM_KeystrokeGeneratedReads(benchmark::State& state) {
  Workspace workspace("edit-generated-reads", generated_leaf_with_what_it_reads(), "use/use_45.sysml");
  run_keystrokes(state, workspace);
}

void BM_NameKeystrokeSmallInLarge(benchmark::State& state) {
  Workspace workspace("edit-small-large-name", small_in_large(false), small_file());
  run_name_keystrokes(state, workspace);
}

void BM_NameKeystrokeSmallAlone(benchmark::State& state) {
  Workspace workspace("edit-small-alone-name", small_in_large(true), small_file());
  run_name_keystrokes(state, workspace);
}

void BM_NameKeystrokeGenerated100(benchmark::State& state) {
  Workspace workspace("edit-generated-name", generated_workspace(), "use/use_45.sysml");
  run_name_keystrokes(state, workspace);
}

void BM_NameKeystrokeGenerated10(benchmark::State& state) {
  Workspace workspace("edit-generated-10-name", generated_workspace_of_ten(), "use/use_45.sysml");
  run_name_keystrokes(state, workspace);
}

void BM_NameKeystrokeGeneratedAlone(benchmark::State& state) {
  Workspace workspace("edit-generated-alone-name", generated_leaf_alone(), "use/use_45.sysml");
  run_name_keystrokes(state, workspace);
}

void BM_NameKeystrokeGeneratedReads(benchmark::State& state) {
  Workspace workspace("edit-generated-reads-name", generated_leaf_with_what_it_reads(), "use/use_45.sysml");
  run_name_keystrokes(state, workspace);
}

// `D_5_0` renamed to `D_5_0x` and back, one keystroke each: the usage
// files that type a part by it get an unresolved type, then lose it. The
// time runs from the keystroke to the last of their new lists.
void BM_DependentsFollow(benchmark::State& state) {
  const auto files = generated_workspace();
  Workspace workspace("edit-dependents", files, "defs/defs_5.sysml");
  std::set<std::string> dependents;
  for (const auto& file : files) {
    if (file.path.rfind("use/", 0) == 0 && file.text.find(" : D_5_0 {") != std::string::npos) {
      dependents.insert(workspace.uri_of(file.path));
    }
  }
  // The line and column just after `D_5_0` in `part def D_5_0 {`.
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  {
    const std::string needle = "part def D_5_0 {";
    const std::size_t at = workspace.text().find(needle);
    line = static_cast<std::uint32_t>(std::count(workspace.text().begin(), workspace.text().begin() + at, '\n'));
    const std::size_t line_start = workspace.text().rfind('\n', at) + 1;
    column = static_cast<std::uint32_t>(at - line_start + std::string_view("part def D_5_0").size());
  }
  std::vector<double> own;
  std::vector<double> follow;
  bool renamed = false;
  for (auto _ : state) {
    renamed = !renamed;
    const auto sent = renamed ? workspace.change(line, column, column, "x") : workspace.change(line, column, column + 1, "");
    std::set<std::string> waiting = dependents;
    bool own_seen = false;
    Clock::time_point own_at{};
    workspace.read_until([&](const jsonrpc::IncomingMessage& message) {
      if (workspace.is_diagnostics_of(message, workspace.version())) {
        own_seen = true;
        own_at = workspace.last_read();
      } else if (message.method() == "textDocument/publishDiagnostics" && message.params()) {
        const nlohmann::json params = nlohmann::json::parse(*message.params());
        const std::string uri = params.value("uri", "");
        const bool unresolved = params["diagnostics"].dump().find("unresolved") != std::string::npos;
        if (waiting.count(uri) != 0 && unresolved == renamed) waiting.erase(uri);
      }
      return own_seen && waiting.empty();
    });
    const double ms = ms_between(sent, workspace.last_read());
    own.push_back(ms_between(sent, own_at));
    follow.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["p50_ms"] = percentile(follow, 0.50);
  state.counters["p95_ms"] = percentile(follow, 0.95);
  state.counters["own_p50_ms"] = percentile(own, 0.50);
  state.counters["own_p95_ms"] = percentile(own, 0.95);
  state.counters["dependents"] = static_cast<double>(dependents.size());
  workspace.split().report(state);
}

// For each delay, `hovers` keystrokes, each followed after the delay by a
// hover on a typed part's name outside the edited lines; the share of
// hovers that did not answer with a hover ("Content modified", another
// error or null), and the counts of the first and the last.
void BM_HoverAfterKeystroke(benchmark::State& state) {
  Workspace workspace("edit-hover", ten_thousand_lines(), "model.sysml");
  const std::vector<std::uint32_t> lines = member_lines(workspace.text());
  const std::set<std::uint32_t> edited(lines.begin(), lines.end());
  std::vector<nlohmann::json> targets;
  for (const auto& position : velmar::bench::typed_part_name_positions(workspace.text())) {
    if (edited.count(position["line"].get<std::uint32_t>()) == 0) targets.push_back(position);
  }
  const std::size_t hovers = env_count("VELMAR_EDIT_BENCH_HOVERS", 100);
  const int delays[] = {0, 10, 25, 50, 100};
  std::size_t next_line = 0;
  std::size_t next_target = 0;
  int id = 100;
  for (auto _ : state) {
    for (const int delay : delays) {
      std::size_t modified = 0;
      std::size_t failed = 0;
      std::size_t empty = 0;
      std::vector<double> answers;
      for (std::size_t h = 0; h < hovers; ++h) {
        const auto sent = workspace.change(lines[next_line++ % lines.size()], 0, 0, " ");
        std::this_thread::sleep_until(sent + std::chrono::milliseconds(delay));
        const std::string key = std::to_string(++id);
        const auto asked = Clock::now();
        workspace.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "textDocument/hover"},
                        {"params", {{"textDocument", {{"uri", workspace.uri_of("model.sysml")}}},
                                    {"position", targets[next_target++ % targets.size()]}}}});
        bool answered = false;
        bool published = false;
        workspace.read_until([&](const jsonrpc::IncomingMessage& message) {
          if (workspace.is_diagnostics_of(message, workspace.version())) published = true;
          if (message.kind() == jsonrpc::MessageKind::Response && message.id() && message.id()->text() == key) {
            answered = true;
            answers.push_back(ms_between(asked, workspace.last_read()));
            const nlohmann::json body = nlohmann::json::parse(message.body());
            if (body.contains("error")) {
              ++failed;
              if (body["error"].value("code", 0) == -32801) ++modified;
            } else if (!body.contains("result") || body["result"].is_null()) {
              ++failed;
              ++empty;
              if (std::getenv("VELMAR_EDIT_BENCH_SHOW_EMPTY") != nullptr) {
                std::fprintf(stderr, "empty hover at %s\n", targets[(next_target - 1) % targets.size()].dump().c_str());
              }
            }
          }
          return answered && published;
        });
      }
      const std::string at = std::to_string(delay) + "ms";
      state.counters["failed_" + at] = static_cast<double>(failed) / static_cast<double>(hovers);
      state.counters["modified_" + at] = static_cast<double>(modified);
      state.counters["null_" + at] = static_cast<double>(empty);
      state.counters["answer_p50_" + at] = percentile(answers, 0.50);
    }
  }
}

// Resident set of the process (server and bench) after 1,000 edits of the
// Vehicle Example, after every further 1,000 and after all of them, and the
// ratio of the last to the first.
void BM_RssOverEdits(benchmark::State& state) {
  Workspace workspace("edit-rss", vehicle_example(), vehicle_file());
  const std::vector<std::uint32_t> lines = member_lines(workspace.text());
  const std::size_t edits = std::max<std::size_t>(env_count("VELMAR_EDIT_BENCH_RSS_EDITS", 10000), 1000);
  double at_thousand = 0;
  double heap_at_thousand = 0;
  for (auto _ : state) {
    for (std::size_t e = 1; e <= edits; ++e) {
      // A space typed, then taken away again: the text stays the same size.
      const std::uint32_t line = lines[(e / 2) % lines.size()];
      const double ms = e % 2 == 1 ? workspace.keystroke(line, 0, 0, " ") : workspace.keystroke(line, 0, 1, "");
      state.SetIterationTime(ms / 1000.0);
      if (e == 1000) {
        at_thousand = resident_bytes();
        heap_at_thousand = heap_in_use_bytes();
      }
      // The curve between, every 1,000 edits: growth that goes on, or that
      // levels.
      if (e % 1000 == 0 && e > 1000) {
        state.counters["rss_" + std::to_string(e / 1000) + "k_mb"] = resident_bytes() / 1e6;
        state.counters["heap_" + std::to_string(e / 1000) + "k_mb"] = heap_in_use_bytes() / 1e6;
      }
    }
  }
  const double at_end = resident_bytes();
  state.counters["rss_1000_mb"] = at_thousand / 1e6;
  state.counters["rss_end_mb"] = at_end / 1e6;
  state.counters["heap_1000_mb"] = heap_at_thousand / 1e6;
  state.counters["heap_end_mb"] = heap_in_use_bytes() / 1e6;
  // What the allocator kept free: the resident set once it gave back what
  // it could.
  ::malloc_trim(0);
  state.counters["rss_end_trimmed_mb"] = resident_bytes() / 1e6;
  state.counters["growth"] = at_thousand > 0 ? at_end / at_thousand - 1.0 : 0;
  state.counters["edits"] = static_cast<double>(edits);
}

// The same over letters typed into declared names and taken away (each a
// build): the resident set after 1,000 keystrokes and after all of them.
void BM_RssOverDeclaredNames(benchmark::State& state) {
  Workspace workspace("edit-rss-names", vehicle_example(), vehicle_file());
  const auto places = declared_name_places(workspace.text(), member_lines(workspace.text()));
  const std::size_t edits = std::max<std::size_t>(env_count("VELMAR_EDIT_BENCH_RSS_EDITS", 10000), 1000);
  double at_thousand = 0;
  for (auto _ : state) {
    for (std::size_t e = 1; e <= edits; ++e) {
      const auto& place = places[(e / 2) % places.size()];
      const double ms = e % 2 == 1 ? workspace.keystroke(place.first, place.second, place.second, "x")
                                   : workspace.keystroke(place.first, place.second, place.second + 1, "");
      state.SetIterationTime(ms / 1000.0);
      if (e == 1000) at_thousand = resident_bytes();
      if (e % 1000 == 0 && e > 1000) state.counters["rss_" + std::to_string(e / 1000) + "k_mb"] = resident_bytes() / 1e6;
    }
  }
  const double at_end = resident_bytes();
  state.counters["rss_1000_mb"] = at_thousand / 1e6;
  state.counters["rss_end_mb"] = at_end / 1e6;
  state.counters["growth"] = at_thousand > 0 ? at_end / at_thousand - 1.0 : 0;
  state.counters["edits"] = static_cast<double>(edits);
}

// 5,000 ranged changes of one character each, spread over the file.
void BM_Apply5000Changes(benchmark::State& state) {
  const std::string text = velmar::bench::examples_text(10000);
  std::mt19937 random(3);
  std::vector<velmar::lsp_server::session::ContentChange> changes;
  for (int i = 0; i < 5000; ++i) {
    const std::uint32_t line = random() % 10000;
    const std::uint32_t character = random() % 20;
    changes.push_back({i % 2 == 0 ? "x" : "", std::pair(velmar::lsp_server::session::EditorPosition{line, character},
                                                        velmar::lsp_server::session::EditorPosition{line, character + (i % 2)})});
  }
  for (auto _ : state) {
    auto result = velmar::lsp_server::session::apply_incremental_edits(text, "file:///bench.sysml", changes, 2);
    benchmark::DoNotOptimize(result);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* directives = std::getenv("VELMAR_EDIT_BENCH_LOG"); directives != nullptr && *directives != '\0') {
    std::string error;
    auto filter = velmar::common::LogFilter::parse(directives, &error);
    if (!filter) {
      std::fprintf(stderr, "VELMAR_EDIT_BENCH_LOG: %s\n", error.c_str());
      return 2;
    }
    velmar::common::install_stderr_logging(std::move(*filter));
  }
  const auto edits = static_cast<benchmark::IterationCount>(edit_count());
  const auto keystrokes = [&](const char* name, void (*run)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, run)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(edits);
  };
  keystrokes("BM_Keystroke10kLines", BM_Keystroke10kLines);
  keystrokes("BM_NameKeystroke10kLines", BM_NameKeystroke10kLines);
  keystrokes("BM_NameKeystroke10kLinesLastMember", BM_NameKeystroke10kLinesLastMember);
  keystrokes("BM_DocKeystroke10kLines", BM_DocKeystroke10kLines);
  keystrokes("BM_KeystrokeVehicle", BM_KeystrokeVehicle);
  keystrokes("BM_KeystrokeSmallInLarge", BM_KeystrokeSmallInLarge);
  keystrokes("BM_KeystrokeSmallAlone", BM_KeystrokeSmallAlone);
  keystrokes("BM_KeystrokeGenerated100", BM_KeystrokeGenerated100);
  keystrokes("BM_KeystrokeGenerated10", BM_KeystrokeGenerated10);
  keystrokes("BM_KeystrokeGeneratedAlone", BM_KeystrokeGeneratedAlone);
  keystrokes("BM_KeystrokeGeneratedReads", BM_KeystrokeGeneratedReads);
  keystrokes("BM_NameKeystrokeSmallInLarge", BM_NameKeystrokeSmallInLarge);
  keystrokes("BM_NameKeystrokeSmallAlone", BM_NameKeystrokeSmallAlone);
  keystrokes("BM_NameKeystrokeGenerated100", BM_NameKeystrokeGenerated100);
  keystrokes("BM_NameKeystrokeGenerated10", BM_NameKeystrokeGenerated10);
  keystrokes("BM_NameKeystrokeGeneratedAlone", BM_NameKeystrokeGeneratedAlone);
  keystrokes("BM_NameKeystrokeGeneratedReads", BM_NameKeystrokeGeneratedReads);
  keystrokes("BM_DeclaredNameVehicle", BM_DeclaredNameVehicle);
  keystrokes("BM_DeclaredNameVehicleNested", BM_DeclaredNameVehicleNested);
  benchmark::RegisterBenchmark("BM_DeclaredNameVehicleDefinitions", BM_DeclaredNameVehicleDefinitions)
      ->ArgName("package")
      ->DenseRange(0, static_cast<int>(std::size(kDefinitionsPackages)) - 1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(edits);
  keystrokes("BM_DeclaredName10kLinesOnePackage", BM_DeclaredName10kLinesOnePackage);
  keystrokes("BM_DeclaredName10kLinesOnePackageBroken", BM_DeclaredName10kLinesOnePackageBroken);
  keystrokes("BM_DeclaredName10kLinesSixPackages", BM_DeclaredName10kLinesSixPackages);
  keystrokes("BM_DeclaredName10kLinesBraceTooMany", BM_DeclaredName10kLinesBraceTooMany);
  keystrokes("BM_KeystrokeVehicleBroken", BM_KeystrokeVehicleBroken);
  keystrokes("BM_DeclaredNameVehicleBroken", BM_DeclaredNameVehicleBroken);
  keystrokes("BM_DeclaredNameSmallInLarge", BM_DeclaredNameSmallInLarge);
  keystrokes("BM_DeclaredNameSmallAlone", BM_DeclaredNameSmallAlone);
  keystrokes("BM_DependentsFollow", BM_DependentsFollow);
  using Run = void (*)(benchmark::State&);
  const std::pair<const char*, Run> first_letters[] = {
      {"BM_FirstLetterAfterOpenVehicle", BM_FirstLetterAfterOpenVehicle},
      {"BM_FirstLetterAfterHoverVehicle", BM_FirstLetterAfterHoverVehicle},
      {"BM_FirstLetterAfterOpen10kLinesOnePackage", BM_FirstLetterAfterOpen10kLinesOnePackage},
      {"BM_FirstLetterAfterHover10kLinesOnePackage", BM_FirstLetterAfterHover10kLinesOnePackage}};
  const auto sessions = static_cast<benchmark::IterationCount>(env_count("VELMAR_EDIT_BENCH_SESSIONS", 5));
  for (const auto& [name, run] : first_letters) {
    benchmark::RegisterBenchmark(name, run)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(sessions);
  }
  benchmark::RegisterBenchmark("BM_HoverAfterKeystroke", BM_HoverAfterKeystroke)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("BM_RssOverEdits", BM_RssOverEdits)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("BM_RssOverDeclaredNames", BM_RssOverDeclaredNames)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
  benchmark::RegisterBenchmark("BM_Apply5000Changes", BM_Apply5000Changes)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
