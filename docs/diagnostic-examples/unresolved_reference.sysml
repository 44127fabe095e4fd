package UnresolvedReference {
    part def Car {
        attribute mass = weight;
    }
}
