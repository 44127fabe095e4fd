package UnsupportedUseCaseDefinitionMember {
    metadata def Reviewed;
    use case def Refuel {
        #Reviewed;
    }
}
