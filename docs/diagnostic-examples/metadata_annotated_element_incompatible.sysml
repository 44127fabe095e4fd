package MetadataAnnotatedElementIncompatible {
    private import Metaobjects::SemanticMetadata;
    metadata def PartsOnly {
        :>> annotatedElement : SysML::PartUsage;
    }
    attribute def Mass;
    metadata PartsOnly about Mass;
}
