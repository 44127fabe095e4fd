package ExpressionMultipleResultExpressions {
    expr twice {
        return 1;
        2
    }
}
