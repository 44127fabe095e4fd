package ViewRenderingInvalidOwner {
    part def Car {
        render Views::asTreeDiagram;
    }
}
