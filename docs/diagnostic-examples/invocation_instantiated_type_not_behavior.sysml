package InvocationInstantiatedTypeNotBehavior {
    part def Engine;
    attribute built = Engine(1);
}
