// Program entry: joins the arguments into the command line and starts the
// game collection.
#include "game/program_start.h"
#include "runtime/command_line.h"

int main(int argc, char** argv) {
    CollectCommandLine(argc, argv);
    StartProgram();
}
