package UseCaseIncludeInvalidTarget {
    action def Pay;
    use case def Shop {
        action pay : Pay;
        include pay;
    }
}
