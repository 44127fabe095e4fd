package InvalidBinaryConnectionLikeEndCount {
    part def Task;
    part def Processor;
    allocation def Assignment {
        end part task : Task;
        end part primary : Processor;
        end part backup : Processor;
    }
}
