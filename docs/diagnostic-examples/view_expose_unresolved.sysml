package ViewExposeUnresolved {
    view carView : StandardViewDefinitions::GeneralView {
        expose Missing::*;
    }
}
