#pragma once

// The public release as the semantic-model tests read it: every model file
// under VELMAR_SYSML_RELEASE_DIR (the standard library as library documents,
// the examples and training models as workspace documents), parsed once,
// lowered on a chosen number of threads and joined in file order.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lower/document.hpp"
#include "lower/model.hpp"
#include "velmar/sysml_source/file_uri.hpp"
#include "velmar/sysml_source/source_document.hpp"

namespace velmar::sysml_resolution::testing {

namespace release_fs = std::filesystem;

/// Every .sysml and .kerml file of the release, sorted.
inline std::vector<release_fs::path> release_files() {
  std::vector<release_fs::path> files;
  const release_fs::path root(VELMAR_SYSML_RELEASE_DIR);
  if (!release_fs::is_directory(root)) return files;
  for (const auto& entry : release_fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (entry.is_regular_file() && (ext == ".sysml" || ext == ".kerml")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline std::string read_release_file(const release_fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline sysml_parser::Dialect release_dialect(const release_fs::path& path) {
  return path.extension() == ".kerml" ? sysml_parser::Dialect::KerML : sysml_parser::Dialect::SysML;
}

/// One document of a build: its parse, URI (unique within the build) and
/// source kind.
struct BuildInput {
  lower::SharedParsedSource source;
  std::string uri;
  std::uint8_t kind = 0;
};

/// The lowered documents of `inputs` on `threads` threads, in input order
/// (empty where lowering failed).
inline std::vector<std::optional<lower::LoweredDocument>> lower_documents(const std::vector<BuildInput>& inputs,
                                                                          unsigned threads) {
  std::vector<std::optional<lower::LoweredDocument>> lowered(inputs.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < inputs.size(); i = next++) {
      auto document = lower::parse_and_lower_document(inputs[i].source, inputs[i].source->dialect_byte());
      if (document.ok()) lowered[i] = std::move(document).value();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return lowered;
}

/// Joins lowered documents, one per input, in input order.
inline lower::FinishedModel join_inputs(const std::vector<BuildInput>& inputs,
                                        const std::vector<const lower::LoweredDocument*>& lowered) {
  lower::LoweredModel build;
  std::vector<lower::DocumentIdx> indexes;
  std::vector<const lower::LoweredDocument*> views;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (lowered[i] == nullptr) throw std::runtime_error("lowering failed: " + inputs[i].uri);
    indexes.push_back(lower::insert_document_row(build, inputs[i].uri, inputs[i].kind,
                                                 inputs[i].source->dialect_byte(), lower::empty_text_digest(),
                                                 inputs[i].source, {})
                          .value());
    views.push_back(lowered[i]);
  }
  if (!lower::join_lowered_documents(build, indexes, views).status.ok()) throw std::runtime_error("join failed");
  return lower::lower_finish(std::move(build));
}

/// Lowers the inputs on `threads` threads and joins them in input order.
inline lower::FinishedModel lower_inputs(const std::vector<BuildInput>& inputs, unsigned threads) {
  const auto lowered = lower_documents(inputs, threads);
  std::vector<const lower::LoweredDocument*> views;
  for (const auto& document : lowered) views.push_back(document ? &*document : nullptr);
  return join_inputs(inputs, views);
}

/// The lowering of the inputs' leading `prefix` documents, kept once per
/// program (the standard library shared by many workspace builds).
struct LoweredPrefix {
  std::vector<BuildInput> inputs;
  std::vector<std::optional<lower::LoweredDocument>> documents;
};

/// Lowers `inputs` after the kept prefix (whose inputs are prepended) and
/// joins the whole in order.
inline lower::FinishedModel lower_after_prefix(const LoweredPrefix& prefix, const std::vector<BuildInput>& inputs,
                                               unsigned threads) {
  const auto lowered = lower_documents(inputs, threads);
  std::vector<BuildInput> all = prefix.inputs;
  all.insert(all.end(), inputs.begin(), inputs.end());
  std::vector<const lower::LoweredDocument*> views;
  for (const auto& document : prefix.documents) views.push_back(document ? &*document : nullptr);
  for (const auto& document : lowered) views.push_back(document ? &*document : nullptr);
  return join_inputs(all, views);
}

/// The release as source documents: the standard library (root slot 0,
/// paths relative to sysml.library) and, as the workspace, every example
/// and training model; each list in path order.
struct ReleaseSources {
  std::vector<sysml_source::SourceDocument> library;
  std::vector<sysml_source::SourceDocument> workspace;

  static ReleaseSources load() {
    ReleaseSources out;
    const release_fs::path root(VELMAR_SYSML_RELEASE_DIR);
    const release_fs::path library = root / "sysml.library";
    const auto under = [](const release_fs::path& path, const release_fs::path& folder) {
      const auto relative = release_fs::relative(path, folder);
      return !relative.empty() && *relative.begin() != "..";
    };
    for (const auto& path : release_files()) {
      if (under(path, library)) {
        auto read = sysml_source::read_source_document(path, sysml_source::SourceKind::StandardLibrary);
        if (!read) continue;
        auto document = std::move(read).value();
        document.library_root_slot = 0;
        document.library_relative_path = release_fs::relative(path, library).generic_string();
        out.library.push_back(std::move(document));
        continue;
      }
      for (const char* folder : {"sysml/src/examples", "sysml/src/training", "kerml/src/examples"}) {
        if (!under(path, root / folder)) continue;
        auto read = sysml_source::read_source_document(path, sysml_source::SourceKind::Workspace);
        if (read) out.workspace.push_back(std::move(read).value());
      }
    }
    return out;
  }

  /// The workspace documents under `folder` (relative to the release) joined
  /// into one text, in path order, each ending with a line break: a file of
  /// many packages. Empty when the folder has none.
  [[nodiscard]] std::string joined_folder_text(std::string_view folder) const {
    const auto uri = sysml_source::path_to_file_uri(release_fs::path(VELMAR_SYSML_RELEASE_DIR) / folder);
    if (!uri) return {};
    std::string prefix = uri->as_str();
    if (!prefix.ends_with('/')) prefix += '/';
    std::string text;
    for (const sysml_source::SourceDocument& document : workspace) {
      if (!document.uri.as_str().starts_with(prefix)) continue;
      text += document.text();
      if (!text.empty() && text.back() != '\n') text += '\n';
    }
    return text;
  }

  /// The library, then the workspace.
  [[nodiscard]] std::vector<sysml_source::SourceDocument> all() const {
    std::vector<sysml_source::SourceDocument> out = library;
    out.insert(out.end(), workspace.begin(), workspace.end());
    return out;
  }

  /// The library documents whose URIs end with one of `ends` (a small
  /// library a fixture builds on), in library order.
  [[nodiscard]] static std::vector<sysml_source::SourceDocument> library_with(
      std::initializer_list<std::string_view> ends) {
    std::vector<sysml_source::SourceDocument> out;
    for (auto& document : load().library) {
      const std::string_view uri = document.uri.as_str();
      for (const std::string_view end : ends) {
        if (uri.ends_with(end)) out.push_back(document);
      }
    }
    return out;
  }
};

/// The release parsed: per file its path relative to the release, its
/// parse and its source kind (1 for the standard library, 0 otherwise).
struct ReleaseCorpus {
  std::vector<std::string> names;
  std::vector<lower::SharedParsedSource> sources;
  std::vector<std::uint8_t> kinds;

  static ReleaseCorpus load() {
    ReleaseCorpus corpus;
    for (const auto& path : release_files()) {
      const std::string name = release_fs::relative(path, VELMAR_SYSML_RELEASE_DIR).generic_string();
      corpus.names.push_back(name);
      corpus.sources.push_back(syntax::ParsedSource::parse(read_release_file(path), release_dialect(path)));
      corpus.kinds.push_back(name.starts_with("sysml.library/") ? 1 : 0);
    }
    return corpus;
  }

  /// The files of one source kind (1: the standard library), sharing their
  /// parses.
  [[nodiscard]] ReleaseCorpus of_kind(std::uint8_t kind) const {
    ReleaseCorpus subset;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (kinds[i] != kind) continue;
      subset.names.push_back(names[i]);
      subset.sources.push_back(sources[i]);
      subset.kinds.push_back(kinds[i]);
    }
    return subset;
  }

  /// Lowers every file on `threads` threads and joins them in file order.
  [[nodiscard]] lower::FinishedModel lower(unsigned threads) const {
    std::vector<BuildInput> inputs;
    for (std::size_t i = 0; i < sources.size(); ++i) inputs.push_back(input(i));
    return lower_inputs(inputs, threads);
  }

  /// File i as a build input under its release URI.
  [[nodiscard]] BuildInput input(std::size_t i) const { return {sources[i], "file:///" + names[i], kinds[i]}; }
  /// The positions of the files whose name starts with `prefix`.
  [[nodiscard]] std::vector<std::size_t> files_under(std::string_view prefix) const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].starts_with(prefix)) found.push_back(i);
    }
    return found;
  }
  /// The standard-library files as build inputs.
  [[nodiscard]] std::vector<BuildInput> library_inputs() const {
    std::vector<BuildInput> inputs;
    for (const std::size_t i : files_under("sysml.library/")) inputs.push_back(input(i));
    return inputs;
  }
};

/// The release parsed once per test program.
inline const ReleaseCorpus& shared_release() {
  static const ReleaseCorpus loaded = ReleaseCorpus::load();
  return loaded;
}
/// The release lowered once per test program, on all cores.
inline const lower::FinishedModel& shared_lowered_release() {
  static const lower::FinishedModel model =
      shared_release().lower(std::max(2u, std::thread::hardware_concurrency()));
  return model;
}

}  // namespace velmar::sysml_resolution::testing
