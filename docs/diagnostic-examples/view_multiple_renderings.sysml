package ViewMultipleRenderings {
    view carView : StandardViewDefinitions::GeneralView {
        render Views::asTreeDiagram;
        render Views::asElementTable;
    }
}
