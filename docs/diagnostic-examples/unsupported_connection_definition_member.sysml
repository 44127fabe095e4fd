package UnsupportedConnectionDefinitionMember {
    metadata def Reviewed;
    connection def Pipe {
        #Reviewed;
    }
}
