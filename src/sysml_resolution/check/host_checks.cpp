// The host checks of one document, in their fixed order: connection,
// interface and binding ends, behaviour elements, role members and what
// satisfy, verify and include relationships name, views, renderings and
// textual representations, declaration facts, the redefinitions resolution
// implied, then the constraints that evaluated to false. The first failure
// ends the pass; findings appended before it stay.

#include "check/context.hpp"

namespace velmar::sysml_resolution::check {

Status run_host_checks(DocumentContext& context) {
  using Step = Status (*)(DocumentContext&);
  for (Step step : {check_connection_ends, check_interface_ends, check_binding_connectors,
                    check_behaviour_elements, check_role_and_target_elements, check_view_elements,
                    check_textual_representations, check_feature_declarations, scan_redefinition_relations,
                    check_analysis_constraints}) {
    if (auto status = step(context); !status.ok()) return status;
  }
  return ok_status();
}

}  // namespace velmar::sysml_resolution::check
