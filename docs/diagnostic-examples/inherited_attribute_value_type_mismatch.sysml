package InheritedAttributeValueTypeMismatch {
    enum def Color { red; green; }
    part def Car { attribute color : Color; }
    part def RedCar :> Car { attribute color = "red"; }
}
