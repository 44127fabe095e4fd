package UnresolvedSpecializesReference {
    part def Car :> Vehicle;
}
