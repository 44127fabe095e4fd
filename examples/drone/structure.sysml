// A small delivery drone: its parts, ports and interfaces.
package DroneStructure {
    private import ScalarValues::*;
    private import ISQ::*;
    private import SI::*;

    doc /* The physical breakdown of the drone and how its parts connect. */

    enum def FlightMode {
        enum idle;
        enum hover;
        enum cruise;
        enum landing;
    }

    attribute def BatteryLevel :> Real;

    port def PowerPort {
        out item energy : Energy;
    }

    port def CommandPort {
        in attribute mode : FlightMode;
        out attribute status : String;
    }

    interface def PowerLink {
        end supplier : PowerPort;
        end consumer : ~PowerPort;
    }

    item def Energy;
    item def Parcel {
        attribute weight :> mass;
    }

    part def Battery {
        attribute mass :> ISQ::mass;
        attribute capacity :> energy;
        attribute level : BatteryLevel;
        port supply : PowerPort;
    }

    part def Rotor {
        attribute speed :> rotationalFrequency;
        port power : ~PowerPort;
    }

    part def FlightController {
        port command : CommandPort;
        attribute mode : FlightMode = FlightMode::idle;
    }

    abstract part def Vehicle {
        attribute totalMass :> mass;
    }

    part def Drone :> Vehicle {
        part battery : Battery;
        part rotors : Rotor[4] ordered;
        part controller : FlightController;
        ref item payload : Parcel[0..1];

        attribute :>> totalMass = battery.mass + payload.weight;

        interface powerLinks : PowerLink connect
            supplier ::> battery.supply to consumer ::> rotors.power;
    }

    part drone : Drone {
        attribute redefines totalMass = 2.4 [kg];
    }
}
