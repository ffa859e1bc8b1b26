#pragma once

namespace mf {

// Gives the heap's free pages back to the system. Every thread that allocates gets a heap arena
// of its own, and an arena keeps what was freed in it: without this each command thread would
// hold on to the high-water mark of the largest listing it ever built, and the index refresh to
// that of the first build. Takes a few milliseconds; call it after large work, off the main loop.
void release_free_memory();

// Lets all threads share a few heap arenas instead of one for nearly every thread: the command
// and index threads take turns at building large listings and answers, and with an arena each,
// every one kept what it last freed. Call it first, before any thread starts.
void limit_heap_arenas();

}  // namespace mf
