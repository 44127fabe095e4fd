/*
 * Loads the .sysml files of the release's examples folder and makes benchmark input from them:
 * numbered copies whose root package names carry a suffix, so that several copies can stand side
 * by side. The example set is read on first use and kept for the process, with documents and
 * relative paths sharing one index. Copies are made from that set by renaming, and the long texts
 * join copies until enough lines are held. The vehicle functions pick one example from the same
 * set and wrap or rewrite its text.
 */
#include "generated_copies.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "lower/document.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::bench {

namespace fs = std::filesystem;
namespace sr = velmar::sysml_resolution;
using velmar::sysml_source::SourceDocument;
using velmar::sysml_source::SourceKind;

namespace {

bool is_identifier(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The names of the root packages a document declares.
std::vector<std::string> root_package_names(const SourceDocument& document) {
  const auto dialect = document.language == velmar::sysml_source::SourceLanguage::KerML
                           ? velmar::sysml_parser::Dialect::KerML
                           : velmar::sysml_parser::Dialect::SysML;
  const auto parsed = sr::syntax::ParsedSource::parse(std::string(document.text()), dialect);
  auto lowered = sr::lower::parse_and_lower_document(parsed, parsed->dialect_byte());
  std::vector<std::string> names;
  // A document that cannot be lowered gives no names; it is still copied, and its own root names
  // change only if another document declares them too.
  if (!lowered.ok()) return names;
  const auto& doc = lowered.value();
  for (const auto& row : doc.tables.elements) {
    // A row with an owner is nested in another element and keeps its name, since its root already
    // tells the copies apart.
    if (row.owner || row.name_state != sr::lower::NameState::Interned) continue;
    if (row.kind != sr::lower::ElementKind::Package && row.kind != sr::lower::ElementKind::LibraryPackage) continue;
    if (const auto name = doc.texts.text(row.name)) names.emplace_back(*name);
  }
  return names;
}

// `text` with every whole-word `name` (every `'name'` for a name that is
// no identifier) followed by `suffix`.
std::string with_renamed(std::string_view text, const std::string& name, const std::string& suffix) {
  const bool plain = is_identifier(name);
  const std::string needle = plain ? name : "'" + name + "'";
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t at = 0;
  for (std::size_t found = text.find(needle); found != std::string_view::npos; found = text.find(needle, found + 1)) {
    if (plain) {
      const bool starts_word = found == 0 || !is_word_char(text[found - 1]);
      const std::size_t end = found + needle.size();
      const bool ends_word = end == text.size() || !is_word_char(text[end]);
      // With the name Parts and the suffix _3, Parts::x becomes Parts_3::x, while MyParts and
      // PartsTree stay. A skipped match does not move the copy position, so its text goes out with
      // the next piece.
      if (!starts_word || !ends_word) continue;
      out.append(text.substr(at, end - at));
      out += suffix;
      at = end;
    } else {
      // Copies up to the closing quote, puts the suffix inside it and leaves the quote to start
      // the next piece: 'My Model' becomes 'My Model_3'.
      out.append(text.substr(at, found + needle.size() - 1 - at));
      out += suffix;
      at = found + needle.size() - 1;
    }
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

// A missing folder gives an empty list, and a file that cannot be read is left out. Sorting fixes
// the order, which directory iteration leaves unspecified.
std::vector<SourceDocument> folder_documents(const fs::path& folder) {
  std::vector<fs::path> files;
  if (fs::is_directory(folder)) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".sysml") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<SourceDocument> documents;
  for (const auto& file : files) {
    if (auto read = velmar::sysml_source::read_source_document(file, SourceKind::Workspace)) {
      documents.push_back(std::move(read).value());
    }
  }
  return documents;
}

const fs::path& examples_folder() {
  static const fs::path folder = fs::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples";
  return folder;
}

const ExampleSet& example_set() {
  static const ExampleSet set = [] {
    ExampleSet s;
    s.documents = folder_documents(examples_folder());
    std::set<std::string> names;
    for (const auto& document : s.documents) {
      const auto path = document.uri.to_file_path();
      // An entry is added even for a document with no file path, as an empty string, because
      // relative_paths[i] has to belong to documents[i].
      s.relative_paths.push_back(path ? fs::relative(*path, examples_folder()).generic_string() : std::string());
      for (auto& name : root_package_names(document)) names.insert(std::move(name));
    }
    s.root_names.assign(names.begin(), names.end());
    return s;
  }();
  return set;
}

std::vector<SourceDocument> example_copy(std::uint64_t k, const std::string& tail) {
  const ExampleSet& set = example_set();
  const std::string suffix = "_" + std::to_string(k);
  std::vector<SourceDocument> copy;
  copy.reserve(set.documents.size());
  for (std::size_t i = 0; i < set.documents.size(); ++i) {
    std::string text(set.documents[i].text());
    for (const auto& name : set.root_names) {
      if (text.find(name) != std::string::npos) text = with_renamed(text, name, suffix);
    }
    // Added after the renaming, so root names in the tail stay as the caller wrote them.
    text += tail;
    // Each copy gets its own folder in its URIs, such as /generated/copy_3; no file is written
    // there.
    const auto uri = velmar::sysml_source::Url::from_file_path(fs::path("/generated") / ("copy" + suffix) /
                                                               set.relative_paths[i]);
    copy.push_back(velmar::sysml_source::new_source_document(*uri, text, SourceKind::Workspace));
  }
  return copy;
}


std::string examples_text(std::size_t lines) {
  std::string text;
  std::size_t held = 0;
  for (std::uint64_t k = 0; held < lines; ++k) {
    for (const auto& document : example_copy(k)) {
      text += document.text();
      text += '\n';
      // The added line feed counts as well: a document with 40 counts 41. Documents are not cut,
      // so the text can run past the lines asked for.
      held += static_cast<std::size_t>(std::count(document.text().begin(), document.text().end(), '\n')) + 1;
      if (held >= lines) break;
    }
  }
  return text;
}

std::string clean_examples_text(std::size_t lines) {
  std::string text;
  std::size_t held = 0;
  for (std::uint64_t k = 0; held < lines; ++k) {
    for (const auto& document : example_copy(k)) {
      const auto parsed =
          sysml_resolution::syntax::ParsedSource::parse(std::string(document.text()), sysml_parser::Dialect::SysML);
      if (parsed->first_error() != nullptr || parsed->parser_failed()) continue;
      if (document.text().find("filter ") != std::string_view::npos) continue;
      if (document.text().find("language") != std::string_view::npos) continue;
      text += document.text();
      text += '\n';
      held += static_cast<std::size_t>(std::count(document.text().begin(), document.text().end(), '\n')) + 1;
      if (held >= lines) break;
    }
  }
  return text;
}

const std::string& vehicle_model_path() {
  static const std::string path = [] {
    for (const std::string& relative : example_set().relative_paths) {
      if (relative.rfind("Vehicle Example/", 0) == 0 && relative.ends_with("SimpleVehicleModel.sysml")) return relative;
    }
    return std::string();
  }();
  return path;
}

std::string vehicle_model_text() {
  const ExampleSet& set = example_set();
  for (std::size_t i = 0; i < set.documents.size(); ++i) {
    // Without the empty check, a missing model path would match a document whose relative path is
    // empty.
    if (!vehicle_model_path().empty() && set.relative_paths[i] == vehicle_model_path()) {
      return std::string(set.documents[i].text());
    }
  }
  return {};
}

// Moves the package's imports into its member packages, line by line and only at an indent of
// exactly four spaces. An empty result means that neither import or no member package was found.
std::string vehicle_model_with_imports_in_its_members(const std::string& text) {
  std::string out;
  std::size_t members = 0;
  bool package_imports = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line(text.data() + at, end - at);
    std::string kept(line);
    if (line.starts_with("    public import Definitions::*;") || line.starts_with("    public import ISQ::*;")) {
      // The line stays as an empty one, so line numbers do not shift.
      kept.clear();
      package_imports = true;
    } else if (line.starts_with("    package ") && line.find('{') != std::string_view::npos) {
      // Definitions gets just the ISQ import, as the other would be an import of itself.
      const bool definitions = line.starts_with("    package Definitions");
      kept += definitions ? " private import ISQ::*;" : " private import Definitions::*; private import ISQ::*;";
      ++members;
    }
    out += kept;
    if (end < text.size()) out += '\n';
    at = end + 1;
  }
  return package_imports && members != 0 ? out : std::string();
}

std::string vehicle_one_package_text(int copies) {
  const std::string vehicle = vehicle_model_text();
  const std::string name = "package SimpleVehicleModel";
  std::string text = "package VehicleModels {\n";
  for (int k = 0; k < copies; ++k) {
    std::string copy = vehicle;
    // The copies sit in one package, so their names have to differ: the first mention becomes
    // package SimpleVehicleModel_0, then _1 in the next copy; later mentions in the text are not
    // changed.
    if (const std::size_t at = copy.find(name); at != std::string::npos) {
      copy.insert(at + name.size(), "_" + std::to_string(k));
    }
    text += copy;
    if (!text.ends_with('\n')) text += '\n';
  }
  text += "}\n";
  return text;
}

}  // namespace velmar::bench
