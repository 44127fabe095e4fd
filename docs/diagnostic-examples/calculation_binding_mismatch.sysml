package CalculationBindingMismatch {
    private import ScalarValues::*;
    calc def Area { in width : Real; in height : Real; return : Real = width * height; }
    attribute floor = Area(4.0);
}
