// Build errors and failures: display texts, quoting, the storage-failure
// document choice, cancellation checks.

#include "velmar/sysml_resolution/pipeline/build_error.hpp"
#include "pipeline/document_failures.hpp"

#include <gtest/gtest.h>

namespace velmar::sysml_resolution::pipeline {
namespace {

std::vector<std::string> uris(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("file:///d" + std::to_string(i) + ".sysml");
  return out;
}

TEST(BuildErrorDisplay, FailedListsAtMostThreeDocuments) {
  struct Case {
    std::size_t documents;
    const char* expected;
  };
  const Case cases[] = {
      {0, "Lowering failed for documents []: InvalidMembership"},
      {1, "Lowering failed for documents [\"file:///d0.sysml\"]: InvalidMembership"},
      {3,
       "Lowering failed for documents [\"file:///d0.sysml\", \"file:///d1.sysml\", \"file:///d2.sysml\"]: "
       "InvalidMembership"},
      {4,
       "Lowering failed for documents [\"file:///d0.sysml\", \"file:///d1.sysml\", \"file:///d2.sysml\"] and 1 "
       "more: InvalidMembership"},
      {5,
       "Lowering failed for documents [\"file:///d0.sysml\", \"file:///d1.sysml\", \"file:///d2.sysml\"] and 2 "
       "more: InvalidMembership"},
  };
  // The first three URIs are written out and the rest only counted, so five documents end in "and
  // 2 more" and exactly three get no suffix. An empty list still prints its brackets.
  for (const Case& c : cases) {
    const auto error = PublicationBuildError::failed(PipelineStage::Lowering, "InvalidMembership", uris(c.documents));
    EXPECT_EQ(error.display(), c.expected) << c.documents;
  }
  EXPECT_EQ(PublicationBuildError::cancelled(PipelineStage::LibrarySeed).display(), "LibrarySeed cancelled");
  EXPECT_EQ(PublicationBuildError::duplicate_source_identity().display(), "DuplicateSourceIdentity");
  EXPECT_EQ(lower::lowering_error_name(LoweringError::InvalidMembership), "InvalidMembership");
}

TEST(BuildErrorDisplay, DocumentsAreQuotedWithEscapes) {
  const std::pair<std::string, const char*> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
      {std::string("nul\0x", 5), "\"nul\\0x\""},
      {"esc\x1b"
       "bell\x07",
       "\"esc\\u{1b}bell\\u{7}\""},
      {"del\x7f", "\"del\\u{7f}\""},
      {"c1\xC2\x85", "\"c1\\u{85}\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"bad\xFF", "\"bad\\xff\""},
      {"cut\xE2\x82", "\"cut\\xe2\\x82\""},
      {"", "\"\""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(quote_text(text), expected);
  const auto error = PublicationBuildError::failed(PipelineStage::Splicing, "Capacity", {"file:///a \"b\"\n"});
  EXPECT_EQ(error.display(), "Splicing failed for documents [\"file:///a \\\"b\\\"\\n\"]: Capacity");
}

TEST(BuildErrorStorage, DebugTextsAndDocumentChoice) {
  EXPECT_EQ(storage_error_debug_text(StorageError::capacity()), "Capacity");
  EXPECT_EQ(storage_error_debug_text(StorageError::invalid()), "InvalidStorage");
  EXPECT_EQ(storage_error_debug_text({StorageError::Kind::DocumentCapacity, 12}), "DocumentCapacity(12)");
  EXPECT_EQ(storage_error_debug_text({StorageError::Kind::InvalidDocumentStorage, 2}), "InvalidDocumentStorage(2)");

  const auto five = uris(5);
  const auto in_range =
      analysis_storage_failure(PipelineStage::Indexing, five, {StorageError::Kind::InvalidDocumentStorage, 2});
  EXPECT_EQ(in_range.documents(), std::vector<std::string>{"file:///d2.sysml"});
  EXPECT_EQ(in_range.display(), "Indexing failed for documents [\"file:///d2.sysml\"]: InvalidDocumentStorage(2)");
  // Index 9 matches none of the five documents, so the failure falls back to listing them all
  // instead of reading past the list. The DocumentCapacity case below uses 5, the first index past
  // the end.
  const auto out_of_range =
      analysis_storage_failure(PipelineStage::Indexing, five, {StorageError::Kind::InvalidDocumentStorage, 9});
  EXPECT_EQ(out_of_range.documents(), five);
  EXPECT_EQ(out_of_range.display(),
            "Indexing failed for documents [\"file:///d0.sysml\", \"file:///d1.sysml\", \"file:///d2.sysml\"] and 2 "
            "more: InvalidDocumentStorage(9)");
  EXPECT_EQ(analysis_storage_failure(PipelineStage::Resolution, five, StorageError::capacity()).documents(), five);
  EXPECT_EQ(analysis_storage_failure(PipelineStage::Resolution, five, {StorageError::Kind::DocumentCapacity, 5})
                .documents()
                .size(),
            5u);

  std::vector<lower::DocumentRow> rows(2);
  rows[0].identity = "file:///a";
  rows[1].identity = "file:///b";
  EXPECT_EQ(storage_failure_for_documents(PipelineStage::LibrarySeed, rows, StorageError::invalid()).display(),
            "LibrarySeed failed for documents [\"file:///a\", \"file:///b\"]: InvalidStorage");
  EXPECT_EQ(splice_failure(rows, 1, LoweringError::InvalidIdentity).display(),
            "Splicing failed for documents [\"file:///b\"]: InvalidIdentity");
  // A splice failure has no such fallback: with two rows the valid indices are 0 and 1, and 2
  // throws an InternalError. The cast to void keeps an unused result from being warned about.
  EXPECT_THROW((void)splice_failure(rows, 2, LoweringError::Capacity), index::InternalError);
  EXPECT_EQ(lowering_failure(PipelineStage::Lowering, "file:///x", LoweringError::DuplicateDocumentIdentity).display(),
            "Lowering failed for documents [\"file:///x\"]: DuplicateDocumentIdentity");
}

TEST(BuildFailure, CancellationChecksAndStages) {
  // A null token stands for a build that cannot be cancelled, so the check answers with no
  // failure.
  EXPECT_FALSE(check_build_cancelled(nullptr, PipelineStage::LibrarySeed));
  const auto root = new_cancellation_token();
  const auto child = new_child_cancellation_token(root);
  const auto grandchild = new_child_cancellation_token(child);
  const auto sibling = new_child_cancellation_token(root);
  EXPECT_FALSE(check_build_cancelled(grandchild.get(), PipelineStage::SourceAdmission));
  // Cancelling twice has the same effect as once. The state spreads down to the grandchild but not
  // up to the root or across to the sibling, and a token made later under the cancelled child
  // starts out cancelled.
  cancel_token(child);
  cancel_token(child);
  EXPECT_TRUE(is_cancelled(grandchild.get()));
  EXPECT_FALSE(is_cancelled(root.get()));
  EXPECT_FALSE(is_cancelled(sibling.get()));
  EXPECT_TRUE(is_cancelled(new_child_cancellation_token(child).get()));

  const auto seed = check_build_cancelled(grandchild.get(), PipelineStage::LibrarySeed);
  ASSERT_TRUE(seed);
  EXPECT_EQ(*seed, (PublicationBuildFailure{PublicationBuildStage::Cancelled, "LibrarySeed cancelled"}));
  EXPECT_EQ(check_build_cancelled(child.get(), PipelineStage::SourceAdmission)->message, "SourceAdmission cancelled");

  // A cancelled build error overrides the stage passed by the caller: ModelConstruction is given,
  // yet Cancelled comes back. Another error keeps the caller's stage, as the duplicate identity
  // below does with RequestConstruction.
  EXPECT_EQ(failure_of_build_error(PublicationBuildError::cancelled(PipelineStage::Resolution),
                                   PublicationBuildStage::ModelConstruction),
            (PublicationBuildFailure{PublicationBuildStage::Cancelled, "Resolution cancelled"}));
  EXPECT_EQ(failure_of_build_error(PublicationBuildError::duplicate_source_identity(),
                                   PublicationBuildStage::RequestConstruction),
            (PublicationBuildFailure{PublicationBuildStage::RequestConstruction, "DuplicateSourceIdentity"}));
  EXPECT_EQ(identity_mismatch_error().message, "finished model identity differs from the admitted build request");
  EXPECT_EQ(publication_cancelled_error().stage, PublicationBuildStage::Cancelled);
  EXPECT_EQ((PublicationBuildFailure{PublicationBuildStage::ModelConstruction, "a \"b\""}).debug_string(),
            "PublicationBuildFailure { stage: ModelConstruction, message: \"a \\\"b\\\"\" }");
}

}  // namespace
}  // namespace velmar::sysml_resolution::pipeline
