package UnsupportedRenderingDefinitionMember {
    metadata def Reviewed;
    rendering def Tabular {
        #Reviewed;
    }
}
