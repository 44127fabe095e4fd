package ImplicitRedefinitionWithoutOperator {
    part def Car { attribute mass; }
    part def Truck :> Car { attribute mass = 7500; }
}
