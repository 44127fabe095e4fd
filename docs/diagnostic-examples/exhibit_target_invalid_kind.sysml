package ExhibitTargetInvalidKind {
    action def Drive;
    part def Car {
        action drive : Drive;
        exhibit drive;
    }
}
