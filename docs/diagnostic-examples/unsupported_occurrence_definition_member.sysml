package UnsupportedOccurrenceDefinitionMember {
    metadata def Reviewed;
    occurrence def Trip {
        #Reviewed;
    }
}
