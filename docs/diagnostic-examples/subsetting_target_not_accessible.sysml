package SubsettingTargetNotAccessible {
    part def Wheel;
    part def Car { part wheels : Wheel[4]; }
    part def Boat {
        part props : Wheel[*] :> Car::wheels;
    }
}
