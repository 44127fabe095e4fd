package IncompatibleSubsetRedefineKind {
    part def Car {
        port socket;
        part wheel :> socket;
    }
}
