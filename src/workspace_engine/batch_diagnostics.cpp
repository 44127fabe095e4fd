/*
 * Makes one diagnostics record per source document on a single worker thread with its own stack
 * size, while the caller waits. The input is either paths, which are turned into sorted, distinct
 * URIs on the worker, or URIs that the caller has already prepared. Failure to start, an exception
 * on the worker and a path that gives no URI all come back as error text.
 */
#include "velmar/workspace_engine/batch_diagnostics.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "velmar/common/log.hpp"
#include "velmar/workspace_engine/targets.hpp"

namespace velmar::workspace_engine {
namespace {

constexpr std::string_view batch_log_target = "workspace_engine::batch_diagnostics";

// Shared by the caller and the worker without a lock: the caller fills it before the start and
// reads the outcome after the join. The pointers and the span are borrowed, so what they refer to
// must live until then.
struct BatchWork {
  const DocumentRecordMaker* make_record = nullptr;
  std::span<const std::filesystem::path> paths;
  // Set when the caller has found the URIs already; `paths` is then unused.
  const std::vector<sysml_source::Url>* uris = nullptr;
  std::optional<common::Result<std::vector<DocumentDiagnostics>, std::string>> result;
  // Kept apart from an error in `result`: this marks an exception, while a path that cannot become
  // a URI is an ordinary error.
  bool panicked = false;
};

// Records come out in the order of the URIs, one for each, and an exception from the maker
// discards those already made.
std::vector<DocumentDiagnostics> make_records(const DocumentRecordMaker& make_record,
                                              std::span<const sysml_source::Url> uris) {
  std::vector<DocumentDiagnostics> records;
  records.reserve(uris.size());
  for (const sysml_source::Url& uri : uris) records.push_back(make_record(uri));
  return records;
}

common::Result<std::vector<DocumentDiagnostics>, std::string> diagnose_documents(const BatchWork& work) {
  // Given URIs are used as they are, without sorting or removal of duplicates, so their order is
  // the caller's task.
  if (work.uris != nullptr) return make_records(*work.make_record, *work.uris);
  auto uris = batch_document_uris(work.paths);
  if (!uris) return std::move(uris).error();
  return make_records(*work.make_record, *uris);
}

// Has the signature that pthreads asks for. The outcome travels in the work object, and the
// returned pointer carries nothing.
void* run_batch_work(void* argument) {
  auto* work = static_cast<BatchWork*>(argument);
  ::pthread_setname_np(::pthread_self(), std::string(kBatchWorkerOsName).c_str());
  // An exception leaving a thread's entry function would end the process, so it is turned into a
  // flag.
  try {
    work->result = diagnose_documents(*work);
  } catch (...) {
    work->panicked = true;
  }
  return nullptr;
}

// The worker started on `work`, joined and its result handed back.
common::Result<std::vector<DocumentDiagnostics>, std::string> run_batch_work_on_worker(BatchWork& work,
                                                                                       std::size_t count,
                                                                                       ThreadStarter start_thread) {
  // Raw pthreads are used because std::thread offers no way to set the stack size.
  pthread_attr_t attributes;
  if (const int failed = ::pthread_attr_init(&attributes); failed != 0) {
    return std::string(kWorkerStartFailurePrefix) + std::strerror(failed);
  }
  // pthread calls return the error number instead of setting errno. A refused stack size skips the
  // start but still reaches the cleanup and the common error message.
  int failed = ::pthread_attr_setstacksize(&attributes, kBatchWorkerStackBytes);
  pthread_t thread{};
  // The starter must behave like pthread_create: on 0 it has to have filled in `thread`, which is
  // joined below. The work object is in use by the worker from here on.
  if (failed == 0) failed = start_thread(&thread, &attributes, run_batch_work, &work);
  ::pthread_attr_destroy(&attributes);
  if (failed != 0) {
    common::log_warn(batch_log_target, "{} could not start: {}", kBatchWorkerName, std::strerror(failed));
    return std::string(kWorkerStartFailurePrefix) + std::strerror(failed);
  }
  common::log_debug(batch_log_target, "{} started for {} source file(s)", kBatchWorkerName, count);
  ::pthread_join(thread, nullptr);
  // Read only after the join, which makes the worker's writes visible here.
  if (work.panicked || !work.result) {
    common::log_warn(batch_log_target, "{} panicked", kBatchWorkerName);
    return std::string(kWorkerPanicMessage);
  }
  return std::move(*work.result);
}

}  // namespace

// One path that cannot be converted fails the whole batch. Otherwise the order depends only on the
// URI text, not on the order of the paths.
common::Result<std::vector<sysml_source::Url>, std::string> batch_document_uris(
    std::span<const std::filesystem::path> source_paths) {
  auto uris = file_uris_of_paths(source_paths);
  if (!uris) return uris.error().to_string();
  return batch_uri_order(std::move(*uris));
}

// Duplicates are removed only between neighbours, so the sort by the same text must come first: b,
// a, b becomes a, b, b and then a, b.
std::vector<sysml_source::Url> batch_uri_order(std::vector<sysml_source::Url> uris) {
  std::stable_sort(uris.begin(), uris.end(),
                   [](const sysml_source::Url& a, const sysml_source::Url& b) { return a.as_str() < b.as_str(); });
  uris.erase(std::unique(uris.begin(), uris.end(),
                         [](const sysml_source::Url& a, const sysml_source::Url& b) { return a.as_str() == b.as_str(); }),
             uris.end());
  return uris;
}

// The work object and the borrowed arguments stay valid because this call does not return before
// the worker is joined. The logged count is that of the paths given, before duplicates are
// dropped.
common::Result<std::vector<DocumentDiagnostics>, std::string> run_batch_diagnostics(
    std::span<const std::filesystem::path> source_paths, const DocumentRecordMaker& make_record,
    ThreadStarter start_thread) {
  BatchWork work;
  work.make_record = &make_record;
  work.paths = source_paths;
  return run_batch_work_on_worker(work, source_paths.size(), start_thread);
}

// For callers that already hold the URIs: the path conversion is skipped, and records match `uris`
// position by position.
common::Result<std::vector<DocumentDiagnostics>, std::string> run_batch_records(
    const std::vector<sysml_source::Url>& uris, const DocumentRecordMaker& make_record, ThreadStarter start_thread) {
  BatchWork work;
  work.make_record = &make_record;
  work.uris = &uris;
  return run_batch_work_on_worker(work, uris.size(), start_thread);
}

// Waits for the worker like the functions above. `publication` is taken by value and must not be
// null; the maker refers to this parameter, which lasts until the worker is done.
common::Result<std::vector<DocumentDiagnostics>, std::string> spawn_batch_diagnostics(
    SharedPublication publication, std::span<const std::filesystem::path> source_paths,
    bool strict_diagnostics, ThreadStarter start_thread) {
  const DocumentRecordMaker make_record = [&](const sysml_source::Url& uri) {
    return batch_document_record(*publication, uri, strict_diagnostics);
  };
  return run_batch_diagnostics(source_paths, make_record, start_thread);
}

}  // namespace velmar::workspace_engine
