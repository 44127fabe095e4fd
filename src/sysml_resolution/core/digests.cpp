/*
 * Computes two BLAKE3 digests, each begun with its own domain constant and then fed its fields in
 * a fixed order. That order is part of the result: moving a call changes the digest.
 */
#include "velmar/sysml_resolution/core/digests.hpp"

namespace velmar::sysml_resolution::index {
namespace {

// The model digest's option byte before the baseline's: a field of the
// digest's format that no build sets.
constexpr std::uint8_t kUnsetModelOption = 0;

}  // namespace

Digest32 publication_model_digest(const ModelIdentity& identity) {
  sysml_source::Blake3Hasher hasher = sysml_source::hasher_with_length_prefixed(kPublicationModelDomain);
  sysml_source::hash_digest_field(hasher, identity.source_root_identity);
  sysml_source::hash_length_prefixed(hasher, identity.build_tag);
  sysml_source::hash_u8_field(hasher, kUnsetModelOption);
  sysml_source::hash_u8_field(hasher, static_cast<std::uint8_t>(identity.library_baseline));
  // The length prefixes keep the texts apart: "ab", "c" and "a", "bc" feed different bytes.
  for (const std::string& text : identity.identity_texts) sysml_source::hash_length_prefixed(hasher, text);
  return sysml_source::finalize_digest(hasher);
}

Digest32 library_stratum_digest(std::span<const sysml_source::SourceDocument> library_sources) {
  sysml_source::Blake3Hasher hasher = sysml_source::hasher_with_length_prefixed(kLibraryStratumDomain);
  // The span's order counts too, so callers must pass the same documents in the same order to get
  // an equal digest.
  for (const auto& document : library_sources) sysml_source::hash_library_document_fields(hasher, document);
  return sysml_source::finalize_digest(hasher);
}

}  // namespace velmar::sysml_resolution::index
