package UnsupportedCaseDefinitionMember {
    metadata def Reviewed;
    case def Inspection {
        #Reviewed;
    }
}
