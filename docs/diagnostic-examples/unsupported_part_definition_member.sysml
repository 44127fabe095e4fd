package UnsupportedPartDefinitionMember {
    metadata def Reviewed;
    part def Vehicle {
        #Reviewed;
    }
}
