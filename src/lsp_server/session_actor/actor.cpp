/*
 * Supplies the fixed texts of MutatePanicked and turns a captured exception into a readable
 * reason, which both log functions put into an error line under the same log target.
 */
#include "velmar/lsp_server/session_actor/actor.hpp"

#include "velmar/common/log.hpp"

namespace velmar::lsp_server::session_actor {
namespace {

constexpr std::string_view log_target = "session_actor::actor";

} // namespace

std::string_view MutatePanicked::message() noexcept { return "mutate closure panicked; session state left unchanged"; }

std::string_view MutatePanicked::debug_name() noexcept { return "MutatePanicked"; }

// Rethrows only to sort the exception by type, so the pointer must not be null:
// std::rethrow_exception requires a real exception.
std::string panic_text(const std::exception_ptr& panic) {
  try {
    std::rethrow_exception(panic);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    // A null pointer drops through to the fallback text, since a std::string cannot be built from
    // it.
    if (text != nullptr) return text;
  } catch (...) {
  }
  return "non-string panic payload";
}

namespace detail {

void log_mutate_panic(const std::exception_ptr& panic) {
  common::log_error(log_target, "mutate closure panicked: {}", panic_text(panic));
}

void log_merge_panic(const std::exception_ptr& panic) {
  common::log_error(log_target, "report_job_result merge panicked: {}", panic_text(panic));
}

} // namespace detail
} // namespace velmar::lsp_server::session_actor
