package UnsupportedViewDefinitionMember {
    metadata def Reviewed;
    view def Overview {
        #Reviewed;
    }
}
