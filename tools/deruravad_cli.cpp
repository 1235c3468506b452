// The engine's command-line runner.
#include "deruravad/command_line.h"

int main(int argc, char* argv[]) {
    return DP::RunImageCli(argc, argv);
}
