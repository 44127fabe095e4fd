package FunctionResultParameterCount {
    function Sum {
        in a : ScalarValues::Real;
        return r : ScalarValues::Real;
        return s : ScalarValues::Real;
    }
}
