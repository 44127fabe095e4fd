// The package index of the library documents and the choice of the
// documents a build admits.

#include <tbb/parallel_for.h>

#include <algorithm>
#include <deque>
#include <utility>

#include "velmar/library_catalog/library_selection.hpp"
#include "velmar/sysml_parser/parse.hpp"

namespace velmar::library_catalog {
namespace {

using sysml_source::SourceKind;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

constexpr std::string_view baseline_names[] = {
    "Actions", "Allocations", "AnalysisCases", "Base", "Calculations", "Cases", "Collections", "Connections",
    "Constraints", "ControlFunctions", "ControlPerformances", "FeatureReferencingPerformances", "Flows", "Interfaces",
    "Items", "Links", "MeasurementReferences", "Metadata", "Metaobjects", "Objects", "Occurrences", "Parts",
    "Performances", "Ports", "Quantities", "Requirements", "ScalarValues", "States", "Transfers",
    "TransitionPerformances", "UseCases", "VerificationCases", "Views",
    // The function packages.
    "BaseFunctions", "DataFunctions", "ScalarFunctions", "NumericalFunctions", "BooleanFunctions", "StringFunctions",
    "ComplexFunctions", "RealFunctions", "RationalFunctions", "IntegerFunctions", "NaturalFunctions"};

constexpr std::string_view unit_packages[] = {
    "Measurement",       "ISQ", "ISQBase",    "ISQSpaceTime",    "ISQMechanics", "ISQElectromagnetism",
    "ISQThermodynamics", "SI",  "SIPrefixes", "USCustomaryUnits"};

bool names_sysml_namespace(std::string_view text) { return text == "SysML" || text.starts_with("SysML::"); }

// The work of one selection: the names wanted, the queue, what was taken.
class Selection {
 public:
  Selection(const PackageIndex& index, std::span<const DocumentReferenceSummary> workspace,
            const LibrarySelectionOptions& options)
      : index_(index), workspace_(workspace), options_(options) {
    for (const DocumentReferenceSummary& summary : workspace_) {
      workspace_declared_.insert(summary.declared_packages.begin(), summary.declared_packages.end());
      for (std::size_t i = 0; i < summary.package_records.size(); ++i) {
        records_by_name_[summary.package_records[i].name].push_back(RecordRef{&summary, i});
      }
    }
    // A name is looked up among the library's packages and the workspace's
    // declared packages and records only: a prefix with more segments than
    // any of them finds nothing, so none is made.
    const auto note_segments = [this](std::string_view name) {
      std::size_t segments = 1;
      for (std::size_t at = name.find("::"); at != std::string_view::npos; at = name.find("::", at + 2)) ++segments;
      max_segments_ = std::max(max_segments_, segments);
    };
    for (const auto& entry : index_.packages) note_segments(entry.first);
    for (const std::string& name : workspace_declared_) note_segments(name);
    for (const auto& entry : records_by_name_) note_segments(entry.first);
  }

  std::vector<SourceDocument> run() {
    std::set<std::string> needed(options_.required_packages.begin(), options_.required_packages.end());
    bool every_standard_package = false;
    for (const DocumentReferenceSummary& summary : workspace_) {
      if (options_.detect_sysml_namespace &&
          (std::any_of(summary.imports.begin(), summary.imports.end(), names_sysml_namespace) ||
           std::any_of(summary.references.begin(), summary.references.end(), names_sysml_namespace))) {
        needed.insert("SysML");
      }
      for (const std::string& text : summary.imports) {
        if (options_.detect_sysml_namespace && (text == "sysml" || text.starts_with("sysml::"))) {
          every_standard_package = true;
        }
        add_prefixes(text, needed);
      }
      if (options_.follow_references) {
        for (const std::string& text : summary.references) add_prefixes(text, needed);
      }
      if (summary.has_unit_literal) needed.insert(std::begin(unit_packages), std::end(unit_packages));
    }
    if (every_standard_package) needed.insert(index_.standard_packages.begin(), index_.standard_packages.end());
    for (const std::string_view name : baseline_names) {
      if (index_.standard_packages.count(std::string(name)) != 0) {
        baseline_.insert(std::string(name));
        needed.insert(std::string(name));
      }
    }

    for (const std::string& name : needed) queue_.push_back(name);
    for (const std::string& name : workspace_declared_) enqueue_record_names(name);
    while (!queue_.empty()) {
      std::string name = std::move(queue_.front());
      queue_.pop_front();
      if (!taken_.insert(name).second) continue;
      bool standard_only = false;
      if (workspace_declared_.count(name) != 0) {
        enqueue_record_names(name);
        if (baseline_.count(name) == 0) continue;
        standard_only = true;
      }
      admit_declaring(name, standard_only);
    }

    for (const std::size_t position : index_.unit_catalogs) admit(position);
    std::vector<SourceDocument> result;
    result.reserve(admitted_.size());
    for (const std::size_t position : admitted_)
      result.push_back(sysml_source::clone_source_document(index_.documents[position].document));
    std::stable_sort(result.begin(), result.end(),
                     [](const SourceDocument& a, const SourceDocument& b) { return a.uri.as_str() < b.uri.as_str(); });
    return result;
  }

 private:
  struct RecordRef {
    const DocumentReferenceSummary* summary;
    std::size_t record;
  };

  void add_prefixes(std::string_view text, std::set<std::string>& names) const {
    for (std::string& prefix : name_prefixes(text, max_segments_)) names.insert(std::move(prefix));
  }
  void enqueue_prefixes(std::string_view text) {
    for (std::string& prefix : name_prefixes(text, max_segments_)) queue_.push_back(std::move(prefix));
  }

