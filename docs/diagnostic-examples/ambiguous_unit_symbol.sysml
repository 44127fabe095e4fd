package AmbiguousUnitSymbol {
    private import ISQ::*;
    package Imperial { attribute <fur> furlong : LengthUnit; }
    package Racing { attribute <fur> furlong : LengthUnit; }
    private import Imperial::*;
    private import Racing::*;
    part def Track {
        attribute length : LengthValue = 4.5 [furlong];
    }
}
