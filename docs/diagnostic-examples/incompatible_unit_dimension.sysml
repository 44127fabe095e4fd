package IncompatibleUnitDimension {
    private import ISQ::*;
    private import SI::*;
    part def Car {
        attribute length : LengthValue = 4.5 [kg];
    }
}
