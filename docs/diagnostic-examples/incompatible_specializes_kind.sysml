package IncompatibleSpecializesKind {
    port def Socket;
    part def Plug :> Socket;
}
