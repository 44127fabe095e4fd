package UnsupportedStateDefinitionMember {
    metadata def Reviewed;
    state def Modes {
        #Reviewed;
    }
}
