package UnsupportedPortUsageMember {
    metadata def Reviewed;
    port fuelIn {
        #Reviewed;
    }
}