  // The names in the records of a workspace package: its imports and (when
  // followed) its references, nested packages included. A record expanded
  // once, directly or inside its parent, is not expanded again.
  void enqueue_record_names(const std::string& name) {
    const auto found = records_by_name_.find(name);
    if (found == records_by_name_.end()) return;
    for (const RecordRef& ref : found->second) {
      const auto& records = ref.summary->package_records;
      for (std::size_t i = ref.record; i < records[ref.record].subtree_end && i < records.size(); ++i) {
        if (!expanded_.insert({ref.summary, i}).second) continue;
        for (const std::string& text : records[i].imports) enqueue_prefixes(text);
        if (options_.follow_references) {
          for (const std::string& text : records[i].references) enqueue_prefixes(text);
        }
      }
    }
  }

  void admit_declaring(const std::string& name, bool standard_only) {
    const auto found = index_.packages.find(name);
    if (found == index_.packages.end()) return;
    for (const std::size_t position : found->second) {
      const IndexedLibraryDocument& document = index_.documents[position];
      if (standard_only && document.document.kind != SourceKind::StandardLibrary) continue;
      if (!admit(position)) continue;
      for (const std::string& text : document.summary.imports) enqueue_prefixes(text);
      if (options_.follow_references) {
        for (const std::string& text : document.summary.references) enqueue_prefixes(text);
      }
    }
  }

  // Whether the document is new to the result (by URI text).
  bool admit(std::size_t position) {
    if (!admitted_uris_.insert(index_.documents[position].document.uri.as_str()).second) return false;
    admitted_.push_back(position);
    return true;
  }

  const PackageIndex& index_;
  std::span<const DocumentReferenceSummary> workspace_;
  const LibrarySelectionOptions& options_;
  std::set<std::string> workspace_declared_;
  std::unordered_map<std::string, std::vector<RecordRef>> records_by_name_;
  std::set<std::pair<const DocumentReferenceSummary*, std::size_t>> expanded_;
  std::set<std::string> baseline_;
  std::deque<std::string> queue_;
  std::unordered_set<std::string> taken_;
  std::unordered_set<std::string> admitted_uris_;
  std::vector<std::size_t> admitted_;
  std::size_t max_segments_ = 1;
};

}  // namespace

DocumentParser direct_document_parser() {
  return [](const SourceDocument& document) -> ParsedDocument {
    const auto dialect = document.language == sysml_source::SourceLanguage::KerML ? sysml_parser::Dialect::KerML
                                                                                  : sysml_parser::Dialect::SysML;
    return std::make_shared<const sysml_parser::ParseOutput>(
        sysml_parser::parse_source(std::string(document.text()), dialect));
  };
}

std::span<const std::string_view> library_baseline_candidates() { return baseline_names; }
std::span<const std::string_view> unit_package_names() { return unit_packages; }

bool is_unit_catalog(const SourceDocument& document, const DocumentReferenceSummary& summary) {
  if (ascii_lower(document.uri.path()).ends_with("units.sysml")) return true;
  std::string hint = document.path_hint.value_or(std::string());
  std::replace(hint.begin(), hint.end(), '\\', '/');
  hint = ascii_lower(hint);
  if (hint.find("quantities and units/") != std::string::npos ||
      hint.find("quantities%20and%20units/") != std::string::npos ||
      hint.find("quantities_and_units") != std::string::npos || hint.find("qudv") != std::string::npos) {
    return true;
  }
  if (hint.ends_with("/si.sysml") || hint == "si.sysml") return true;
  return summary.mentions_unit_type;
}

std::shared_ptr<const PackageIndex> build_package_index(const DocumentParser& parser,
                                                        std::vector<SourceDocument> documents) {
  auto index = std::make_shared<PackageIndex>();
  index->documents.resize(documents.size());
  tbb::parallel_for(std::size_t{0}, documents.size(), [&](std::size_t i) {
    IndexedLibraryDocument& entry = index->documents[i];
    entry.document = std::move(documents[i]);
    entry.parsed = parser(entry.document);
    if (entry.parsed) entry.summary = summarize_document_references(*entry.parsed);
  });
  for (std::size_t i = 0; i < index->documents.size(); ++i) {
    const IndexedLibraryDocument& entry = index->documents[i];
    if (is_unit_catalog(entry.document, entry.summary)) index->unit_catalogs.push_back(i);
    for (const std::string& name : entry.summary.declared_packages) {
      if (entry.document.kind == SourceKind::StandardLibrary) index->standard_packages.insert(name);
      index->packages[name].push_back(i);
    }
  }
  return index;
}

std::vector<SourceDocument> select_library_documents(const PackageIndex& index,
                                                     std::span<const DocumentReferenceSummary> workspace,
                                                     const LibrarySelectionOptions& options) {
  return Selection(index, workspace, options).run();
}

std::vector<SourceDocument> catalog_documents_not_in(std::span<const SourceDocument> catalog,
                                                     std::span<const SourceDocument> sources) {
  std::unordered_set<std::string> taken;
  for (const SourceDocument& source : sources) taken.insert(source.uri.as_str());
  std::vector<SourceDocument> out;
  for (const SourceDocument& document : catalog) {
    if (taken.count(document.uri.as_str()) == 0) out.push_back(sysml_source::clone_source_document(document));
  }
  return out;
}

std::vector<SourceDocument> library_sources_of(std::span<const SourceDocument> sources) {
  std::vector<SourceDocument> out;
  for (const SourceDocument& source : sources) {
    if (sysml_source::is_library_kind(source.kind)) out.push_back(sysml_source::clone_source_document(source));
  }
  return out;
}

}  // namespace velmar::library_catalog
