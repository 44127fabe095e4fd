package EndFeatureMultiplicityNotOne {
    part def Engine;
    part def Wheel;
    connection def Drives {
        end part engine : Engine[2];
        end part wheel : Wheel;
    }
}
