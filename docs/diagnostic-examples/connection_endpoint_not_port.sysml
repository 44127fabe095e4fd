package ConnectionEndpointNotPort {
    port def Socket;
    part def Engine;
    part def Car {
        part engine : Engine;
        port socket : Socket;
        connect engine to socket;
    }
}
