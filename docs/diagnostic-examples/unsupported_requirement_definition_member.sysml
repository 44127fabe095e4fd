package UnsupportedRequirementDefinitionMember {
    requirement def MassLimit {
        require;
    }
}
