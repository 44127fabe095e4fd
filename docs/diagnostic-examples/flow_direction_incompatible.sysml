package FlowDirectionIncompatible {
    item def Fuel;
    port def FuelPort { out item fuel : Fuel; }
    part def Car {
        port tankOutlet : FuelPort;
        port engineInlet : FuelPort;
        connect tankOutlet to engineInlet;
    }
}
