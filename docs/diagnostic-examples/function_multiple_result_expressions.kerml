package FunctionMultipleResultExpressions {
    function Twice {
        return 1;
        2
    }
}
