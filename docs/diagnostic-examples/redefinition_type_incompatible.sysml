package RedefinitionTypeIncompatible {
    item def Fuel;
    attribute def FuelLevel;
    part def Tank {
        item fuel : Fuel;
    }
    part def GaugedTank :> Tank {
        ref :>> fuel : FuelLevel;
    }
}
