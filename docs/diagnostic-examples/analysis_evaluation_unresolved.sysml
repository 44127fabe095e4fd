package AnalysisEvaluationUnresolved {
    constraint ratio { 10 / 0 > 1 }
}
