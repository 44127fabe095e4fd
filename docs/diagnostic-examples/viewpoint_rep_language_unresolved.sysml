package ViewpointRepLanguageUnresolved {
    viewpoint def Concise {
        rep terse /* Qapla' */
    }
}
