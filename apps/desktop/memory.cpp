/*
 * Tunes glibc's malloc: trims free heap memory and caps the arena count.
 */
#include "apps/desktop/memory.h"

#include <malloc.h>

namespace mf {

namespace {

constexpr int kHeapArenas = 4;

}  // namespace

void release_free_memory() { malloc_trim(0); }

void limit_heap_arenas() { mallopt(M_ARENA_MAX, kHeapArenas); }

}  // namespace mf
