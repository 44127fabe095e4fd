package UnsupportedPackageMember {
    metadata def Reviewed;
    package Drafts {
        #Reviewed;
    }
}
