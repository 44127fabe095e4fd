package SuccessionEndpointInvalid {
    action def Drive {
        attribute speed;
        action go;
        first speed then go;
    }
}
