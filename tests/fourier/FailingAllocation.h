#pragma once

// Test seam for the one thing a test cannot bring about on demand: the heap
// refusing an array. The test binary replaces the nothrow array form of
// operator new; after FailNextNothrowArrayAllocation() the next such request
// returns null, all others are served by the ordinary operator new[].
namespace fourier_test {

void FailNextNothrowArrayAllocation();

}  // namespace fourier_test
