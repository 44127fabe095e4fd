/*
 * Packs SysML and KerML sources into a KPAR archive built in memory, then writes it to a file or
 * stream. Source roots are walked into a list of entries, each checked against the archive limits
 * and strictly parsed; the list is sorted, indexed and checksummed, and libzip writes it behind
 * the two JSON documents. The sorting and the fixed timestamps keep the result independent of
 * directory order and clock. The output path is not touched until the whole archive exists.
 */
#include "velmar/library_catalog/kpar_pack.hpp"

#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>

#include "velmar/common/sha256.hpp"
#include "file_ops.hpp"
#include "velmar/common/output_file.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/library_catalog/archive_path.hpp"
#include "velmar/library_catalog/kpar_archive.hpp"
#include "velmar/library_catalog/kpar_publish.hpp"
#include "velmar/library_catalog/meta.hpp"
#include "velmar/sysml_parser/parse.hpp"
#include "velmar/sysml_parser/source_access.hpp"
#include "velmar/sysml_source/source_document.hpp"

namespace velmar::library_catalog {
namespace {

namespace fs = std::filesystem;

// For messages only: the conversion is lossy, so the text may no longer name the file on disk.
std::string path_text(const fs::path& path) { return common::lossy_utf8(path.native()); }

// Strict parsing of one source: the message of its first refused finding.
std::optional<std::string> strict_parse_failure(const std::string& text, bool kerml,
                                                std::optional<std::string>& top_level_name) {
  try {
    const sysml_parser::ParseOutput output =
        sysml_parser::parse_source(text, kerml ? sysml_parser::Dialect::KerML : sysml_parser::Dialect::SysML);
    if (const auto* error = sysml_parser::strict_parse_error(output.diagnostics)) return error->message;
    std::vector<std::string> names = sysml_parser::top_level_names(output);
    // A name is reported only when the document has exactly one at top level; with none or several
    // the output stays unset, and the index falls back to the path.
    if (names.size() == 1) top_level_name = std::move(names.front());
    return std::nullopt;
  } catch (const std::exception&) {
    return std::string("the parser panicked on this document");
  }
}

// The libzip handles of one archive being written into memory.
struct ZipWriter {
  zip_source_t* buffer = nullptr;
  zip_t* archive = nullptr;

