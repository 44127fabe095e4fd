package SubsettingUniquenessMismatch {
    part def Wheel;
    part def Car {
        part wheels : Wheel[4];
        part spares : Wheel[*] nonunique :> wheels;
    }
}
