package InvalidVariationMemberKind {
    part def Engine;
    attribute def Volume;
    attribute capacity : Volume;
    variation part def EngineChoice :> Engine {
        variant part small :> capacity;
    }
}
