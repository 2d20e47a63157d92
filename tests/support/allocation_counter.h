#pragma once

// Counts the process's heap allocations, for tests that a path makes none.
// Linking allocation_counter.cpp replaces the global operator new and delete
// of the whole test program.
namespace lumbox::testing_alloc {

// Every operator new so far, plain, array and nothrow (the standard library's
// temporary buffers, as stable_sort's, ask for nothrow memory).
long Allocations();

}  // namespace lumbox::testing_alloc
