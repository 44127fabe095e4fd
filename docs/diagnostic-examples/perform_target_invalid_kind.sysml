package PerformTargetInvalidKind {
    part def Engine;
    part def Car {
        part engine : Engine;
        perform engine;
    }
}
