#pragma once

// The two digests that name what a publication was built from: the model
// digest of a publication (clients see it as "blake3:" and 64 hex digits)
// and the digest of a build's library sources, beside which the library
// stratum is cached. Both are BLAKE3 over length-prefixed fields, the
// domain text first; the version in each domain text changes whenever the
// fields change.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/sysml_source/source_document.hpp"
#include "velmar/sysml_source/source_identity.hpp"

namespace velmar::sysml_resolution::index {

using sysml_source::Digest32;

inline constexpr std::string_view kPublicationModelDomain = "velmar.publication.model.v3";
inline constexpr std::string_view kLibraryStratumDomain = "velmar.library.stratum.v5";

/// The standard library a build's checks report by: one was admitted, it was
/// switched off (`--no-stdlib`), or no compatible one could be found.
enum class LibraryBaseline : std::uint8_t { Admitted = 0, Disabled = 1, NoCompatibleBaseline = 2 };

/// What a publication's model digest names.
struct ModelIdentity {
  Digest32 source_root_identity{};
  std::string build_tag;
  std::vector<std::string> identity_texts;
  LibraryBaseline library_baseline = LibraryBaseline::Admitted;
  friend bool operator==(const ModelIdentity&, const ModelIdentity&) = default;
};

/// The domain, the source root identity, the build tag, a zero byte (an
/// option no build sets), the library baseline's code (one byte), then each
/// identity text; no count.
[[nodiscard]] Digest32 publication_model_digest(const ModelIdentity& identity);

/// The domain, then per library document in list order its URI, kind,
/// language, content digest, root slot + 1 (0 unless it has both a slot and
/// a relative path) and then the relative path; no count.
[[nodiscard]] Digest32 library_stratum_digest(std::span<const sysml_source::SourceDocument> library_sources);

}  // namespace velmar::sysml_resolution::index
