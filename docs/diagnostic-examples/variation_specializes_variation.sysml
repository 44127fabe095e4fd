package VariationSpecializesVariation {
    part def Engine;
    variation part def EngineChoice :> Engine {
        variant part small : Engine;
    }
    variation part def NarrowChoice :> EngineChoice {
        variant part tiny : Engine;
    }
}
