package UnsupportedPartUsageMember {
    metadata def Reviewed;
    part def Vehicle;
    part vehicle : Vehicle {
        #Reviewed;
    }
}
