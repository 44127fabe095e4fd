package VariantOutsideVariation {
    part def Engine;
    part def Car {
        variant part small : Engine;
    }
}
