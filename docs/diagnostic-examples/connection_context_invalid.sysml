package ConnectionContextInvalid {
    part def Car {
        attribute speed;
        attribute mass;
        connect speed to mass;
    }
}
