package UnsupportedActionUsageMember {
    metadata def Reviewed;
    action drive {
        #Reviewed;
    }
}
