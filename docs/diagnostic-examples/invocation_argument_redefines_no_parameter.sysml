package InvocationArgumentRedefinesNoParameter {
    calc def Scale {
        in x : ScalarValues::Real;
        attribute factor : ScalarValues::Real = 2.0;
        return : ScalarValues::Real = x * factor;
    }
    attribute scaled = Scale(x = 3.0, factor = 4.0);
}
