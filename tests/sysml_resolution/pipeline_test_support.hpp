#pragma once

// Small builds for the pipeline tests: sources from texts, a syntax
// authority and a lowering store that count their work (and can be told to
// fail or to cancel), and the digest of a whole publication.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lower_digest.hpp"
#include "lower/document.hpp"
#include "lower/store.hpp"
#include "pipeline/pipeline.hpp"
#include "velmar/sysml_resolution/syntax/syntax_authority.hpp"
#include "velmar/sysml_source/source_identity.hpp"
#include "pipeline/document_failures.hpp"

namespace velmar::sysml_resolution::testing {

/// A source whose text is shared (the form that goes through the
/// authority).
inline pipeline::BuildSource shared_source(
    std::string uri, std::string text, sysml_source::SourceKind kind = sysml_source::SourceKind::Workspace,
    sysml_source::SourceLanguage dialect = sysml_source::SourceLanguage::SysML) {
  pipeline::BuildSource source;
  source.uri = std::move(uri);
  source.digest = sysml_source::source_content_identity(text).bytes;
  source.text = std::make_shared<const std::string>(std::move(text));
  source.kind = kind;
  source.dialect = dialect;
  return source;
}

/// An authority that counts its parses and runs `before_parse` first.
struct CountingAuthority {
  std::shared_ptr<std::atomic<int>> parses = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::function<void(std::string_view)>> before_parse =
      std::make_shared<std::function<void(std::string_view)>>();
  std::shared_ptr<syntax::SyntaxAuthority> authority = std::make_shared<syntax::SyntaxAuthority>(
      [parses = parses, before = before_parse](syntax::SharedSourceText text, const syntax::Digest& digest,
                                               std::uint8_t dialect) {
        ++*parses;
        if (*before) (*before)(*text);
        return syntax::parse_source_guarded(std::move(text), digest, dialect);
      });
};

/// A lowering store that counts what it lowers and runs `before_lower`
/// first; `before_lower` may answer an error to fail that document.
struct CountingStore {
  using Hook = std::function<std::optional<lower::LoweringError>(const lower::SharedParsedSource&)>;
  std::shared_ptr<std::atomic<int>> lowered = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<Hook> before_lower = std::make_shared<Hook>();
  std::shared_ptr<lower::LoweringStore> store = std::make_shared<lower::LoweringStore>(
      [lowered = lowered, before = before_lower](const lower::SharedParsedSource& source,
                                                 std::uint8_t dialect) -> lower::Lowered<lower::LoweredDocument> {
        ++*lowered;
        if (*before) {
          if (const auto error = (*before)(source)) return *error;
        }
        return lower::parse_and_lower_document(source, dialect);
      });
};

/// The digest of everything a publication holds besides its hash tables:
/// its index, its findings and their runs, its flags and identity.
inline std::uint64_t publication_digest_of(const publication::SemanticPublication& publication) {
  lower::testing::TableDigest d;
  d.add(lower::testing::digest_of(publication.index()));
  d.add(publication.diagnostics.size());
  for (const auto& finding : publication.diagnostics) {
    d.add(std::string_view(finding.document_uri));
    d.add(finding.range.start_line);
    d.add(finding.range.start_character);
    d.add(finding.range.end_line);
    d.add(finding.range.end_character);
    d.add(std::string_view(finding.message));
    d.add(finding.code.text());
    d.add(finding.severity);
  }
  for (const auto& range : publication.diagnostic_ranges) d.add(std::pair(range.start, range.end));
  d.add(publication.completeness_flags);
  const auto model_digest = index::publication_model_digest(publication.identity);
  d.bytes(model_digest.data(), model_digest.size());
  return d.value();
}

/// The URIs of a publication's documents, in document order.
inline std::vector<std::string> document_uris(const publication::SemanticPublication& publication) {
  std::vector<std::string> out;
  for (const auto& document : publication.model().positions) out.push_back(document.identity);
  return out;
}

}  // namespace velmar::sysml_resolution::testing
