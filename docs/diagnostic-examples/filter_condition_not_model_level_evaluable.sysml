package FilterConditionNotModelLevelEvaluable {
    part def Car { attribute fast : ScalarValues::Boolean; }
    package Fast {
        private import Car::*;
        filter Car::fast;
    }
}
