package UnsupportedVerificationCaseDefinitionMember {
    metadata def Reviewed;
    verification def MassTest {
        #Reviewed;
    }
}
