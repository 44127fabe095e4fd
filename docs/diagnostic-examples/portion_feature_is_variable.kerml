package PortionFeatureIsVariable {
    class Car {
        portion var feature moment : Car;
    }
}
