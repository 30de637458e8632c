// Lets the library of shared objects be made where the programs share none.
