package ViewRenderingInvalidTarget {
    part def Car;
    part car : Car;
    view carView : StandardViewDefinitions::GeneralView {
        render car;
    }
}
