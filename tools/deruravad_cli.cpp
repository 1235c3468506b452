// The engine's command-line runner.
#include <malloc.h>

#include "deruravad/command_line.h"

namespace {

// Heaps the allocator may keep for the run's threads. Each thread would otherwise get one of its own: the
// walk's and hash's workers leave freed blocks in theirs that the saving thread cannot reuse, which adds
// about 6 MB to a run's peak over a large tree at no measurable gain in time.
constexpr int kAllocatorHeaps = 2;

}  // namespace

int main(int argc, char* argv[]) {
    ::mallopt(M_ARENA_MAX, kAllocatorHeaps);
    return DP::RunImageCli(argc, argv);
}
