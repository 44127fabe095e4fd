#pragma once

// Workspaces generated from the release's example models for the
// benchmarks: renamed copies of every example file, each copy under its own
// URI root with every root package name suffixed, so that copies never
// clash and read like the originals.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "velmar/sysml_source/source_document.hpp"

namespace velmar::bench {

/// The .sysml files under a folder, in path order, as workspace documents.
[[nodiscard]] std::vector<sysml_source::SourceDocument> folder_documents(const std::filesystem::path& folder);

/// sysml/src/examples of the release.
[[nodiscard]] const std::filesystem::path& examples_folder();

/// The example files and the root package names they declare, read once.
struct ExampleSet {
  std::vector<sysml_source::SourceDocument> documents;
  std::vector<std::string> relative_paths;  ///< under the examples folder
  std::vector<std::string> root_names;      ///< sorted, without repeats
};
[[nodiscard]] const ExampleSet& example_set();

/// Copy `k` of every example file: under its own URI root
/// (file:///generated/copy_k/...), every root package name with the suffix
/// `_k`, `tail` appended to every text.
[[nodiscard]] std::vector<sysml_source::SourceDocument> example_copy(std::uint64_t k, const std::string& tail = "");

/// Whole example copies (0, 1, ...) one after the other, each followed by a
/// line feed, until the text holds at least `lines` lines.
[[nodiscard]] std::string examples_text(std::size_t lines);

/// The same, leaving out the files whose parse has errors, that hold filter
/// expressions (the model leaves them out) or language bodies: every
/// document of the text is one a rename or an import fix may edit.
[[nodiscard]] std::string clean_examples_text(std::size_t lines);

/// The Vehicle Example's largest file (SimpleVehicleModel.sysml, one
/// package): its path under the examples folder and its text; empty without
/// the release.
[[nodiscard]] const std::string& vehicle_model_path();
[[nodiscard]] std::string vehicle_model_text();
/// That text with its package's two imports (`Definitions::*`, `ISQ::*`)
/// made privately by each first-level package instead (`Definitions` itself
/// imports only `ISQ::*`), on the same lines: no import of the package
/// itself reads one of its members. Empty for another text.
[[nodiscard]] std::string vehicle_model_with_imports_in_its_members(const std::string& text);

/// That file `copies` times over, each copy's package renamed, inside one
/// package: six copies are about 10,000 lines of one package.
[[nodiscard]] std::string vehicle_one_package_text(int copies = 6);

}  // namespace velmar::bench
