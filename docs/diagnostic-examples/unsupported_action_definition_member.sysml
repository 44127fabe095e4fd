package UnsupportedActionDefinitionMember {
    metadata def Reviewed;
    action def Drive {
        #Reviewed;
    }
}
