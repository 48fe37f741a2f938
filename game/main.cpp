// Program entry: joins the arguments into the command line and starts the
// game collection.
#include "runtime/command_line.h"

#include <cstdio>

int main(int argc, char** argv) {
    CollectCommandLine(argc, argv);
    std::puts("Pressorama");
    return 0;
}
