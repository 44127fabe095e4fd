// The package index of the library documents and the choice of the
// documents a build admits.

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "name_prefix.hpp"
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
// Every name is a view into texts that outlive the selection (the
// summaries, the index, the options and the tables above); each enters the
// queue once, as taking a name a second time would do nothing.
class Selection {
 public:
  Selection(const PackageIndex& index, std::span<const DocumentReferenceSummary* const> workspace,
            const LibrarySelectionOptions& options)
      : index_(index), workspace_(workspace), options_(options) {
    std::size_t records = 0;
    for (std::size_t k = 0; k < workspace_.size(); ++k) {
      const DocumentReferenceSummary& summary = *workspace_[k];
      record_offsets_.push_back(records);
      records += summary.package_records.size();
      for (const std::string& name : summary.declared_packages) {
        if (workspace_declared_.insert(name).second) declared_in_order_.push_back(name);
      }
      for (std::size_t i = 0; i < summary.package_records.size(); ++i) {
        records_by_name_[summary.package_records[i].name].push_back(RecordRef{k, i});
      }
    }
    std::sort(declared_in_order_.begin(), declared_in_order_.end());
    expanded_.assign(records, false);
    // A name is looked up among the library's packages and the workspace's
    // declared packages and records only: a prefix with more segments than
    // any of them finds nothing, so none is made.
    const auto note_segments = [this](std::string_view name) {
      std::size_t segments = 1;
      for (std::size_t at = name.find("::"); at != std::string_view::npos; at = name.find("::", at + 2)) ++segments;
      max_segments_ = std::max(max_segments_, segments);
    };
    for (const auto& entry : index_.packages) note_segments(entry.first);
    for (const std::string_view name : declared_in_order_) note_segments(name);
    for (const auto& entry : records_by_name_) note_segments(entry.first);
  }

  std::vector<SourceDocument> run() {
    // The names wanted at the start, taken in name order.
    std::unordered_set<std::string_view> wanted;
    std::vector<std::string_view> needed;
    const auto want = [&](std::string_view name) {
      if (wanted.insert(name).second) needed.push_back(name);
    };
    for (const std::string& name : options_.required_packages) want(name);
    // The names of the workspace's texts, gathered on the pool into a set
    // per thread: the order they are found in does not matter, as they are
    // taken in name order.
    struct Gathered {
      std::unordered_set<std::string_view> names;
      bool sysml_namespace = false;
      bool every_standard_package = false;
      bool unit_packages = false;
    };
    tbb::enumerable_thread_specific<Gathered> gathered;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, workspace_.size()),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        Gathered& local = gathered.local();
                        const auto add = [&local](std::string_view name) { local.names.insert(name); };
                        for (std::size_t k = range.begin(); k != range.end(); ++k) {
                          const DocumentReferenceSummary& summary = *workspace_[k];
                          if (options_.detect_sysml_namespace &&
                              (std::any_of(summary.imports.begin(), summary.imports.end(), names_sysml_namespace) ||
                               std::any_of(summary.references.begin(), summary.references.end(),
                                           names_sysml_namespace))) {
                            local.sysml_namespace = true;
                          }
                          for (const std::string& text : summary.imports) {
                            if (options_.detect_sysml_namespace && (text == "sysml" || text.starts_with("sysml::"))) {
                              local.every_standard_package = true;
                            }
                            for_each_name_prefix(text, max_segments_, add);
                          }
                          if (options_.follow_references) {
                            for (const std::string& text : summary.references) {
                              for_each_name_prefix(text, max_segments_, add);
                            }
                          }
                          if (summary.has_unit_literal) local.unit_packages = true;
                        }
                      });
    bool every_standard_package = false;
    for (const Gathered& local : gathered) {
      if (local.sysml_namespace) want(sysml_namespace);
      for (const std::string_view name : local.names) want(name);
      if (local.unit_packages) {
        for (const std::string_view name : unit_packages) want(name);
      }
      every_standard_package = every_standard_package || local.every_standard_package;
    }
    if (every_standard_package) {
      for (const std::string& name : index_.standard_packages) want(name);
    }
    for (const std::string_view name : baseline_names) {
      if (index_.standard_packages.count(std::string(name)) != 0) {
        baseline_.insert(name);
        want(name);
      }
    }
    std::sort(needed.begin(), needed.end());

    for (const std::string_view name : needed) enqueue(name);
    mark_covered_records();
    for (const std::string_view name : declared_in_order_) enqueue_record_names(name);
    while (!queue_.empty()) {
      const std::string_view name = queue_.front();
      queue_.pop_front();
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
  static constexpr std::string_view sysml_namespace = "SysML";

  struct RecordRef {
    std::size_t summary;  // position in the workspace summaries
    std::size_t record;
  };

  void enqueue(std::string_view name) {
    if (queued_.insert(name).second) queue_.push_back(name);
  }
  void enqueue_prefixes(std::string_view text) {
    for_each_name_prefix(text, max_segments_, [this](std::string_view prefix) { enqueue(prefix); });
  }

  // Whether every name a record's expansion would enqueue is queued already.
  bool names_queued(const PackageReferenceRecord& record) const {
    bool queued = true;
    const auto check = [&](std::string_view prefix) { queued = queued && queued_.count(prefix) != 0; };
    for (const std::string& text : record.imports) {
      for_each_name_prefix(text, max_segments_, check);
      if (!queued) return false;
    }
    if (options_.follow_references) {
      for (const std::string& text : record.references) {
        for_each_name_prefix(text, max_segments_, check);
        if (!queued) return false;
      }
    }
    return true;
  }

  // Marks, on the pool, the workspace records whose names are all queued:
  // expanding one of them adds nothing, so the expansions skip their texts.
  // Only the queue's set is read meanwhile.
  void mark_covered_records() {
    covered_.assign(expanded_.size(), 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, workspace_.size()),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                        for (std::size_t k = range.begin(); k != range.end(); ++k) {
                          const auto& records = workspace_[k]->package_records;
                          for (std::size_t i = 0; i < records.size(); ++i) {
                            covered_[record_offsets_[k] + i] = names_queued(records[i]) ? 1 : 0;
                          }
                        }
                      });
  }

  // The names in the records of a workspace package: its imports and (when
  // followed) its references, nested packages included. A record expanded
  // once, directly or inside its parent, is not expanded again.
  void enqueue_record_names(std::string_view name) {
    const auto found = records_by_name_.find(name);
    if (found == records_by_name_.end()) return;
    for (const RecordRef& ref : found->second) {
      const auto& records = workspace_[ref.summary]->package_records;
      const std::size_t offset = record_offsets_[ref.summary];
      for (std::size_t i = ref.record; i < records[ref.record].subtree_end && i < records.size(); ++i) {
        if (expanded_[offset + i]) continue;
        expanded_[offset + i] = true;
        if (covered_[offset + i] != 0) continue;
        for (const std::string& text : records[i].imports) enqueue_prefixes(text);
        if (options_.follow_references) {
          for (const std::string& text : records[i].references) enqueue_prefixes(text);
        }
      }
    }
  }

  void admit_declaring(std::string_view name, bool standard_only) {
    const auto found = index_.packages.find(std::string(name));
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
  std::span<const DocumentReferenceSummary* const> workspace_;
  const LibrarySelectionOptions& options_;
  std::unordered_set<std::string_view> workspace_declared_;
  std::vector<std::string_view> declared_in_order_;  // name order
  std::unordered_map<std::string_view, std::vector<RecordRef>> records_by_name_;
  std::vector<std::size_t> record_offsets_;  // per summary, its first record in `expanded_`
  std::vector<bool> expanded_;
  std::vector<std::uint8_t> covered_;  // per record: its names were all queued before any expansion
  std::unordered_set<std::string_view> baseline_;
  std::deque<std::string_view> queue_;
  std::unordered_set<std::string_view> queued_;
  std::unordered_set<std::string> admitted_uris_;
  std::vector<std::size_t> admitted_;
  std::size_t max_segments_ = 1;
};

}  // namespace

