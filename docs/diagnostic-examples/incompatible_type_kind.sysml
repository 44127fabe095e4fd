package IncompatibleTypeKind {
    port def Socket;
    part plug : Socket;
}
