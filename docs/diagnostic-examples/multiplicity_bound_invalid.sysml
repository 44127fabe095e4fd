package MultiplicityBoundInvalid {
    part def Wheel;
    part def Car { part wheels : Wheel["four"]; }
}
