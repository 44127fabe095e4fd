package DecisionNodeMultipleIncoming {
    action def Drive {
        action ignite;
        action brake;
        action go;
        decide choice;
        first ignite then choice;
        first brake then choice;
        first choice then go;
    }
}
