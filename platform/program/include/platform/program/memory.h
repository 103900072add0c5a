// The allocator's policy of a service program.
#pragma once

namespace platform::program {

// Caps the allocator's per-thread heaps (arenas) at one per core, and at 8.
// The allocator would make up to 8 per core, a new one for each thread that
// allocates while the others are in use, and keeps each for the whole run:
// a program with dozens of threads that allocate a little at start and then
// sleep holds dozens of them, each with its own free pages. Threads beyond
// the cap share the arenas there are; their small allocations mostly stay
// in each thread's own cache, so sharing costs little.
// MALLOC_ARENA_MAX or glibc.malloc.arena_max in GLIBC_TUNABLES set in the
// environment are kept. Call it first in main, before any thread starts.
void LimitMallocArenas();

}  // namespace platform::program
