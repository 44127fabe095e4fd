package UnsupportedPortDefinitionMember {
    metadata def Reviewed;
    port def FuelPort {
        #Reviewed;
    }
}
