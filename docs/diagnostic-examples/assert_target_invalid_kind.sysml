package AssertTargetInvalidKind {
    part def Engine;
    part def Car {
        part engine : Engine;
        assert engine;
    }
}
