package AmbiguousLibraryAnchor {
    item def Cargo;
    item cargo : Cargo;
}
