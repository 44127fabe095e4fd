// What the drone does: delivering a parcel, its modes and its checks.
package DroneBehaviour {
    private import DroneStructure::*;
    private import ScalarValues::*;
    private import ISQ::*;
    private import SI::*;
    private import Views::*;

    attribute def Waypoint {
        attribute latitude : Real;
        attribute longitude : Real;
    }

    item def Takeoff;
    item def Arrived;

    action def FlyTo {
        in target : Waypoint;
        out reached : Boolean;
    }

    action def Deliver {
        in item parcel : Parcel;
        in route : Waypoint[1..*] ordered;

        first start;
        then action climb : FlyTo;
        then merge nextLeg;

        action cruise : FlyTo {
            in target = route#(1);
        }
        succession toDecision first cruise then decideLanding;

        decide decideLanding;
            if cruise.reached then land;
            else nextLeg;

        action land {
            loop action descend {
                assign altitude := altitude - 1.0;
            } until altitude <= 0.0;
        }
        then action release {
            if parcel.weight > 5 [kg] {
                send new Arrived() to controller;
            } else if parcel.weight > 0 [kg] {
                accept Arrived via controller;
            } else {
                terminate;
            }
        }
        then done;

        attribute altitude : Real = 30.0;
        ref controller;
    }

    state def FlightStates {
        entry; then grounded;

        state grounded;
        transition takeOff
            first grounded
            accept Takeoff
            if true
            do action spinUp;
            then airborne;

        state airborne {
            entry action climb;
            do action hold;
            exit action slowDown;
        }
        transition airborne_to_grounded
            first airborne
            accept Arrived
            then grounded;
    }

    calc def FlightTime {
        in capacity : Real;
        in draw : Real;
        return : Real = capacity / draw;
    }

    constraint def WithinRange {
        in distance : Real;
        in range : Real;
        distance <= range
    }

    requirement def <'R1'> RangeRequirement {
        doc /* The drone shall reach any waypoint within its range. */
        subject drone : Drone;
        attribute range : Real;
        require constraint { range >= 10.0 }
    }

    requirement deliveryRange : RangeRequirement {
        redefines range = 12.5;
        assume constraint { true }
    }

    use case def DeliverParcel {
        subject drone : Drone;
        actor customer;
        objective {
            doc /* The parcel reaches the customer intact. */
        }
        include use case plan;
        then use case fly;
    }

    analysis def EnduranceAnalysis {
        subject drone : Drone;
        return flightTime : Real = FlightTime(drone.battery.capacity, 4.0);
    }

    verification def RangeTest {
        subject drone : Drone;
        objective {
            verify deliveryRange;
        }
    }

    allocation def ControlAllocation;
    allocate Deliver to Drone;

    view def StructureView {
        filter @SysML::PartUsage;
    }
    view droneParts : StructureView {
        expose DroneStructure::**;
        render asTreeDiagram;
    }

    metadata def Safety {
        attribute critical : Boolean;
    }
    #Safety action emergencyLanding;
    action checked {
        @Safety { critical = true; }
    }
}
