package UnsupportedReference {
    part def Engine {
        attribute mass;
    }
    part engine : Engine;
    attribute engineMass = $::UnsupportedReference::engine.mass;
}
