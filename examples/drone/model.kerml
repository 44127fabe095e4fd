// A KerML view of the same drone: classes, features and a behaviour.
package DroneCore {
    private import ScalarValues::*;

    datatype Level :> Real;

    class Battery {
        feature charge : Level;
        feature capacity : Real;
    }

    class Drone {
        composite feature battery : Battery[1];
        feature rotors[4] ordered;
        inv { battery.charge >= 0.0 }
    }

    behavior Fly {
        in feature target : Real;
        step climb;
        step cruise;
        succession climb then cruise;
    }

    function Remaining {
        in feature level : Real;
        return : Real;
        level * 0.9
    }

    assoc Powers {
        end feature source : Battery;
        end feature sink : Drone;
    }

    connector : Powers from Drone::battery to Drone;
}
