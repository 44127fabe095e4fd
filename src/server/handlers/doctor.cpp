#include "velmar/server/handlers.hpp"

namespace velmar::server {

CommandOutcome run_doctor(const Cli&, const DoctorArgs&) { return not_available("doctor"); }

} // namespace velmar::server
