package AnalysisConstraintFailed {
    private import ScalarValues::*;
    analysis def MassCheck {
        subject car;
        attribute mass : Real = 1500.0;
        assert constraint { mass < 1000.0 }
    }
}
