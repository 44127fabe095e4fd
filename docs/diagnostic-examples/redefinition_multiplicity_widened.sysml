package RedefinitionMultiplicityWidened {
    part def Wheel;
    part def Car { part wheels : Wheel[4]; }
    part def BigCar :> Car { part :>> wheels[6]; }
}
