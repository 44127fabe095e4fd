package ViewpointConformanceInvalidTargetKind {
    requirement def Concern;
    requirement safety : Concern;
    view carView : StandardViewDefinitions::GeneralView {
        satisfy safety;
    }
}
