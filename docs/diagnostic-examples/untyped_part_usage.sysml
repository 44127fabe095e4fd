package UntypedPartUsage {
    part engine;
}