  // Releases whatever is still held on an early return. The archive is discarded first because it
  // holds a reference to the buffer; the second reference, taken by `zip_source_keep`, is dropped
  // after it.
  ~ZipWriter() {
    if (archive != nullptr) zip_discard(archive);
    if (buffer != nullptr) zip_source_free(buffer);
  }
};

// The contents are passed by pointer and are not copied into libzip, so the strings must stay
// alive and unchanged until `zip_close` has returned.
KparResult<std::string> write_zip(const std::vector<std::pair<std::string, const std::string*>>& entries,
                                  bool no_compress) {
  ZipWriter writer;
  zip_error_t error;
  zip_error_init(&error);
  // Builds the message before releasing `error`, because the text belongs to it. Each failing exit
  // goes through here once, so the error is finalized once.
  const auto fail = [&](const std::string& what) {
    const char* text = zip_error_strerror(&error);
    std::string message = what + ": " + (text != nullptr ? text : "unknown error");
    zip_error_fini(&error);
    return KparError::zip(std::move(message));
  };
  writer.buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (writer.buffer == nullptr) return fail("create archive");
  // ZIP_TRUNCATE starts an empty archive; without it libzip would try to read the zero-byte buffer
  // as an existing one.
  writer.archive = zip_open_from_source(writer.buffer, ZIP_TRUNCATE, &error);
  if (writer.archive == nullptr) return fail("create archive");
  // The archive now owns the buffer; keep it alive past the archive to read
  // the written bytes back.
  zip_source_keep(writer.buffer);
  // Failures of calls on the archive are recorded in the archive's own error, so they are copied
  // into the local one that `fail` prints.
  const auto archive_error = [&](const std::string& what) {
    zip_error_set(&error, zip_error_code_zip(zip_get_error(writer.archive)),
                  zip_error_code_system(zip_get_error(writer.archive)));
    return fail(what);
  };
  for (const auto& [name, content] : entries) {
    // The last argument 0 tells libzip not to free the data, which stays with the caller.
    zip_source_t* source = zip_source_buffer(writer.archive, content->data(), content->size(), 0);
    if (source == nullptr) return archive_error("add " + name);
    const zip_int64_t index = zip_file_add(writer.archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // Ownership of the source passes to the archive only when adding succeeds; after a failure
      // it has to be freed here.
      zip_source_free(source);
      return archive_error("add " + name);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // Every entry gets the same timestamp and the same mode, so equal sources do not give
    // different bytes because of when or where they were packed. The Unix mode lives in the upper
    // 16 bits of the external attributes, hence the shift.
    if (zip_set_file_compression(writer.archive, at, no_compress ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 no_compress ? 0 : 6) != 0 ||
        zip_file_set_dostime(writer.archive, at, 0, 0x0021, 0) != 0 ||
        zip_file_set_external_attributes(writer.archive, at, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0) {
      return archive_error("add " + name);
    }
  }
  // libzip defers the work to this call: the sources are read and compressed here, so a
  // compression or write failure shows up only now.
  const int closed = zip_close(writer.archive);
  if (closed != 0) return archive_error("write archive");
  // A successful close has already freed the handle, and the destructor must not discard it again.
  // After a failed close it stays set, because the handle is still open.
  writer.archive = nullptr;

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(writer.buffer, &stat) != 0 || zip_source_open(writer.buffer) != 0) {
    zip_error_set(&error, zip_error_code_zip(zip_source_error(writer.buffer)), 0);
    return fail("read archive");
  }
  std::string bytes(stat.size, '\0');
  const zip_int64_t read = zip_source_read(writer.buffer, bytes.data(), stat.size);
  zip_source_close(writer.buffer);
  // A short read is treated as a failure too, since the rest of the string would be zero bytes
  // posing as archive content.
  if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
    zip_error_set(&error, ZIP_ER_READ, 0);
    return fail("read archive");
  }
  zip_error_fini(&error);
  return bytes;
}

}  // namespace

// Matches whole path segments at any depth: "/tests/" is trimmed to "tests" and excludes
// "tests/a.sysml" and "lib/tests/a.sysml", but not "lib/mytests/a.sysml". A file is matched only
// by its full archive path, so "a.sysml" does not exclude "lib/a.sysml".
bool is_excluded_archive_path(std::string_view archive_path, std::string_view exclusion) {
  while (exclusion.starts_with('/')) exclusion.remove_prefix(1);
  while (exclusion.ends_with('/')) exclusion.remove_suffix(1);
  // An exclusion of "" or "/" excludes nothing.
  if (exclusion.empty()) return false;
  const std::string pattern(exclusion);
  return archive_path == exclusion || archive_path.starts_with(pattern + "/") ||
         archive_path.find("/" + pattern + "/") != std::string_view::npos;
}

// Appends to `entries`, so it can be called once per root. On an error the entries already added
// stay in the list, and the caller must drop it.
Result<void, KparError> collect_kpar_sources(const fs::path& root, const std::string& prefix,
                                             const std::vector<std::string>& excludes,
                                             std::vector<PackEntry>& entries) {
  const auto traverse_error = [&](const std::error_code& error) {
    return KparError::invalid("failed to traverse source root '" + path_text(root) + "': " + error.message());
  };
  // Starts from what earlier roots contributed, so the size limit holds for the whole archive and
  // not for each root.
  std::uint64_t collected_bytes = 0;
  for (const PackEntry& entry : entries) collected_bytes += entry.content.size();
  // (directory, its path relative to the root); walked with a stack.
  std::vector<std::pair<fs::path, std::string>> pending{{root, std::string()}};
  while (!pending.empty()) {
    // Moved out before the pop, because directories found below are pushed onto the same vector
    // and could reallocate it.
    auto [directory, relative_directory] = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error) return traverse_error(error);
    for (; it != fs::directory_iterator(); it.increment(error)) {
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().native();
      std::string relative = relative_directory.empty() ? name : relative_directory + "/" + name;
      std::error_code status_error;
      const fs::file_status status = entry.symlink_status(status_error);
      if (status_error) return traverse_error(status_error);
      // Tested before the exclusions and the extension, so a link anywhere under the root refuses
      // the pack, even inside an excluded folder.
      if (fs::is_symlink(status)) {
        return KparError::invalid("source root contains symbolic link '" + path_text(entry.path()) +
                                  "'; bundle only regular files under the selected root");
      }
      if (fs::is_directory(status)) {
        pending.emplace_back(entry.path(), std::move(relative));
        continue;
      }
      // Sockets, pipes and devices are no sources (reading a pipe could block).
      if (!fs::is_regular_file(status)) continue;
      std::string relative_text = common::lossy_utf8(relative);
      std::replace(relative_text.begin(), relative_text.end(), '\\', '/');
      // The exclusions are matched against this normalized path, prefix included: with the prefix
      // "lib", a root file "a.sysml" is seen as "lib/a.sysml".
      auto archive_path = normalize_archive_path(prefix.empty() ? relative_text : prefix + "/" + relative_text);
      if (!archive_path) return std::move(archive_path).error();
      const bool excluded = std::any_of(excludes.begin(), excludes.end(), [&](const std::string& exclusion) {
        return is_excluded_archive_path(*archive_path, exclusion);
      });
      if (excluded) continue;
      const fs::path extension = entry.path().extension();
      if (extension != ".sysml" && extension != ".kerml") continue;
      // The archive's limits, before the file is read: a source that
      // `unbundle` would refuse is refused here, and a huge file is never
      // taken into memory.
      std::error_code size_error;
      const std::uintmax_t size = entry.file_size(size_error);
      if (size_error) return KparError::io(entry.path(), size_error);
      if (size > archive_limits::max_entry_bytes) {
        return KparError::invalid("source '" + *archive_path + "' is " + std::to_string(size) +
                                  " bytes; an archive entry holds at most " +
                                  std::to_string(archive_limits::max_entry_bytes));
      }
      collected_bytes += size;
      if (collected_bytes > archive_limits::max_total_bytes) {
        return KparError::invalid("the sources hold more than " + std::to_string(archive_limits::max_total_bytes) +
                                  " bytes in all, which is more than an archive holds");
      }
      // The 2 stands for the project and meta documents. If the limit were 10, a list of 7 would
      // pass (9 is below 10) and take an eighth source, making 10 entries in all; a list of 8
      // would be refused.
      if (entries.size() + 2 >= archive_limits::max_entries) {
        return KparError::invalid("more than " + std::to_string(archive_limits::max_entries - 2) +
                                  " sources; an archive holds at most " + std::to_string(archive_limits::max_entries) +
                                  " entries with its two documents");
      }
      auto content = file_ops::read_file(entry.path());
      if (!content) return KparError::io(entry.path(), content.error());
      if (const auto bad = common::find_utf8_error(*content)) {
        return KparError::invalid("source '" + *archive_path + "' is not valid UTF-8: " +
                                  common::describe_utf8_error(*bad));
      }
      const bool kerml = sysml_source::source_language_for_path(*archive_path) == sysml_source::SourceLanguage::KerML;
      std::optional<std::string> top_level_name;
      if (auto failure = strict_parse_failure(*content, kerml, top_level_name)) {
        return KparError::invalid("source '" + *archive_path + "' failed strict parsing: " + *failure);
      }
      entries.push_back(PackEntry{std::move(*archive_path), std::move(*content), std::move(top_level_name)});
    }
    // A failed increment turns the iterator into the end iterator, so the loop ends as if the
    // directory were done. Without this test the rest of the directory would be left out silently.
    if (error) return traverse_error(error);
  }
  return {};
}

