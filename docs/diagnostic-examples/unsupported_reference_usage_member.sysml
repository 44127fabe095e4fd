package UnsupportedReferenceUsageMember {
    metadata def Reviewed;
    ref driver {
        #Reviewed;
    }
}
