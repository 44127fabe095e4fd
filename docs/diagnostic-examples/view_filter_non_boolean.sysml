package ViewFilterNonBoolean {
    view carView : StandardViewDefinitions::GeneralView {
        filter 42;
    }
}