// Checks the project's path fields first, with the same function the reader applies, so a project
// that the reader would refuse fails before any directory is walked.
KparResult<std::string> build_kpar_archive(const KparPackRequest& request) {
  if (auto valid = validate_project_path_fields(request.project); !valid) return std::move(valid).error();
  std::vector<PackEntry> entries;
  for (const auto& [prefix, root] : request.prefixed_roots) {
    std::error_code error;
    // A root that is not a directory is skipped without an error; if no root yields a source, the
    // empty check after the loop reports it.
    if (!fs::is_directory(root, error)) continue;
    if (auto collected = collect_kpar_sources(root, prefix, request.excludes, entries); !collected) {
      return std::move(collected).error();
    }
  }
  if (entries.empty()) return KparError::invalid("no source files found to pack");
  // Sorting by archive path makes the entry order independent of the directory walk and puts equal
  // paths next to each other, which the duplicate check below relies on.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const PackEntry& a, const PackEntry& b) { return a.archive_path < b.archive_path; });
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i - 1].archive_path == entries[i].archive_path) {
      return KparError::invalid("multiple source roots produce archive path '" + entries[i].archive_path + "'");
    }
  }

  // Counts how many entries offer each index key, so that a shared name can be told from a unique
  // one.
  std::map<std::string, std::size_t> offers;
  for (const PackEntry& entry : entries) ++offers[entry.top_level_name.value_or(entry.archive_path)];
  Meta meta;
  for (const PackEntry& entry : entries) {
    const std::string& candidate = entry.top_level_name.value_or(entry.archive_path);
    // A name becomes a key only when one source offers it. If a.sysml and b.sysml both declare
    // "P", each is indexed under its own path; if c.sysml alone declares "Q", the index maps "Q"
    // to "c.sysml". Otherwise the later source would overwrite the earlier one.
    meta.index[offers[candidate] == 1 ? candidate : entry.archive_path] = entry.archive_path;
    // Keyed by path, not by index name; `verify_kpar_checksums` takes a key that is missing from
    // the index as the path itself.
    meta.checksum[entry.archive_path] = ChecksumEntry{common::sha256_hex(entry.content), "SHA256"};
  }
  meta.created = std::string(packed_created_time);
  meta.metamodel = std::string(packed_metamodel_uri);
  meta.includes_derived = false;
  meta.includes_implied = false;

  const std::string project_document = write_project_document(request.project);
  const std::string meta_document = write_meta_document(meta);
  // Summed again because collecting counted the sources alone; the two documents can still push
  // the archive over the limit.
  std::uint64_t total = project_document.size() + meta_document.size();
  for (const PackEntry& entry : entries) total += entry.content.size();
  for (const auto& [name, document] : {std::pair<std::string_view, const std::string*>{".project.json", &project_document},
                                       {".meta.json", &meta_document}}) {
    if (document->size() > archive_limits::max_entry_bytes) {
      return KparError::invalid(std::string(name) + " would be " + std::to_string(document->size()) +
                                " bytes; an archive entry holds at most " +
                                std::to_string(archive_limits::max_entry_bytes));
    }
  }
  if (total > archive_limits::max_total_bytes) {
    return KparError::invalid("the archive's entries would hold " + std::to_string(total) +
                              " bytes; an archive holds at most " + std::to_string(archive_limits::max_total_bytes));
  }
  // Holds pointers to the two documents and into `entries`, none of which may be changed or moved
  // before `write_zip` returns.
  std::vector<std::pair<std::string, const std::string*>> zip_entries;
  zip_entries.reserve(entries.size() + 2);
  zip_entries.emplace_back(".project.json", &project_document);
  zip_entries.emplace_back(".meta.json", &meta_document);
  for (const PackEntry& entry : entries) zip_entries.emplace_back(entry.archive_path, &entry.content);
  return write_zip(zip_entries, request.no_compress);
}

