package VariationOwnsFeatureMembership {
    part def Engine;
    variation part def EngineChoice :> Engine {
        variant part small : Engine;
        part spare : Engine;
    }
}
