package NonConvergedResolution {
    alias Motor for Engine;
    alias Engine for Motor;
    part engine : Engine;
}
