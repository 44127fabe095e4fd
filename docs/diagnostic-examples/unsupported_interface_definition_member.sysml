package UnsupportedInterfaceDefinitionMember {
    metadata def Reviewed;
    interface def FuelInterface {
        #Reviewed;
    }
}
