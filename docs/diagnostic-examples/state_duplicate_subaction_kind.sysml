package StateDuplicateSubactionKind {
    action def Warm;
    action def Light;
    state def Heater {
        entry action warm : Warm;
        entry action light : Light;
    }
}