KparPackRequest prepare_kpar_pack(const fs::path& source_directory, Project project,
                                  const std::optional<std::string>& archive_prefix, std::vector<std::string> excludes) {
  KparPackRequest request;
  request.project = std::move(project);
  // Without a prefix the empty string is used, and archive paths then start directly at the source
  // directory.
  request.prefixed_roots.emplace_back(archive_prefix.value_or(std::string()), source_directory);
  request.excludes = std::move(excludes);
  return request;
}

Result<void, KparError> pack_kpar(const KparPackRequest& request, const fs::path& output) {
  // Built completely before the output is looked at, so a refused source leaves no directory or
  // partial file behind.
  auto archive = build_kpar_archive(request);
  if (!archive) return std::move(archive).error();
  // A FIFO or a device takes the archive as a stream; a file is never replaced.
  if (!common::is_stream_output(output)) {
    if (auto absent = ensure_publication_target_absent(output); !absent) return absent;
    // A bare file name such as "lib.kpar" has an empty parent path, which cannot be created as a
    // directory; "." stands in for it.
    const fs::path parent = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return KparError::write(output, error);
    remove_stale_stagings(parent);
  }
  if (auto written = common::write_output_file(output, *archive, common::ExistingOutput::Refuse); !written) {
    // The target can appear between the earlier check and this write. The Refuse mode catches that
    // case, and it gets its own message instead of a general write error.
    if (written.error().code == std::errc::file_exists) {
      return KparError::invalid("refusing to replace existing publication target '" + path_text(output) + "'");
    }
    return KparError::write(output, written.error().code);
  }
  return {};
}

}  // namespace velmar::library_catalog
