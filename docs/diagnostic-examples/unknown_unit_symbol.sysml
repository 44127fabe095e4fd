package UnknownUnitSymbol {
    private import ISQ::*;
    part def Furlong;
    part def Track {
        attribute length : LengthValue = 4.5 [Furlong];
    }
}
