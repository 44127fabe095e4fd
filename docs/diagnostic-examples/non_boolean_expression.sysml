package NonBooleanExpression {
    part def Car {
        attribute mass : ScalarValues::Real;
        constraint { mass + 1 }
    }
}