DocumentParser direct_document_parser() {
  return [](const SourceDocument& document) -> ParsedDocument {
    const auto dialect = document.language == sysml_source::SourceLanguage::KerML ? sysml_parser::Dialect::KerML
                                                                                  : sysml_parser::Dialect::SysML;
    return std::make_shared<const sysml_parser::ParseOutput>(sysml_parser::parse_root(
        sysml_parser::SourceText(document.content), dialect, sysml_parser::max_root_diagnostics));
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
  std::vector<const DocumentReferenceSummary*> summaries;
  summaries.reserve(workspace.size());
  for (const DocumentReferenceSummary& summary : workspace) summaries.push_back(&summary);
  return Selection(index, summaries, options).run();
}

std::vector<SourceDocument> select_library_documents_of(const PackageIndex& index,
                                                        std::span<const DocumentReferenceSummary* const> workspace,
                                                        const LibrarySelectionOptions& options) {
  return Selection(index, workspace, options).run();
}

namespace {

// Where the texts `a` and `b` differ: the lengths of the run both begin
// with and of the run both end with (as long as the shorter allows).
struct TextRuns {
  std::size_t prefix = 0;
  std::size_t suffix = 0;
};

TextRuns common_runs(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  TextRuns runs;
  while (runs.prefix < a.size() && runs.prefix < b.size() && a[runs.prefix] == b[runs.prefix]) ++runs.prefix;
  while (runs.suffix < a.size() - runs.prefix && runs.suffix < b.size() - runs.prefix &&
         a[a.size() - 1 - runs.suffix] == b[b.size() - 1 - runs.suffix]) {
    ++runs.suffix;
  }
  return runs;
}

// Whether the texts `a` and `b` differ only in one run (the same texts
// before it and after it) each of whose texts `unread` says a selection
// reads nothing new of.
template <typename Unread>
bool differ_in_unread_run(const std::vector<std::string>& a, const std::vector<std::string>& b, const Unread& unread) {
  const TextRuns runs = common_runs(a, b);
  for (std::size_t i = runs.prefix; i + runs.suffix < a.size(); ++i) {
    if (!unread(a[i])) return false;
  }
  for (std::size_t i = runs.prefix; i + runs.suffix < b.size(); ++i) {
    if (!unread(b[i])) return false;
  }
  return true;
}

}  // namespace

bool selection_unchanged_by(const PackageIndex& index, const DocumentReferenceSummary& before,
                            const DocumentReferenceSummary& after,
                            std::span<const DocumentReferenceSummary* const> workspace,
                            std::span<const DocumentReferenceSummary* const> unchanged) {
  if (before.mentions_unit_type != after.mentions_unit_type || before.has_unit_literal != after.has_unit_literal ||
      before.package_records.size() != after.package_records.size()) {
    return false;
  }
  for (std::size_t i = 0; i < before.package_records.size(); ++i) {
    if (before.package_records[i].subtree_end != after.package_records[i].subtree_end) return false;
  }
  // The packages declared by one of the two alone (a package renamed: it
  // and every package in it). A workspace package's name counts in a
  // selection only where it hides a library package of that name: every
  // workspace record is named by a declared package and expanded whatever
  // names the texts want, so a declared name that no library package has
  // (nor the SysML namespace) selects nothing and hides nothing.
  std::vector<std::string_view> renamed;
  std::set_symmetric_difference(before.declared_packages.begin(), before.declared_packages.end(),
                                after.declared_packages.begin(), after.declared_packages.end(),
                                std::back_inserter(renamed));
  for (const std::string_view name : renamed) {
    if (index.packages.count(std::string(name)) != 0 || ascii_lower(name).find("sysml") != std::string::npos) {
      return false;
    }
  }
  // A name some package of the index or of the workspace (before the edit
  // or after it) is, or whose record is named so.
  const auto declared = [&](std::string_view name) {
    const std::string key(name);
    if (index.packages.count(key) != 0 || before.declared_packages.count(key) != 0) return true;
    for (const DocumentReferenceSummary* summary : workspace) {
      if (summary->declared_packages.count(key) != 0) return true;
      for (const PackageReferenceRecord& record : summary->package_records) {
        if (record.name == name) return true;
      }
    }
    return false;
  };
  // The texts both hold: the document's own outside the runs that differ
  // (its lists hold every text written in it, each record's among them),
  // and those of the documents the same in both (`unchanged`). A name one
  // of them has as a prefix is wanted with or without the edit.
  const TextRuns imports = common_runs(before.imports, after.imports);
  const TextRuns references = common_runs(before.references, after.references);
  const auto held_by = [](const std::vector<std::string>& texts, const TextRuns& runs, std::string_view name) {
    const auto has = [&](const std::string& text) {
      if (!ascii::trim_blanks(text).starts_with(name)) return false;
      bool found = false;
      for_each_name_prefix(text, SIZE_MAX, [&](std::string_view prefix) { found = found || prefix == name; });
      return found;
    };
    for (std::size_t i = 0; i < runs.prefix; ++i) {
      if (has(texts[i])) return true;
    }
    for (std::size_t i = texts.size() - runs.suffix; i < texts.size(); ++i) {
      if (has(texts[i])) return true;
    }
    return false;
  };
  // A name an import wants is wanted by an import held by both (imports
  // are read whatever the options); one a reference wants, by an import or
  // a reference (references are read only when followed: then by both).
  const auto wanted_anyway = [&](std::string_view name, bool by_import) {
    if (held_by(after.imports, imports, name)) return true;
    if (!by_import && held_by(after.references, references, name)) return true;
    for (const DocumentReferenceSummary* summary : unchanged) {
      if (summary == &after || summary == &before) continue;
      const TextRuns whole{summary->imports.size(), 0};
      if (held_by(summary->imports, whole, name)) return true;
      if (!by_import && held_by(summary->references, TextRuns{summary->references.size(), 0}, name)) return true;
    }
    return false;
  };
  // A text that changed reads nothing new when it names no SysML namespace
  // in any case and every name prefix of it (however many segments: a
  // selection looks at fewer) that some package declares is wanted anyway.
  const auto unread = [&](bool by_import) {
    return [&, by_import](const std::string& text) {
      if (ascii_lower(text).find("sysml") != std::string::npos) return false;
      bool read = false;
      for_each_name_prefix(text, SIZE_MAX, [&](std::string_view prefix) {
        read = read || (declared(prefix) && !wanted_anyway(prefix, by_import));
      });
      return !read;
    };
  };
  if (!differ_in_unread_run(before.imports, after.imports, unread(true)) ||
      !differ_in_unread_run(before.references, after.references, unread(false))) {
    return false;
  }
  for (std::size_t i = 0; i < before.package_records.size(); ++i) {
    const PackageReferenceRecord& x = before.package_records[i];
    const PackageReferenceRecord& y = after.package_records[i];
    if (!differ_in_unread_run(x.imports, y.imports, unread(true)) ||
        !differ_in_unread_run(x.references, y.references, unread(false))) {
      return false;
    }
  }
  return true;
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
