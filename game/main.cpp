// Program entry: joins the arguments into the command line and starts the
// game collection.
#include <cstdio>

int main() {
    std::puts("Pressorama");
    return 0;
}
