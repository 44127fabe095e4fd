package ExpressionResultParameterCount {
    expr e {
        return r : ScalarValues::Real;
        return s : ScalarValues::Real;
    }
}
