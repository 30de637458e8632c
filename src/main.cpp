// gazconv: converts "lushgaz.txt" into "planet10.gaz" in the current
// directory. Arguments and the environment are ignored.
#include "conversion_run.h"

int main() { return gazconv::run_conversion(); }
