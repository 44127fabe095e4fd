package IncompatibleQuantityDimensions {
    private import ISQ::*;
    private import SI::*;
    part def Car {
        attribute length : LengthValue = 4.5 [m];
        attribute mass : MassValue = 1200 [kg];
        attribute odd = length + mass;
    }
}
