/*
 * Creates the module's logger on the first call and returns that same one afterwards.
 */
#include "source_log.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace velmar::sysml_source {

spdlog::logger& source_logger() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    // A logger already registered under this name wins, with its own sinks and level; one
    // registered after the first call is not picked up.
    if (auto shared = spdlog::get("velmar::sysml_source")) return shared;
    auto created = std::make_shared<spdlog::logger>("velmar::sysml_source",
                                                    std::make_shared<spdlog::sinks::stderr_sink_mt>());
    created->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v", spdlog::pattern_time_type::utc);
    created->set_level(spdlog::level::warn);
    return created;
  }();
  return *logger;
}

}  // namespace velmar::sysml_source
