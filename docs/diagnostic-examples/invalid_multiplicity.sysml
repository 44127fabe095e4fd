package InvalidMultiplicity {
    part def Wheel;
    part def Car { part wheels : Wheel[4..2]; }
}
