package InvocationDuplicateParameterRedefinition {
    calc def Double { in x : ScalarValues::Real; return : ScalarValues::Real = x * 2; }
    attribute twice = Double(x = 3.0, x = 4.0);
}
