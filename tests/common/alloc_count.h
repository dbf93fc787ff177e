// Counts the allocations of this test program while counting is on, to show that an audio
// path allocates nothing. Linking it replaces operator new (and, natively with glibc and no
// sanitizer, malloc and calloc) for the whole program.
#pragma once

// Starts counting from zero, or stops; the count stays readable after the stop.
void TEST_CountAllocations(bool on);
long TEST_Allocations();
