#pragma once

// The build failures that name lowered documents: a document's lowering, a
// storage failure over the document rows, a join.

#include <span>
#include <string_view>

#include "lower/codes.hpp"
#include "lower/model.hpp"
#include "velmar/sysml_resolution/pipeline/build_error.hpp"

namespace velmar::sysml_resolution::pipeline {

using lower::LoweringError;

/// The failure of one document's lowering: message = the error's name.
[[nodiscard]] PublicationBuildError lowering_failure(PipelineStage stage, std::string_view document,
                                                     LoweringError error);
/// A storage failure naming every document row given.
[[nodiscard]] PublicationBuildError storage_failure_for_documents(PipelineStage stage,
                                                                  std::span<const lower::DocumentRow> rows,
                                                                  const StorageError& error);
/// The Splicing failure of one registered document; `document` must be a
/// row of `rows` (`index::InternalError` otherwise).
[[nodiscard]] PublicationBuildError splice_failure(std::span<const lower::DocumentRow> rows,
                                                   lower::DocumentIdx document, LoweringError error);

}  // namespace velmar::sysml_resolution::pipeline
