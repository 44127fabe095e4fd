package PortTypeMismatch {
    item def Fuel;
    item def Water;
    port def FuelPort { in item fuel : Fuel; }
    port def WaterPort { in item water : Water; }
    part def Car {
        port fuel : FuelPort;
        port water : WaterPort;
        connect fuel to water;
    }
}
