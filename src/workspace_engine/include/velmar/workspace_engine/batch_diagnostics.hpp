#pragma once

// The batch diagnostics worker: one thread, started and joined per report,
// that turns every collected model file into its document record (URI and
// the diagnostics check reports carry), off the command's own thread and
// on a stack of known size. A failure inside it is an error text, never a
// crash of the command.

#include <pthread.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/workspace_engine/publication.hpp"
#include "velmar/workspace_engine/snapshot.hpp"

namespace velmar::workspace_engine {

inline constexpr std::size_t kBatchWorkerStackBytes = 2 * 1024 * 1024;
// The worker's name in logs; the operating system caps thread names at 15
// bytes, so the thread itself is named `kBatchWorkerOsName`.
inline constexpr std::string_view kBatchWorkerName = "velmar-batch-diagnostics";
inline constexpr std::string_view kBatchWorkerOsName = "velmar-batch-di";

inline constexpr std::string_view kWorkerStartFailurePrefix = "failed to start diagnostics worker: ";
inline constexpr std::string_view kWorkerPanicMessage = "diagnostics worker panicked";

// How the worker thread is started (`pthread_create`, unless a test
// substitutes its own).
using ThreadStarter = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The record of one file, made on the worker.
using DocumentRecordMaker = std::function<DocumentDiagnostics(const sysml_source::Url& uri)>;

// One record per distinct file, in URI byte order, each made by
// `make_record` on the worker. Fails with the start failure prefix and the
// system's reason, with `kWorkerPanicMessage` when the work throws, or with
// the display text of the first path that has no file URI.
common::Result<std::vector<DocumentDiagnostics>, std::string> run_batch_diagnostics(
    std::span<const std::filesystem::path> source_paths, const DocumentRecordMaker& make_record,
    ThreadStarter start_thread = ::pthread_create);

// The file URIs of the paths in URI byte order, each once, as the worker
// visits them; fails with the display text of the first path that has none.
common::Result<std::vector<sysml_source::Url>, std::string> batch_document_uris(
    std::span<const std::filesystem::path> source_paths);
// The URIs in URI byte order, each once (the first of equal ones kept): the
// order `batch_document_uris` gives.
std::vector<sysml_source::Url> batch_uri_order(std::vector<sysml_source::Url> uris);

// The worker over URIs found already (by `batch_document_uris`): one record
// per URI, in the given order, with the failures of `run_batch_diagnostics`
// but the URI one.
common::Result<std::vector<DocumentDiagnostics>, std::string> run_batch_records(
    const std::vector<sysml_source::Url>& uris, const DocumentRecordMaker& make_record,
    ThreadStarter start_thread = ::pthread_create);

// The worker over a publication: each record is `batch_document_record`.
common::Result<std::vector<DocumentDiagnostics>, std::string> spawn_batch_diagnostics(
    SharedPublication publication, std::span<const std::filesystem::path> source_paths,
    bool strict_diagnostics, ThreadStarter start_thread = ::pthread_create);

}  // namespace velmar::workspace_engine
