// Views of the drone: one for each kind of diagram velmar draws.
// List them with `velmar diagram examples/`, draw one with
// `velmar diagram examples/ --view DroneViews::structure -o drone.svg`.
package DroneViews {
    private import StandardViewDefinitions::*;

    // The definitions of the structure package and how they specialise.
    view structure : GeneralView {
        expose DroneStructure::*;
    }

    // The drone's parts and the interfaces between their ports.
    view wiring : InterconnectionView {
        expose DroneStructure::Drone;
    }

    // The steps of a delivery and the successions between them.
    view delivery : ActionFlowView {
        expose DroneBehaviour::Deliver;
    }

    // The flight states and the transitions between them.
    view flight : StateTransitionView {
        expose DroneBehaviour::FlightStates;
    }

    // The whole model as a tree.
    view contents : BrowserView {
        expose DroneStructure::**;
    }

    // The structure's definitions as a table.
    view table : GridView {
        expose DroneStructure::*;
    }
}
