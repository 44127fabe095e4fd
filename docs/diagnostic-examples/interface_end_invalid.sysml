package InterfaceEndInvalid {
    port def Socket;
    interface def Link {
        end port plug;
        end port socket : Socket;
    }
}
