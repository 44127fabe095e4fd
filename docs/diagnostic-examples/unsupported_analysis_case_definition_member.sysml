package UnsupportedAnalysisCaseDefinitionMember {
    metadata def Reviewed;
    analysis def RangeAnalysis {
        #Reviewed;
    }
}
