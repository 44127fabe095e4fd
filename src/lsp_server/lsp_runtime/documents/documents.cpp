#include "documents.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <thread>

#include "velmar/common/background_release.hpp"
#include "velmar/common/blocking_slots.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/common/log.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/lsp_server/session/editor_documents.hpp"
#include "velmar/sysml_query/client_diagnostics.hpp"
#include "velmar/sysml_query/facade.hpp"
#include "velmar/sysml_query/syntax_authority.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_source/source_document.hpp"
#include "velmar/workspace_engine/publication.hpp"
#include "velmar/workspace_engine/snapshot.hpp"

namespace velmar::lsp_server::lsp_runtime {
namespace {

// Whether the editor names a document by another path than its key's (a
// folder of the path is a symbolic link): the session then sends its list
// under the editor's URI while it is open, under the key's once closed.
bool names_through_link(const sysml_source::Url& uri, const std::string& key) {
  const auto spelled = uri.to_file_path();
  const auto keyed = sysml_source::Url::try_parse(key);
  const auto resolved = keyed ? keyed->to_file_path() : std::nullopt;
  return spelled && resolved && *spelled != *resolved;
}

using nlohmann::ordered_json;
using session::AnalysisStatus;
using session::ReadinessState;
using session::SessionHandle;
using session::SessionState;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kSyncTarget = "lsp_server::lsp_runtime::documents::sync";

// What the user is shown when an edit did not fit a document.
std::string out_of_step_message(std::string_view uri) {
  return "An edit did not fit " + std::string(uri) +
         ": the server is out of step with the editor's text. It keeps the last text it knows and answers "
         "\"Content modified\" for this document until you reopen it or its whole text is sent again.";
}

// How an opened document stands against what the session holds: not held
// ("newFile"), held but not parsed ("searchOnly"), held with the same text
// ("alreadyIndexed"), or held with another ("contentChanged").
std::string_view open_status(const SessionState& state, const std::string& key, std::string_view text) {
  const auto found = state.editor_documents->find(key);
  if (found == state.editor_documents->end()) return "newFile";
  if (!found->second.parsed) return "searchOnly";
  return found->second.document.text() == text ? "alreadyIndexed" : "contentChanged";
}

// A refused change as the performance log shows it.
std::string refusal_text(const session::DocumentChangeRefusal& refusal) {
  using Kind = session::DocumentChangeRefusal::Kind;
  switch (refusal.kind) {
    case Kind::NotIndexed: return "NotIndexed";
    case Kind::NotOpen: return "NotOpen";
    case Kind::StaleVersion: break;
  }
  return "StaleVersion { current: " + std::to_string(refusal.current) + ", received: " +
         std::to_string(refusal.received) + " }";
}

// Milliseconds with their fraction, in the shortest fixed form that reads
// back as the same number (no exponent; a whole number has no point).
std::string fractional_ms(std::chrono::nanoseconds elapsed) {
  const double ms = static_cast<double>(elapsed.count()) / 1e6;
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, ms, std::chars_format::fixed);
  return std::string(buffer, written.ptr);
}
constexpr std::string_view kDiagnosticsTarget = "lsp_server::lsp_runtime::diagnostics";
constexpr std::string_view kScanTarget = "lsp_server::lsp_runtime::documents::scan";

std::optional<nlohmann::json> read_params(std::optional<std::string_view> params) {
  if (!params) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(*params, nullptr, false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

std::optional<std::string> string_member(const nlohmann::json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::int32_t> int_member(const nlohmann::json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  const auto value = found->get<std::int64_t>();
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<session::EditorPosition> position_of(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto line = value.find("line");
  const auto character = value.find("character");
  if (line == value.end() || character == value.end() || !line->is_number_unsigned() ||
      !character->is_number_unsigned()) {
    return std::nullopt;
  }
  const auto clamp = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
  return session::EditorPosition{clamp(line->get<std::uint64_t>()), clamp(character->get<std::uint64_t>())};
}

// A file read from disk: its text, nothing when the file does not exist
// (or the URI names no file), or why a file that exists cannot be read as
// a source (not a regular file, too large to be one, unreadable, not UTF-8).
struct DiskRead {
  std::optional<std::string> text;
  std::optional<std::string> failure;
};

DiskRead read_disk_text(const sysml_source::Url& uri) {
  const auto path = uri.to_file_path();
  if (!path) return {};
  std::error_code error;
  const auto status = std::filesystem::status(*path, error);
  if (!std::filesystem::exists(status)) return {};
  if (!std::filesystem::is_regular_file(status)) return {std::nullopt, "not a regular file"};
  const std::uintmax_t size = std::filesystem::file_size(*path, error);
  if (error) return {std::nullopt, error.message()};
  if (size > sysml_source::kMaxSourceFileBytes) return {std::nullopt, "larger than a source file may be"};
  std::ifstream file(*path, std::ios::binary);
  if (!file) return {std::nullopt, "cannot be opened"};
  std::ostringstream bytes;
  bytes << file.rdbuf();
  std::string text = std::move(bytes).str();
  if (!common::is_valid_utf8(text)) return {std::nullopt, "not valid UTF-8"};
  return {std::move(text), std::nullopt};
}

// The text of a file on disk, or none when it does not exist or cannot be
// read as a source.
std::optional<std::string> disk_text(const sysml_source::Url& uri) { return read_disk_text(uri).text; }

#ifndef NDEBUG
// The list as a tree of values, which checked builds compare the written
// text with.
ordered_json json_range(const sysml_query::TextRange& range) {
  return {{"start", {{"line", range.start_line}, {"character", range.start_character}}},
          {"end", {{"line", range.end_line}, {"character", range.end_character}}}};
}

std::string json_text(std::string_view text) {
  return common::is_valid_utf8(text) ? std::string(text) : common::lossy_utf8(text);
}

// A document's findings as `velmar check` reports them, in the protocol's form.
ordered_json document_diagnostics(const sysml_query::SemanticPublication& publication, const std::string& uri) {
  ordered_json list = ordered_json::array();
  for (const sysml_query::ClientDiagnostic& diagnostic : sysml_query::dedupe_client_diagnostics(
           sysml_query::collect_document_diagnostics(publication, uri, false), false)) {
    ordered_json value = ordered_json::object();
    value["range"] = json_range(diagnostic.range);
    value["severity"] = static_cast<unsigned>(diagnostic.severity) + 1;
    value["code"] = json_text(diagnostic.code);
    value["source"] = json_text(diagnostic.source);
    value["message"] = json_text(diagnostic.message);
    if (!diagnostic.related.empty()) {
      ordered_json related = ordered_json::array();
      for (const sysml_query::ClientRelatedLocation& location : diagnostic.related) {
        related.push_back({{"location", {{"uri", json_text(location.uri.as_str())}, {"range", json_range(location.range)}}},
                           {"message", json_text(location.message)}});
      }
      value["relatedInformation"] = std::move(related);
    }
    list.push_back(std::move(value));
  }
  return list;
}

#endif

void append_json_number(std::string& out, std::uint32_t value) {
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

void append_json_range(std::string& out, const sysml_query::TextRange& range) {
  out += "{\"start\":{\"line\":";
  append_json_number(out, range.start_line);
  out += ",\"character\":";
  append_json_number(out, range.start_character);
  out += "},\"end\":{\"line\":";
  append_json_number(out, range.end_line);
  out += ",\"character\":";
  append_json_number(out, range.end_character);
  out += "}}";
}

void append_json_text(std::string& out, std::string_view text) {
  if (common::is_valid_utf8(text)) {
    common::append_json_string(out, text);
  } else {
    common::append_json_string(out, common::lossy_utf8(text));
  }
}

// The JSON text of `document_diagnostics`, written as it is made: the same
// bytes as that list's compact text, without the tree of values between (on
// a document of a few hundred findings the tree and its text were most of
// a keystroke's fan-out).
std::string document_diagnostics_text(const sysml_query::SemanticPublication& publication, const std::string& uri,
                                      std::size_t& count) {
  const std::vector<sysml_query::ClientDiagnostic> diagnostics = sysml_query::dedupe_client_diagnostics(
      sysml_query::collect_document_diagnostics(publication, uri, false), false);
  count = diagnostics.size();
  std::string out;
  out.reserve(2 + diagnostics.size() * 160);
  out.push_back('[');
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const sysml_query::ClientDiagnostic& diagnostic = diagnostics[i];
    if (i != 0) out.push_back(',');
    out += "{\"range\":";
    append_json_range(out, diagnostic.range);
    out += ",\"severity\":";
    append_json_number(out, static_cast<std::uint32_t>(diagnostic.severity) + 1);
    out += ",\"code\":";
    append_json_text(out, diagnostic.code);
    out += ",\"source\":";
    append_json_text(out, diagnostic.source);
    out += ",\"message\":";
    append_json_text(out, diagnostic.message);
    if (!diagnostic.related.empty()) {
      out += ",\"relatedInformation\":[";
      for (std::size_t k = 0; k < diagnostic.related.size(); ++k) {
        const sysml_query::ClientRelatedLocation& location = diagnostic.related[k];
        if (k != 0) out.push_back(',');
        out += "{\"location\":{\"uri\":";
        append_json_text(out, location.uri.as_str());
        out += ",\"range\":";
        append_json_range(out, location.range);
        out += "},\"message\":";
        append_json_text(out, location.message);
        out.push_back('}');
      }
      out.push_back(']');
    }
    out.push_back('}');
  }
  out.push_back(']');
#ifndef NDEBUG
  // Checked builds: the text is the list's as the value tree writes it.
  if (out != document_diagnostics(publication, uri).dump()) {
    throw std::logic_error("the diagnostics text written directly differs from the list's of " + uri);
  }
#endif
  return out;
}

// Whether the published state is the one a fan-out started from, announced and current.
bool current_for(const SessionState& state, const sysml_resolution::publication::PublicationStamp& stamp) {
  return state.diagnostic_readiness.readiness_state == ReadinessState::IndexAnnounced &&
         state.publication.owner() == stamp.owner &&
         state.publication.publication_version() == stamp.publication_version && !state.publication.closed() &&
         state.publication.answers_current_input();
}

double milliseconds(std::chrono::nanoseconds duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// Whole milliseconds of `duration`, truncated.
std::int64_t whole_ms(std::chrono::nanoseconds duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// Whole milliseconds since `start`, truncated.
std::int64_t whole_ms_since(Clock::time_point start) { return whole_ms(Clock::now() - start); }

// A diagnostics event of the performance log (standard error, info level),
// its fields after the event's name.
template <typename... Args>
void diagnostics_event(std::string_view event, fmt::format_string<Args...> fields, Args&&... args) {
  if (!common::log_enabled(kDiagnosticsTarget, common::LogLevel::Info)) return;
  common::log_message(kDiagnosticsTarget, common::LogLevel::Info,
                      fmt::format("event={} ", event) + fmt::format(fields, std::forward<Args>(args)...));
}

// The start-up parse's switches, read at every pass.
bool parallel_startup_parse(std::size_t sources) {
  const auto value = [](const char* name) -> std::optional<std::string_view> {
    const char* raw = std::getenv(name);
    return raw ? std::optional<std::string_view>(raw) : std::nullopt;
  };
  return lsp_runtime::parallel_startup_parse(sources, value("VELMAR_PARALLEL_STARTUP_PARSE"),
                                             value("VELMAR_PARALLEL_STARTUP_PARSE_MIN_FILES"));
}

// What the start-up scan tells of a source's parse findings: none without
// findings, else their count and up to five of them ("line:column message").
std::optional<std::string> describe_parse_messages(std::string_view uri,
                                                   const sysml_resolution::syntax::ParsedSource& parsed) {
  std::vector<std::string> messages;
  for (const auto& finding : parsed.diagnostics()) {
    if (messages.size() == 5) break;
    messages.push_back(std::to_string(finding.line.value_or(0)) + ":" + std::to_string(finding.column.value_or(0)) +
                       " " + finding.message);
  }
  if (messages.empty()) return std::nullopt;
  std::string out = "sysml parse for editor produced " + std::to_string(messages.size()) + " diagnostic(s) for " +
                    std::string(uri) + " during workspace_scan_batch: ";
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i != 0) out += "; ";
    out += messages[i];
  }
  return out;
}

// Parses the scanned sources through the session's syntax memo, on
// several threads when `parallel_startup_parse` allows: the first build
// finds them there. The notes of their findings, in source order.
std::vector<std::optional<std::string>> parse_scanned_sources(const SessionState& state,
                                                              const std::vector<sysml_source::SourceDocument>& sources) {
  std::vector<std::optional<std::string>> notes(sources.size());
  if (!state.builder || !state.builder->syntax_authority()) return notes;
  sysml_resolution::syntax::SyntaxAuthority& authority = *state.builder->syntax_authority();
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  const auto work = [&] {
    for (std::size_t i = next++; i < sources.size(); i = next++) {
      try {
        const auto parsed = authority.parse_source_record(sources[i]);
        if (parsed) notes[i] = describe_parse_messages(session::document_key(sources[i].uri), *parsed);
      } catch (...) {
        const std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::size_t threads = 1;
  if (parallel_startup_parse(sources.size())) {
    threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    threads = std::min(threads, sources.size());
  }
  std::vector<std::thread> helpers;
  helpers.reserve(threads);
  try {
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads now: the ones there are (this one at least) parse it all.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
  return notes;
}

// The names whose change changes the set of projects.
bool is_project_structure_name(std::string_view name) {
  return std::find(project_structure_names.begin(), project_structure_names.end(), name) !=
         project_structure_names.end();
}

}  // namespace

struct DocumentService::Shared : std::enable_shared_from_this<DocumentService::Shared> {
  common::Runtime& runtime;
  std::shared_ptr<session::ProjectRegistry> registry;
  ClientHandle client;
  std::shared_ptr<const RuntimeConfig> config;
  std::vector<sysml_source::Url> base_library_roots;

  // Per session: the lists last sent for documents that are not open, by
  // the fingerprint of the findings they were made from and their hash.
  struct SentList {
    std::uint64_t findings = 0;
    std::size_t list = 0;
  };
  std::mutex memory_mutex;
  std::map<const void*, std::map<std::string, SentList>> sent_lists;
  // Per session: the last two lists sent for each open document, by the
  // fingerprint of the findings each was made from, and their texts: a
  // keystroke that leaves a document's findings as they were, or as they
  // were before the last one (a letter typed and taken away again), sends
  // that text again under the new version instead of making the list.
  struct OpenList {
    std::uint64_t findings = 0;
    std::shared_ptr<const std::string> text;
    std::size_t diagnostics = 0;
  };
  using OpenLists = std::array<OpenList, 2>;  // the latest first
  std::map<const void*, std::map<std::string, OpenLists>> open_lists;
  // Per session: the project layer whose documents' lists the client holds
  // as the layer's findings make them. A build on that layer carries those
  // findings unchanged, so once a send of such a build has gone through
  // every document, the next sends on the same layer pass over the closed
  // ones it holds (while the same documents are open and nothing else sent
  // a list meanwhile) instead of asking each whether its list changed.
  struct LayerLists {
    std::weak_ptr<const sysml_query::SemanticPublication> layer;
    std::uint32_t layer_documents = 0;
    /// The layer's documents, in URI byte order.
    std::shared_ptr<const std::vector<std::string>> uris;
    /// The open documents when the last whole send ended.
    std::vector<std::string> open;
    bool complete = false;
  };
  std::map<const void*, LayerLists> layer_lists;
  // Per session: the documents the last send listed, from its state's map.
  // A send from a map of the same documents, the same of them open, with
  // the same closed lists held and the same roots, sends to the same ones:
  // the two maps are compared by the entries they do not share (a keystroke
  // changes one), not by a walk of every document.
  struct SendListing {
    /// The map listed, which holds the keys below.
    std::shared_ptr<const session::EditorDocumentMap> map;
    std::vector<const std::string*> open;
    std::vector<const std::string*> closed;
    std::shared_ptr<const std::vector<std::string>> held_closed;
    bool library_paths = false;
    std::vector<sysml_source::Url> library_roots;
    std::vector<sysml_source::Url> dependency_roots;
  };
  std::map<const void*, std::shared_ptr<const SendListing>> send_listings;

  Shared(common::Runtime& rt, std::shared_ptr<session::ProjectRegistry> reg, ClientHandle handle,
         std::shared_ptr<const RuntimeConfig> runtime_config, std::vector<sysml_source::Url> base_roots)
      : runtime(rt),
        registry(std::move(reg)),
        client(std::move(handle)),
        config(std::move(runtime_config)),
        base_library_roots(std::move(base_roots)) {}

  bool perf() const { return config && config->perf_logging_enabled; }

  void perf_line(const ordered_json& fields) const {
    if (perf()) client.log_message(MessageType::Info, "[SysML][perf] " + fields.dump());
  }

  void show_new_failure(const SessionHandle& session) const {
    const auto failure = session.take_unreported_analysis_failure();
    if (!failure) return;
    client.show_message(MessageType::Error,
                        "Velmar could not analyze the current project; the previous analysis remains visible. " +
                            sysml_resolution::publication::failure_text(*failure));
  }

  // ---- scans ----

  // Scans wait for a few blocking slots: a workspace of hundreds of
  // projects (a folder such as the file-system root) never takes a thread
  // for each of them. While more than one project is being scanned, the
  // client is told how far the scans are.
  struct ScanProgress {
    std::mutex mutex;
    std::uint64_t queued_total = 0;    // since no scan was last waiting or running
    std::uint64_t finished_total = 0;  // of those
  };
  ScanProgress scans;
  const std::shared_ptr<common::BlockingSlots> scan_slots =
      std::make_shared<common::BlockingSlots>(common::BlockingSlots::half_the_cores());

  void schedule_scan(const SessionHandle& session, session::Token token, bool discover) {
    {
      const std::lock_guard lock(scans.mutex);
      ++scans.queued_total;
    }
    scan_slots->start(runtime, [self = shared_from_this(), session, token = std::move(token), discover]() mutable {
      // The progress is told however the scan ends.
      struct Finished {
        Shared& shared;
        const SessionHandle& session;
        ~Finished() { shared.scan_finished(session); }
      } finished{*self, session};
      self->run_scan(session, std::move(token), discover);
    });
  }

  void scan_finished(const SessionHandle& session) {
    std::uint64_t finished = 0;
    std::uint64_t queued = 0;
    {
      const std::lock_guard lock(scans.mutex);
      finished = ++scans.finished_total;
      queued = scans.queued_total;
      if (finished == queued) scans.queued_total = scans.finished_total = 0;
    }
    if (queued > 1) {
      client.log_message(MessageType::Info, "Scanned " + std::to_string(finished) + " of " + std::to_string(queued) +
                                                " projects: " +
                                                common::lossy_utf8(session.published_state()->project_root.native()));
    }
  }

  // The start-up pass after discovery and inventory: every source parsed
  // (the builds then find the parses in the syntax memo), the batch
  // admitted, its parse findings told, and the pass's phases logged.
  void admit_startup_scan(const SessionHandle& session, const session::Token& token, session::ScannedSources scanned,
                          const session::ScanPhases& phases, Clock::time_point start) {
    const auto state = session.published_state();
    const auto parse_start = Clock::now();
    std::vector<std::optional<std::string>> notes;
    try {
      notes = parse_scanned_sources(*state, scanned.documents);
    } catch (const std::exception& error) {
      admit_scan_failure(session, token, std::string("Startup syntax worker failed: ") + error.what());
      return;
    }
    const auto parse_time = Clock::now() - parse_start;
    std::vector<std::string> keys;
    keys.reserve(scanned.documents.size());
    for (const auto& document : scanned.documents) keys.push_back(session::document_key(document.uri));
    const std::uint64_t skipped[] = {scanned.non_file_roots, scanned.read_failures, scanned.uri_failures};
    const auto admission_start = Clock::now();
    auto admitted = session.admit_scan_blocking(token, std::move(scanned));
    if (!admitted) {
      client.log_message(MessageType::Error, "Startup source admission failed: MutatePanicked");
      return;
    }
    if (!admitted.value()) {
      common::log_debug(kScanTarget, "start-up scan refused for project root {}", state->project_root.string());
      return;
    }
    common::log_debug(kScanTarget, "start-up scan admitted for project root {}", state->project_root.string());
    if (skipped[0] != 0 || skipped[1] != 0 || skipped[2] != 0) {
      client.log_message(MessageType::Warning, "Startup source discovery skipped inputs: non_file_roots=" +
                                                   std::to_string(skipped[0]) +
                                                   ", read_failures=" + std::to_string(skipped[1]) +
                                                   ", uri_failures=" + std::to_string(skipped[2]));
    }
    // The notes of the sources applied: an open document kept the editor's text.
    const auto after = session.published_state();
    std::uint64_t loaded = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto entry = after->editor_documents->find(keys[i]);
      if (entry != after->editor_documents->end() && entry->second.open()) continue;
      ++loaded;
      if (notes[i]) client.log_message(MessageType::Warning, *notes[i]);
    }
    const auto admission_time = Clock::now() - admission_start;
    if (!perf()) return;
    ordered_json fields = ordered_json::object();
    fields["event"] = "backend:startupScanPhases";
    fields["traceId"] = config->startup_trace_id ? ordered_json(*config->startup_trace_id) : ordered_json(nullptr);
    fields["discoverReadMs"] = whole_ms(phases.discovery);
    fields["parseWorkersMs"] = whole_ms(parse_time);
    fields["libraryInventoryMs"] = whole_ms(phases.inventory);
    fields["sourceAdmissionMs"] = whole_ms(admission_time);
    fields["loadedFiles"] = loaded;
    fields["analysisScheduled"] = true;
    fields["totalMs"] = whole_ms_since(start);
    perf_line(fields);
  }

  // A scan that failed: its text becomes the session's analysis failure
  // while the session still waits for that scan's sources.
  void admit_scan_failure(const SessionHandle& session, const session::Token& token, std::string text) {
    auto failure = std::make_shared<const session::PublicationBuildFailure>(session::PublicationBuildFailure{
        sysml_resolution::pipeline::PublicationBuildStage::LibraryConstruction, std::move(text)});
    auto recorded = session.actor()
                        .try_mutate_future([token, failure](SessionState& s) {
                          return session::record_library_failure(s, token, failure);
                        })
                        .get();
    if (!recorded) {
      client.log_message(MessageType::Error, "Library failure admission failed: MutatePanicked");
      return;
    }
    if (recorded.value()) {
      session.analysis_status()->replace(AnalysisStatus{AnalysisStatus::Kind::Requested});
      show_new_failure(session);
    }
  }

  void run_scan(const SessionHandle& session, session::Token token, bool discover) {
    const session::SessionTaskGuard counted;
    const auto start = Clock::now();
    const auto state = session.published_state();
    if (!state->services) return;
    const std::uint64_t started_at_change = state->source_change_count;
    session::ScanPhases phases;
    auto scanned = session::scan_project_sources(*state->services, state->project_root, state->library_full_scan,
                                                 discover, session::local_paths_of(state->configured_library_roots),
                                                 &phases);
    if (!scanned) {
      const std::string_view step = !discover                ? "Library inventory failed: "
                                    : phases.inventory_started ? "Startup library inventory failed: "
                                                               : "Startup discovery failed: ";
      admit_scan_failure(session, token, std::string(step) + scanned.error());
      return;
    }
    scanned.value().started_at_change = started_at_change;
    if (discover) {
      admit_startup_scan(session, token, std::move(scanned).value(), phases, start);
      return;
    }
    const auto listed = Clock::now();
    std::size_t inventory_sources = 0;
    if (const auto& libraries = scanned.value().libraries) {
      if (libraries->provider.index) inventory_sources += libraries->provider.index->documents.size();
      if (libraries->dependency_index) inventory_sources += libraries->dependency_index->documents.size();
    }
    auto admitted = session.admit_rescan_blocking(token, std::move(scanned.value().libraries));
    if (!admitted) {
      client.log_message(MessageType::Error, "Library inventory admission failed: MutatePanicked");
      return;
    }
    if (!admitted.value()) return;
    ordered_json fields = ordered_json::object();
    fields["event"] = "backend:didChangeConfigurationReindex";
    fields["inventoryPreparationMs"] = whole_ms(listed - start);
    fields["inventorySources"] = inventory_sources;
    fields["analysisScheduled"] = true;
    fields["totalMs"] = whole_ms_since(start);
    perf_line(fields);
  }

  // Starts the session's scan when it still waits for one.
  void start_session(const SessionHandle& session) {
    ensure_publisher(session);
    const auto state = session.published_state();
    if (state->publication.state() != session::PublicationSessionState::Created) return;
    const bool discover = !state->workspace_roots.empty();
    auto token = discover ? session.start_blocking() : session.reindex_blocking();
    if (!token) {
      client.log_message(MessageType::Error, "Source initialization failed: MutatePanicked");
      return;
    }
    if (token.value()) schedule_scan(session, *token.value(), discover);
  }

  // ---- the publisher ----

  // Publisher cycles wait for a few blocking slots, as scans do, so a
  // workspace of many projects never holds a blocking thread per session
  // while their cycles overlap. A cycle that has sent its documents' lists
  // for a slice gives its slot back and queues the rest behind the cycles
  // that came meanwhile: a session's diagnostics wait for at most a slice
  // of each cycle ahead of them, however large another session's workspace.
  static constexpr std::chrono::milliseconds kPublisherSlice{25};
  const std::shared_ptr<common::BlockingSlots> publisher_slots =
      std::make_shared<common::BlockingSlots>(common::BlockingSlots::half_the_cores());

  // The documents of a publication still to send, in sending order.
  struct WorkspaceSend {
    sysml_resolution::publication::PublicationStamp stamp;
    sysml_resolution::publication::SharedPublication publication;
    /// Keys of the document map of `held` (not copies: a keystroke sends
    /// every document of the workspace that might have changed).
    std::vector<const std::string*> targets;
    std::size_t next = 0;
    std::shared_ptr<const SessionState> held;
    /// The state whose closed documents follow the open ones in `targets`,
    /// until they are listed there.
    std::shared_ptr<const SessionState> listed_from;
    /// The open documents (the first targets), and the closed documents
    /// whose lists the client holds already (the layer's, in URI byte
    /// order; null when every closed document is to be asked).
    std::size_t open_count = 0;
    std::shared_ptr<const std::vector<std::string>> held_closed;
    /// The map of an earlier state whose keys the closed targets are, when
    /// they were taken from the last send's listing.
    std::shared_ptr<const session::EditorDocumentMap> held_map;
    /// What the performance log counts: the lists sent and their findings.
    Clock::time_point start = Clock::now();
    std::uint64_t published_docs = 0;
    std::uint64_t diagnostics = 0;
  };
  // One cycle for one status of the session, carried across its slices.
  struct PublisherCycle {
    AnalysisStatus status;
    std::uint64_t version = 0;
    bool published = false;
    bool matched = false;  // the status's input was the session's when the cycle began
    std::optional<WorkspaceSend> send;
    std::chrono::nanoseconds fanout{0};
    Clock::time_point started = Clock::now();
  };

  void ensure_publisher(const SessionHandle& session) {
    if (!session.claim_diagnostics_task()) return;
    queue_publisher(session, nullptr);
  }

  void queue_publisher(const SessionHandle& session, std::shared_ptr<PublisherCycle> cycle) {
    publisher_slots->start(runtime, [self = shared_from_this(), session, cycle = std::move(cycle)]() mutable {
      self->run_publisher(session, std::move(cycle));
    });
  }

  // One cycle for the status in force (or the next slice of one), then the
  // next cycle once the status changes: between cycles the publisher holds
  // no thread, so a session costs none while it has nothing to publish.
  void run_publisher(const SessionHandle& session, std::shared_ptr<PublisherCycle> cycle) {
    const session::SessionTaskGuard counted;
    // The diagnostics go out before the values the build let go of are
    // freed.
    const common::BackgroundRelease::AnswerScope answering;
    const auto& cell = session.analysis_status();
    try {
      if (!cycle) {
        auto [status, version] = cell->get_versioned();
        cycle = std::make_shared<PublisherCycle>();
        cycle->status = std::move(status);
        cycle->version = version;
        begin_cycle(session, *cycle);
      }
      if (cycle->send && !send_workspace_slice(session, *cycle)) {
        // The rest waits behind the cycles of other sessions that came meanwhile.
        publisher_slots->start_after_waiting(runtime, [self = shared_from_this(), session, cycle]() mutable {
          self->run_publisher(session, std::move(cycle));
        });
        return;
      }
      end_cycle(session, *cycle);
    } catch (const std::exception& error) {
      common::log_error(kDiagnosticsTarget, "a diagnostics cycle failed: {}", error.what());
      if (!cycle) return;
    }
    if (cycle->status.kind != AnalysisStatus::Kind::Closed && !session.actor().closed()) {
      // (Queueing the next cycle only hands it to a publisher slot: done on
      // the thread that changes the status, the publication worker's.)
      cell->notify_after_here(cycle->version,
                              [self = shared_from_this(), session] { self->queue_publisher(session, nullptr); });
      return;
    }
    const std::lock_guard lock(memory_mutex);
    sent_lists.erase(session.identity());
    open_lists.erase(session.identity());
    layer_lists.erase(session.identity());
    send_listings.erase(session.identity());
  }

  static bool status_matches(const SessionState& state, const AnalysisStatus& status) {
    return state.publication.owner() == status.owner && state.publication.input_revision() == status.input_revision &&
           !state.publication.closed();
  }

  void announce(const SessionHandle& session, const session::Token& token) {
    auto delivered =
        session.actor()
            .try_mutate_future([token](SessionState& s) { return session::mark_diagnostics_delivered(s, token); })
            .get();
    if (!delivered || !delivered.value()) return;
    const auto state = session.published_state();
    if (state->diagnostic_readiness.source_token != token) return;
    std::uint64_t files = 0;
    for (const auto& [uri, entry] : *state->editor_documents) {
      if (!session::uri_under_roots(entry.document.uri, state->library_roots)) ++files;
    }
    ordered_json params = {{"lifecycle", "ready"},
                           {"semanticStateVersion", state->publication.publication_version()},
                           {"workspaceFileCount", files}};
    client.notify("velmar/semanticIndexReady", params.dump());
    (void)session.actor()
        .try_mutate_future([token](SessionState& s) { return session::mark_index_announced(s, token); })
        .get();
    show_new_failure(session);
  }

  // The cycle up to its workspace send: the index announcement and the
  // status change; `cycle.send` holds the documents to send when the
  // status's publication is the one in force.
  void begin_cycle(const SessionHandle& session, PublisherCycle& cycle) {
    const AnalysisStatus& status = cycle.status;
    cycle.published = status.kind == AnalysisStatus::Kind::Finished && status.report &&
                      status.report->outcome == session::BuildResultOutcome::Published;
    if (cycle.published) {
      const auto state = session.published_state();
      if (status_matches(*state, status) &&
          state->diagnostic_readiness.readiness_state == ReadinessState::SourcesAdmitted) {
        announce(session, state->diagnostic_readiness.source_token);
      }
    }
    client.notify_analysis_status_changed();
    if (status.kind != AnalysisStatus::Kind::Finished) return;
    cycle.matched = status_matches(*session.published_state(), status);
    if (cycle.matched && cycle.published) {
      const auto start = Clock::now();
      cycle.send = workspace_send(session);
      if (!cycle.send && perf()) {
        diagnostics_event("diagnostics:workspace:deferred", "target_uris=0 elapsed_ms={}", whole_ms_since(start));
      }
    }
  }

  // What the cycle reports once its documents are sent (or there were none).
  void end_cycle(const SessionHandle& session, const PublisherCycle& cycle) {
    const AnalysisStatus& status = cycle.status;
    if (status.kind != AnalysisStatus::Kind::Finished) return;
    if (!cycle.matched) {
      // A newer input came before this cycle: nothing to send, but the
      // build was made and published (a quick typist's builds are all
      // reported).
      if (perf() && cycle.published) write_publication_event(session, *status.report, std::chrono::nanoseconds{0}, cycle.started);
      return;
    }
    if (!status.report) {
      client.log_message(MessageType::Error, "Analysis actor failed: MutatePanicked");
      show_new_failure(session);
      return;
    }
    if (perf() && (cycle.published || status_matches(*session.published_state(), status))) {
      write_publication_event(session, *status.report, cycle.fanout, cycle.started);
    }
    show_new_failure(session);
  }

  void write_publication_event(const SessionHandle& session, const session::PublicationReport& report,
                               std::chrono::nanoseconds fanout, Clock::time_point cycle_started) const {
    const auto state = session.published_state();
    ordered_json versions = ordered_json::object();
    for (const auto& [uri, entry] : *state->editor_documents) {
      if (entry.interval && entry.interval->version) versions[uri] = *entry.interval->version;
    }
    ordered_json fields = ordered_json::object();
    fields["event"] = "backend:publication";
    fields["editorVersions"] = std::move(versions);
    fields["modelDigest"] =
        workspace_engine::format_environment_digest(workspace_engine::model_digest(*state->publication.publication()));
    fields["rebuildMs"] = milliseconds(report.preparation + report.preparation_queue + report.construction_wall +
                                       report.admission_wall);
    fields["outcome"] = sysml_resolution::publication::build_result_outcome_name(report.outcome);
    fields["onLayer"] = report.on_layer;
    fields["onMemberLayer"] = report.on_member_layer;
    fields["preparedOnKeptLayer"] = report.prepared_on_kept_layer;
    fields["preparationMs"] = milliseconds(report.preparation);
    fields["preparationQueueMs"] = milliseconds(report.preparation_queue);
    fields["preparationWaitMs"] = milliseconds(report.preparation_wait);
    fields["preparationAdmitMs"] = milliseconds(report.preparation_admit);
    fields["preparationRequestMs"] = milliseconds(report.preparation_request);
    fields["preparationPlacementMs"] = milliseconds(report.preparation_placement);
    fields["constructionWallMs"] = milliseconds(report.construction_wall);
    fields["admissionWallMs"] = milliseconds(report.admission_wall);
    fields["admissionWaitMs"] = milliseconds(report.admission_wait);
    fields["admissionRunMs"] = milliseconds(report.admission_run);
    fields["requestWaitMs"] = milliseconds(report.request_wait);
    fields["constructionCpuMs"] = milliseconds(report.construction_cpu);
    fields["publisherWaitMs"] = milliseconds(cycle_started > report.finished_at ? cycle_started - report.finished_at
                                                                                 : std::chrono::nanoseconds{0});
    fields["diagnosticFanoutMs"] = milliseconds(fanout);
    fields["sourceParseMs"] = milliseconds(report.source_parse);
    fields["libraryClosureMs"] = milliseconds(report.library_closure);
    if (report.build) {
      const auto& build = *report.build;
      fields["buildParseMs"] = build.build_parse.milliseconds();
      fields["loweringMs"] = build.lowering.milliseconds();
      fields["resolutionTotalMs"] = build.resolution_total.milliseconds();
      fields["resolveMs"] = build.resolve.milliseconds();
      fields["resolutionIterations"] = build.resolution_split.iterations;
      fields["resolveNamesMs"] = build.resolution_split.names.milliseconds();
      fields["resolveLatePassesMs"] = build.resolution_split.late_passes.milliseconds();
      fields["resolveDriverOtherMs"] = build.resolution_split.driver_other.milliseconds();
      fields["resolveImpliedStepsMs"] = build.resolution_split.implied_steps.milliseconds();
      fields["resolveImportChecksMs"] = build.resolution_split.import_checks.milliseconds();
      fields["resolveAfterLoopMs"] = build.resolution_split.after_loop.milliseconds();
      fields["evaluationMs"] = build.evaluation.milliseconds();
      fields["indexingMs"] = build.indexing.milliseconds();
      fields["checksMs"] = build.checks.milliseconds();
      fields["namespaceChecksMs"] = build.namespace_checks.milliseconds();
      fields["documentsLowered"] = build.documents_lowered;
      fields["documentsReused"] = build.documents_reused;
      fields["sourcesParsed"] = build.sources_parsed;
      fields["layoutEdit"] = build.layout_edits != 0;
    }
    perf_line(fields);
  }

  // One document's list, sent only while the publication is still current.
  // A document that is not open is sent again only when its list changed:
  // its findings' fingerprint tells without making the list when they are
  // the ones last sent (most documents of a workspace, at a keystroke in
  // another), the list's own hash when other findings give the same list.
  struct DocumentSend {
    bool current = true;  ///< false: the publication was no longer the one in force
    bool sent = false;    ///< a list went out
    std::size_t diagnostics = 0;
  };
  DocumentSend publish_document(const SessionHandle& session,
                                const sysml_resolution::publication::PublicationStamp& stamp,
                                const sysml_query::SemanticPublication& publication, const std::string& key) {
    const std::uint64_t findings = sysml_query::document_findings_fingerprint(publication, key);
    std::shared_ptr<const std::string> list_text;
    std::size_t count = 0;
    {
      const auto before = session.published_state();
      const auto held = before->editor_documents->find(key);
      const std::lock_guard memory(memory_mutex);
      if (held == before->editor_documents->end() || !held->second.open()) {
        const auto& sent = sent_lists[session.identity()];
        const auto previous = sent.find(key);
        if (previous != sent.end() && previous->second.findings == findings) return {};
      } else if (const auto sessions = open_lists.find(session.identity()); sessions != open_lists.end()) {
        const auto previous = sessions->second.find(key);
        if (previous != sessions->second.end()) {
          for (const OpenList& sent : previous->second) {
            if (sent.text && sent.findings == findings) {
              list_text = sent.text;
              count = sent.diagnostics;
            }
          }
        }
      }
    }
    if (!list_text) list_text = std::make_shared<const std::string>(document_diagnostics_text(publication, key, count));
    const auto lock = session.publication_send_lock();
    const auto state = session.published_state();
    if (!current_for(*state, stamp)) return {false, false, 0};
    ordered_json params = ordered_json::object();
    const auto entry = state->editor_documents->find(key);
    const bool open = entry != state->editor_documents->end() && entry->second.open();
    params["uri"] = open && !entry->second.client_uri.empty() ? entry->second.client_uri : key;
    if (open && entry->second.interval->version) params["version"] = *entry->second.interval->version;
    if (open) {
      const std::lock_guard memory(memory_mutex);
      sent_lists[session.identity()].erase(key);
      OpenLists& sent = open_lists[session.identity()][key];
      if (sent[0].findings != findings || sent[0].text != list_text) {
        sent[1] = std::move(sent[0]);
        sent[0] = OpenList{findings, list_text, count};
      }
    } else {
      // A document that is not open: sent only when its list changed.
      const std::size_t hash = std::hash<std::string>{}(*list_text);
      const std::lock_guard memory(memory_mutex);
      if (const auto sessions = open_lists.find(session.identity()); sessions != open_lists.end()) {
        sessions->second.erase(key);
      }
      auto& sent = sent_lists[session.identity()];
      const auto previous = sent.find(key);
      const bool same = previous != sent.end() && previous->second.list == hash;
      sent[key] = SentList{findings, hash};
      if (same) return {};
    }
    // The list written last into the object's text, as the object written
    // whole writes it.
    std::string text = params.dump();
    text.pop_back();
    text.reserve(text.size() + list_text->size() + 16);
    text += ",\"diagnostics\":";
    text += *list_text;
    text += '}';
    client.notify("textDocument/publishDiagnostics", text);
    return {true, true, count};
  }

  // The documents of the publication in force to send, none when it has
  // not settled or its index was not announced yet.
  std::optional<WorkspaceSend> workspace_send(const SessionHandle& session) {
    const auto state = session.published_state();
    if (!state->publication.has_settled() ||
        state->diagnostic_readiness.readiness_state != ReadinessState::IndexAnnounced) {
      return std::nullopt;
    }
    WorkspaceSend send;
    send.stamp = {state->publication.owner(), state->publication.publication_version()};
    send.publication = state->publication.publication();
    // The last send's listing, when this state's map holds the same
    // documents with the same of them open: its open documents are these
    // (their keys are looked up in this map, which `held` holds).
    const std::shared_ptr<const SendListing> listing = same_documents_listing(session, *state);
    if (listing) {
      for (const std::string* uri : listing->open) send.targets.push_back(&state->editor_documents->find(*uri)->first);
    } else {
      // Open documents first: the one being typed in gets its list before
      // the workspace's others are even listed.
      for (const auto& [uri, entry] : *state->editor_documents) {
        if (entry.open()) send.targets.push_back(&uri);
      }
    }
    send.open_count = send.targets.size();
    send.held = state;
    send.listed_from = state;
    send.held_closed = held_layer_lists(session, send);
    // Its closed documents too, when the same lists are held and the same
    // roots tell which are asked.
    const bool library_paths = config && config->diagnose_library_paths;
    if (listing && listing->held_closed == send.held_closed && listing->library_paths == library_paths &&
        listing->library_roots == state->library_roots && listing->dependency_roots == state->dependency_roots) {
      send.targets.insert(send.targets.end(), listing->closed.begin(), listing->closed.end());
      send.held_map = listing->map;
      send.listed_from.reset();
    }
    return send;
  }

  // The listing of the session's last send when `state`'s map holds the
  // same documents as the map it was listed from and the same of them
  // open (compared by the entries the two maps do not share); none
  // otherwise.
  std::shared_ptr<const SendListing> same_documents_listing(const SessionHandle& session, const SessionState& state) {
    std::shared_ptr<const SendListing> listing;
    {
      const std::lock_guard memory(memory_mutex);
      const auto held = send_listings.find(session.identity());
      if (held == send_listings.end()) return nullptr;
      listing = held->second;
    }
    bool same = true;
    const bool same_keys = state.editor_documents->for_each_unshared(
        *listing->map, [&](const auto& mine, const auto& theirs) { same = same && mine.second.open() == theirs.second.open(); });
    if (!same_keys || !same) return nullptr;
    return listing;
  }

  // The send's documents once its closed ones were listed from its state,
  // for the next sends.
  void keep_listing(const SessionHandle& session, const WorkspaceSend& send, const SessionState& state) {
    auto listing = std::make_shared<SendListing>();
    listing->map = state.editor_documents;
    for (std::size_t i = 0; i < send.open_count; ++i) {
      listing->open.push_back(&state.editor_documents->find(*send.targets[i])->first);
    }
    listing->closed.assign(send.targets.begin() + static_cast<std::ptrdiff_t>(send.open_count), send.targets.end());
    listing->held_closed = send.held_closed;
    listing->library_paths = config && config->diagnose_library_paths;
    listing->library_roots = state.library_roots;
    listing->dependency_roots = state.dependency_roots;
    const std::lock_guard memory(memory_mutex);
    send_listings[session.identity()] = std::move(listing);
  }

  // The layer whose findings the send's publication carries: the lists of
  // its closed documents that the client holds already, none when a send
  // on it has not gone through every document since the open documents or
  // the layer changed. The record is begun again for a send on another
  // layer (or on none) before any of its lists goes out.
  std::shared_ptr<const std::vector<std::string>> held_layer_lists(const SessionHandle& session,
                                                                    const WorkspaceSend& send) {
    const sysml_query::SemanticPublication& publication = *send.publication;
    const auto layer = publication.findings_layer.lock();
    const std::lock_guard memory(memory_mutex);
    LayerLists& held = layer_lists[session.identity()];
    if (!layer) {
      held = LayerLists{};
      return nullptr;
    }
    if (held.layer.lock() != layer || held.layer_documents != publication.findings_layer_documents) {
      auto uris = std::make_shared<std::vector<std::string>>();
      const std::uint32_t documents = std::min<std::uint32_t>(
          publication.findings_layer_documents,
          static_cast<std::uint32_t>(sysml_query::publication_document_count(publication)));
      uris->reserve(documents);
      for (std::uint32_t handle = 1; handle <= documents; ++handle) {
        if (const auto uri = sysml_query::publication_document_uri(publication, handle)) {
          uris->emplace_back(*uri);
        }
      }
      std::sort(uris->begin(), uris->end());
      held = LayerLists{layer, publication.findings_layer_documents, std::move(uris), {}, false};
      return nullptr;
    }
    if (!held.complete || held.open.size() != send.open_count) return nullptr;
    for (std::size_t i = 0; i < send.open_count; ++i) {
      if (held.open[i] != *send.targets[i]) return nullptr;
    }
    return held.uris;
  }

  // A send on the layer went through every document: the next ones on it
  // may pass over its closed documents.
  void note_whole_send(const SessionHandle& session, const WorkspaceSend& send) {
    const auto layer = send.publication->findings_layer.lock();
    if (!layer) return;
    const std::lock_guard memory(memory_mutex);
    const auto held = layer_lists.find(session.identity());
    if (held == layer_lists.end() || held->second.layer.lock() != layer ||
        held->second.layer_documents != send.publication->findings_layer_documents) {
      return;
    }
    held->second.open.clear();
    for (std::size_t i = 0; i < send.open_count; ++i) held->second.open.push_back(*send.targets[i]);
    held->second.complete = true;
  }

  // A list sent outside a workspace send: the next send asks every document.
  void forget_whole_send(const SessionHandle& session) {
    const std::lock_guard memory(memory_mutex);
    if (const auto held = layer_lists.find(session.identity()); held != layer_lists.end()) held->second.complete = false;
  }

  // The closed documents of the state the send was made from, after its
  // open ones (documents under a library root only when their findings are
  // asked for).
  void list_closed_documents(const SessionHandle& session, WorkspaceSend& send) {
    const std::shared_ptr<const SessionState> state = std::move(send.listed_from);
    send.listed_from.reset();
    if (!state) return;
    const bool library_paths = config && config->diagnose_library_paths;
    std::vector<const std::string*> closed;
    std::vector<const sysml_source::Url*> asked;
    // The layer's documents and the state's are both in URI byte order.
    const std::vector<std::string>* held = send.held_closed.get();
    auto next_held = held != nullptr ? held->begin() : std::vector<std::string>::const_iterator{};
    for (const auto& [uri, entry] : *state->editor_documents) {
      if (entry.open()) continue;
      if (held != nullptr) {
        while (next_held != held->end() && *next_held < uri) ++next_held;
        if (next_held != held->end() && *next_held == uri) continue;
      }
      closed.push_back(&uri);
      asked.push_back(&entry.document.uri);
    }
    std::vector<session::DocumentRoots::Place> places;
    if (!library_paths) places = session::DocumentRoots(state->library_roots, state->dependency_roots).places_of(asked);
    send.targets.reserve(send.targets.size() + closed.size());
    for (std::size_t i = 0; i < closed.size(); ++i) {
      if (!library_paths && (places[i].library || places[i].dependency)) continue;
      send.targets.push_back(closed[i]);
    }
    keep_listing(session, send, *state);
  }

  // Sends the next documents' lists for one slice; false when documents
  // are left for the next slice. The send ends, and nothing more of it is
  // sent, once its publication is no longer the one in force.
  bool send_workspace_slice(const SessionHandle& session, PublisherCycle& cycle) {
    WorkspaceSend& send = *cycle.send;
    const struct Timed {
      PublisherCycle& cycle;
      Clock::time_point start = Clock::now();
      ~Timed() { cycle.fanout += Clock::now() - start; }
    } timed{cycle};
    for (const std::size_t first = send.next;; ++send.next) {
      if (send.next == send.targets.size()) {
        if (!send.listed_from) break;
        list_closed_documents(session, send);
        if (send.next == send.targets.size()) break;
      }
      if (send.next > first && Clock::now() - timed.start >= kPublisherSlice) return false;
      const DocumentSend sent = publish_document(session, send.stamp, *send.publication, *send.targets[send.next]);
      if (!sent.current) {
        workspace_event(send);
        return true;
      }
      if (sent.sent) {
        ++send.published_docs;
        send.diagnostics += sent.diagnostics;
      }
    }
    {
      const auto lock = session.publication_send_lock();
      if (current_for(*session.published_state(), send.stamp)) {
        ordered_json params = {
            {"modelDigest", workspace_engine::format_environment_digest(workspace_engine::model_digest(*send.publication))},
            {"semanticStateVersion", send.stamp.publication_version}};
        client.notify("velmar/publicationChanged", params.dump());
        note_whole_send(session, send);
      }
    }
    workspace_event(send);
    return true;
  }

  // The end of a workspace send, in the performance log. Every document of
  // the session is published (no list of targets is asked for).
  void workspace_event(const WorkspaceSend& send) const {
    if (!perf()) return;
    diagnostics_event("diagnostics:workspace", "target_uris=0 published_docs={} discovered_docs={} diagnostics={} elapsed_ms={}",
                      send.published_docs, send.targets.size(), send.diagnostics, whole_ms_since(send.start));
  }

  // The open document's list now, when no build follows its open (or its
  // close). After an open (`opened_at` its start), the performance log
  // tells how the list went and how long the open took.
  void publish_open_document(const SessionHandle& session, const std::string& key,
                             std::optional<Clock::time_point> opened_at = std::nullopt) {
    const auto start = Clock::now();
    const bool reported = opened_at && perf();
    const auto state = session.published_state();
    if (!state->publication.has_settled() ||
        state->diagnostic_readiness.readiness_state != ReadinessState::IndexAnnounced) {
      if (reported) diagnostics_event("diagnostics:document:deferred", "uri={} elapsed_ms={}", key, whole_ms_since(start));
    } else {
      const sysml_resolution::publication::PublicationStamp stamp{state->publication.owner(),
                                                                  state->publication.publication_version()};
      forget_whole_send(session);
      const DocumentSend sent = publish_document(session, stamp, *state->publication.publication(), key);
      if (reported) {
        diagnostics_event(sent.current ? "diagnostics:document" : "diagnostics:document:superseded",
                          "uri={} elapsed_ms={}", key, whole_ms_since(start));
      }
    }
    if (!reported) return;
    std::string line = "[SysML][perf] {\"event\":\"backend:didOpenComplete\",\"uri\":\"";
    for (const char c : key) {
      if (c == '"' || c == '\\') line.push_back('\\');
      line.push_back(c);
    }
    line += "\",\"diagnosticsMs\":" + std::to_string(whole_ms_since(start)) +
            ",\"totalMs\":" + std::to_string(whole_ms_since(*opened_at)) + "}";
    client.log_message(MessageType::Info, line);
  }

  // Disk changes of model files, per session that sees them, bracketed by a
  // disk observation so that no scan started before is admitted meanwhile.
  void apply_file_changes(const std::vector<std::pair<sysml_source::Url, std::string>>& changed,
                          const std::vector<std::pair<sysml_source::Url, std::string>>& deleted) {
    std::vector<std::pair<SessionHandle, std::vector<session::FileChange>>> groups;
    std::map<std::string, std::string> client_spelling;
    const auto add = [&](const sysml_source::Url& uri, const std::string& spelling, std::optional<std::string> text) {
      client_spelling[session::document_key(uri)] = spelling;
      for (const session::SessionEntry& entry : registry->sessions_for_document(uri, false)) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first.same_session(entry.session); });
        if (group == groups.end()) {
          groups.emplace_back(entry.session, std::vector<session::FileChange>{});
          group = std::prev(groups.end());
        }
        group->second.push_back({uri, text});
      }
    };
    // A file that is gone counts as deleted; one that exists but cannot be
    // read leaves its document as it was, with a warning.
    for (const auto& [uri, spelling] : changed) {
      DiskRead read = read_disk_text(uri);
      if (read.failure) {
        client.log_message(MessageType::Warning,
                           "didChangeWatchedFiles: failed to read changed file " + spelling + ": " + *read.failure);
        continue;
      }
      add(uri, spelling, std::move(read.text));
    }
    for (const auto& [uri, spelling] : deleted) add(uri, spelling, std::nullopt);
    const auto started = Clock::now();
    for (auto& [session, changes] : groups) {
      ensure_publisher(session);
      const std::size_t read = static_cast<std::size_t>(
          std::count_if(changes.begin(), changes.end(), [](const session::FileChange& c) { return c.text.has_value(); }));
      const std::size_t removed = changes.size() - read;
      const auto refresh = Clock::now();
      (void)session.actor().mutate_future([](SessionState& s) { session::note_disk_observation_started(s); }).get();
      auto applied = session.actor()
                         .try_mutate_future([changes = std::move(changes)](SessionState& s) {
                           return session::watched_files_changed(s, changes);
                         })
                         .get();
      auto finished =
          session.actor().mutate_future([](SessionState& s) { return session::note_disk_observation_finished(s); }).get();
      if (!applied) {
        client.log_message(MessageType::Error, "didChangeWatchedFiles failed: MutatePanicked");
        continue;
      }
      for (const std::string& key : applied.value().removed) {
        const auto spelling = client_spelling.find(key);
        clear_document(session, spelling != client_spelling.end() ? spelling->second : key, key);
      }
      const auto state = session.published_state();
      if (finished && finished.value()) {
        // The wait for source inputs started again: a new scan under the new token.
        schedule_scan(session, *finished.value(), !state->workspace_roots.empty());
      } else if (applied.value().library_set_changed &&
                 state->diagnostic_readiness.readiness_state == ReadinessState::AwaitingReindex) {
        schedule_scan(session, state->diagnostic_readiness.source_token, false);
      }
      if (applied.value().sources_changed) session.request_analysis(session.published_state());
      ordered_json fields = ordered_json::object();
      fields["event"] = "backend:didChangeWatchedFiles";
      fields["changedOrCreatedUris"] = read;
      fields["deletedUris"] = removed;
      fields["refreshDocumentMs"] = whole_ms_since(refresh);
      fields["totalMs"] = whole_ms_since(started);
      perf_line(fields);
    }
  }

  void clear_document(const SessionHandle& session, const std::string& client_uri, const std::string& key) {
    const auto lock = session.publication_send_lock();
    forget_whole_send(session);
    {
      const std::lock_guard memory(memory_mutex);
      sent_lists[session.identity()].erase(key);
      if (const auto sessions = open_lists.find(session.identity()); sessions != open_lists.end()) {
        sessions->second.erase(key);
      }
    }
    ordered_json params = {{"uri", client_uri}, {"diagnostics", ordered_json::array()}};
    client.notify("textDocument/publishDiagnostics", params.dump());
  }
};

DocumentService::DocumentService(common::Runtime& runtime, std::shared_ptr<session::ProjectRegistry> registry,
                                 ClientHandle client, std::shared_ptr<const RuntimeConfig> config,
                                 std::vector<sysml_source::Url> base_library_roots)
    : shared_(std::make_shared<Shared>(runtime, std::move(registry), std::move(client), std::move(config),
                                       std::move(base_library_roots))) {}

std::vector<DocumentService::ClearedSession> DocumentService::clear_caches() {
  Shared& s = *shared_;
  std::vector<std::pair<SessionHandle, std::future<session::MutateResult<session::ClearedCaches>>>> replies;
  for (const SessionHandle& session : s.registry->read_project_registry()) {
    s.ensure_publisher(session);
    replies.emplace_back(session, session.actor().try_mutate_future(
                                      [](SessionState& state) { return session::clear_session_caches(state); }));
  }
  std::vector<ClearedSession> cleared;
  for (auto& [session, reply] : replies) {
    auto result = reply.get();
    // A session whose actor is gone contributes nothing.
    if (!result) continue;
    const auto state = session.published_state();
    s.schedule_scan(session, result.value().source_token, !state->workspace_roots.empty());
    cleared.push_back({session, result.value().counts});
  }
  return cleared;
}

void DocumentService::ensure_diagnostics_task(const SessionHandle& session) { shared_->ensure_publisher(session); }

void DocumentService::did_change_configuration(std::optional<std::string_view> params_json) {
  Shared& s = *shared_;
  std::vector<sysml_source::Url> roots = configured_library_roots(s.base_library_roots, *s.config, params_json);
  s.registry->replace_library_roots(std::move(roots));
  for (const SessionHandle& session : s.registry->read_project_registry()) {
    s.ensure_publisher(session);
    const auto before = session.published_state();
    // The session's roots as its admission forms them with the new list.
    session::ProjectAdmission admission = s.registry->admit_workspace_project(before->project_root);
    if (admission.failure) continue;
    session::LibraryRootsChange change{std::move(admission.configured_library_roots),
                                       std::move(admission.library_roots)};
    auto applied = session.actor()
                       .try_mutate_future([change = std::move(change)](SessionState& state) mutable {
                         return session::apply_library_roots(state, std::move(change));
                       })
                       .get();
    if (!applied || !applied.value()) continue;  // a failed round trip leaves the session as it was
    const auto state = session.published_state();
    session.request_analysis(state);
    const bool discover = state->diagnostic_readiness.readiness_state == ReadinessState::AwaitingStartupScan &&
                          !state->workspace_roots.empty();
    s.schedule_scan(session, *applied.value(), discover);
  }
}

void DocumentService::initialized() {
  Shared& s = *shared_;
  for (const auto& [root, failure] : s.registry->list_project_failures()) {
    s.client.log_message(MessageType::Error, "SysML project " + root.string() + " was not admitted: " + failure);
  }
  for (const SessionHandle& session : s.registry->read_project_registry()) s.start_session(session);
}

void DocumentService::did_open(std::optional<std::string_view> params_json) {
  Shared& s = *shared_;
  const auto params = read_params(params_json);
  if (!params || !params->contains("textDocument") || !(*params)["textDocument"].is_object()) return;
  const nlohmann::json& item = (*params)["textDocument"];
  const auto uri_text = string_member(item, "uri");
  const auto text = string_member(item, "text");
  if (!uri_text || !text) return;
  const auto uri = sysml_source::Url::try_parse(*uri_text);
  if (!uri) {
    common::log_warn(kSyncTarget, "didOpen of an unreadable URI {}", *uri_text);
    return;
  }
  const std::optional<std::int32_t> version = int_member(item, "version");
  const auto sessions = s.registry->sessions_for_document(*uri, true);
  if (sessions.empty()) {
    if (auto failure = s.registry->project_failure_for_document(*uri)) s.client.log_message(MessageType::Error, *failure);
    return;
  }
  const std::string key = session::document_key(*uri);
  const auto opened_at = Clock::now();
  const bool through_link = names_through_link(*uri, key);
  for (const session::SessionEntry& entry : sessions) {
    s.start_session(entry.session);
    const std::string_view status = s.perf() ? open_status(*entry.session.published_state(), key, *text) : "";
    const auto lock_wait = Clock::now();
    auto opened = entry.session.actor()
                      .try_mutate_future([uri = *uri, text = *text, version](SessionState& state) mutable {
                        return session::document_opened(state, uri, std::move(text), version);
                      })
                      .get();
    if (!opened) {
      s.client.log_message(MessageType::Error, "didOpen failed: MutatePanicked");
      continue;
    }
    // Where the typing may start before the editor says where its cursor is.
    entry.session.note_opened_document(key);
    if (s.perf()) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lock_wait).count();
      ordered_json fields = ordered_json::object();
      fields["event"] = "backend:didOpen";
      fields["uri"] = key;
      fields["lockWaitMs"] = waited;
      fields["openStatus"] = status;
      fields["scheduledRelink"] = opened.value();
      s.perf_line(fields);
    }
    // Opened through a symlinked folder: the list is sent under the
    // editor's URI from now on, so none stays under the key's.
    if (through_link) s.clear_document(entry.session, key, key);
    if (opened.value()) {
      entry.session.request_analysis(entry.session.published_state());
    } else {
      s.publish_open_document(entry.session, key, opened_at);
    }
  }
}

void DocumentService::did_change(std::optional<std::string_view> params_json) {
  Shared& s = *shared_;
  const auto params = read_params(params_json);
  if (!params || !params->contains("textDocument") || !(*params)["textDocument"].is_object()) return;
  const nlohmann::json& item = (*params)["textDocument"];
  const auto uri_text = string_member(item, "uri");
  const auto version = int_member(item, "version");
  const auto changes_json = params->find("contentChanges");
  if (!uri_text || !version || changes_json == params->end() || !changes_json->is_array()) return;
  const auto uri = sysml_source::Url::try_parse(*uri_text);
  if (!uri) return;
  std::vector<session::ContentChange> changes;
  changes.reserve(changes_json->size());
  for (const nlohmann::json& change : *changes_json) {
    // A change that cannot be read is kept as malformed: skipping it
    // silently would leave the server's text out of step unnoticed.
    session::ContentChange parsed;
    const auto text = change.is_object() ? string_member(change, "text") : std::nullopt;
    if (!text) {
      parsed.malformed = true;
      changes.push_back(std::move(parsed));
      continue;
    }
    parsed.text = *text;
    if (const auto range = change.find("range"); range != change.end() && !range->is_null()) {
      const auto start = range->is_object() ? position_of(range->value("start", nlohmann::json())) : std::nullopt;
      const auto end = range->is_object() ? position_of(range->value("end", nlohmann::json())) : std::nullopt;
      if (start && end) {
        parsed.range = std::pair(*start, *end);
      } else {
        parsed.malformed = true;
      }
    }
    changes.push_back(std::move(parsed));
  }
  for (const session::SessionEntry& entry : s.registry->sessions_for_document(*uri, false)) {
    const auto start = Clock::now();
    auto changed = entry.session.actor()
                       .try_mutate_future([uri = *uri, changes, version = *version](SessionState& state) {
                         return session::document_changed(state, uri, changes, version);
                       })
                       .get();
    if (!changed) {
      s.client.log_message(MessageType::Error, "didChange source ingestion failed for " + *uri_text + ": MutatePanicked");
      continue;
    }
    const auto ingested = Clock::now() - start;
    bool source_changed = false;
    if (const auto* applied = std::get_if<session::DocumentChangeApplied>(&changed.value())) {
      for (const session::EditLogMessage& message : applied->messages) {
        s.client.log_message(static_cast<MessageType>(message.type), message.text);
      }
      if (applied->fell_out_of_step) {
        s.client.show_message(MessageType::Warning, out_of_step_message(*uri_text));
      }
      source_changed = applied->changed;
      if (applied->changed) entry.session.request_analysis(entry.session.published_state());
    } else if (s.perf()) {
      const auto& refusal = std::get<session::DocumentChangeRefusal>(changed.value());
      s.client.log_message(MessageType::Log, "didChange for " + *uri_text + " (version " + std::to_string(*version) +
                                                 ") was rejected: " + refusal_text(refusal));
    }
    if (s.perf()) {
      const auto applied_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      ordered_json uri_json = *uri_text;
      s.client.log_message(MessageType::Info,
                           "[SysML][perf] {\"event\":\"backend:didChange\",\"uri\":" + uri_json.dump() +
                               ",\"version\":" + std::to_string(*version) +
                               ",\"applyChangesMs\":" + std::to_string(applied_ms) +
                               ",\"sourceIngestWallMs\":" + fractional_ms(ingested) +
                               ",\"sourceChanged\":" + (source_changed ? "true" : "false") +
                               ",\"handlerTotalMs\":" + fractional_ms(Clock::now() - start) + "}");
    }
  }
}

void DocumentService::did_change_watched_files(std::optional<std::string_view> params_json) {
  Shared& s = *shared_;
  const auto params = read_params(params_json);
  if (!params || !params->contains("changes") || !(*params)["changes"].is_array()) return;
  bool structure = false;
  std::vector<std::pair<sysml_source::Url, std::string>> changed;
  std::vector<std::pair<sysml_source::Url, std::string>> deleted;
  for (const nlohmann::json& change : (*params)["changes"]) {
    if (!change.is_object()) continue;
    const auto uri_text = string_member(change, "uri");
    const auto type = int_member(change, "type");
    if (!uri_text || !type) continue;
    const auto uri = sysml_source::Url::try_parse(*uri_text);
    if (!uri) continue;
    const auto path = uri->to_file_path();
    if (!path) {
      if (*type != 3) {
        s.client.log_message(MessageType::Warning, "didChangeWatchedFiles: ignored non-file URI " + *uri_text);
      }
      continue;
    }
    if (is_project_structure_name(path->filename().string())) {
      structure = true;
      continue;
    }
    if (*type == 3) {
      deleted.emplace_back(*uri, *uri_text);
    } else {
      changed.emplace_back(*uri, *uri_text);
    }
  }
  if (structure) {
    // The projects changed: new sessions, scanned and published as at start-up.
    s.registry->rebuild_with_current_roots();
    initialized();
  }
  if (!changed.empty() || !deleted.empty()) s.apply_file_changes(changed, deleted);
}

void DocumentService::did_rename_files(std::optional<std::string_view> params_json) {
  Shared& s = *shared_;
  const auto params = read_params(params_json);
  if (!params || !params->contains("files") || !(*params)["files"].is_array()) return;
  std::vector<std::pair<sysml_source::Url, std::string>> changed;
  std::vector<std::pair<sysml_source::Url, std::string>> deleted;
  for (const nlohmann::json& file : (*params)["files"]) {
    if (!file.is_object()) continue;
    const auto old_uri = string_member(file, "oldUri");
    const auto new_uri = string_member(file, "newUri");
    if (!old_uri || !new_uri) continue;
    const auto from = sysml_source::Url::try_parse(*old_uri);
    const auto to = sysml_source::Url::try_parse(*new_uri);
    if (from) deleted.emplace_back(*from, *old_uri);
    if (to) changed.emplace_back(*to, *new_uri);
  }
  if (!changed.empty() || !deleted.empty()) s.apply_file_changes(changed, deleted);
}

void DocumentService::did_close(std::optional<std::string_view> params_json) {
  Shared& s = *shared_;
  const auto params = read_params(params_json);
  if (!params || !params->contains("textDocument") || !(*params)["textDocument"].is_object()) return;
  const auto uri_text = string_member((*params)["textDocument"], "uri");
  if (!uri_text) return;
  const auto uri = sysml_source::Url::try_parse(*uri_text);
  if (!uri) return;
  const std::string key = session::document_key(*uri);
  const std::optional<std::string> on_disk = disk_text(*uri);
  bool cleared = false;
  for (const session::SessionEntry& entry : s.registry->sessions_for_document(*uri, false)) {
    auto closed = entry.session.actor()
                      .try_mutate_future([uri = *uri, on_disk](SessionState& state) {
                        return session::document_closed(state, uri, on_disk);
                      })
                      .get();
    if (!closed) {
      s.client.log_message(MessageType::Error, "didClose failed: MutatePanicked");
      continue;
    }
    // Removed, or (opened through a symlinked folder) sent under the key's
    // URI from now on: none stays under the editor's.
    if ((closed.value().removed || names_through_link(*uri, key)) && !cleared) {
      s.clear_document(entry.session, *uri_text, key);
      cleared = true;
    }
    if (closed.value().sources_changed) {
      entry.session.request_analysis(entry.session.published_state());
    } else {
      s.publish_open_document(entry.session, key);
    }
  }
}

}  // namespace velmar::lsp_server::lsp_runtime
