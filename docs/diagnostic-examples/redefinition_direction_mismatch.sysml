package RedefinitionDirectionMismatch {
    action def Fill { in attribute amount; }
    action def Drain :> Fill { out attribute :>> amount; }
}
