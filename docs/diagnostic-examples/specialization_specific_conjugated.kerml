package SpecializationSpecificConjugated {
    type Flow;
    type Outlet;
    type Inlet ~ Outlet specializes Flow;
}
