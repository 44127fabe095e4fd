#include "generation/generator_run.hpp"

#include <array>

namespace velmar::server::generation {

namespace {

constexpr std::array<std::string_view, 10> kPhaseTexts = {
    "runtime-configuration", "module-validation",      "module-compilation", "api-compatibility",
    "api-linking",           "resource-configuration", "before-execution",   "guest-instantiation",
    "guest-execution",       "artifact-validation",
};

class UnavailableRunner final : public GeneratorRunner {
 public:
  common::Result<std::unique_ptr<PreparedGenerator>, GenerationFailure> prepare(std::vector<std::uint8_t>,
                                                                                bool) override {
    return GenerationFailure{"the generator runtime is unavailable: not built yet",
                             GenerationFailureKind::ArtifactInvalid, GenerationPhase::RuntimeConfiguration};
  }
};

}  // namespace

std::string_view generation_phase_text(GenerationPhase phase) noexcept {
  const auto index = static_cast<std::size_t>(phase);
  return index < kPhaseTexts.size() ? kPhaseTexts[index] : "guest-execution";
}

GeneratorRunner& unavailable_generator_runner() {
  static UnavailableRunner runner;
  return runner;
}

}  // namespace velmar::server::generation
