package InvalidAllocationEndpoints {
    part def Computer;
    part computer : Computer;
    part def System {
        allocation software allocate (computer);
    }
}
