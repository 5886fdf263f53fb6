#include "FailingAllocation.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace {
std::atomic<bool> failNext{false};
}  // namespace

namespace fourier_test {

void FailNextNothrowArrayAllocation() {
  failNext.store(true);
}

}  // namespace fourier_test

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failNext.exchange(false)) {
    return nullptr;
  }
  try {
    // Served by the ordinary array operator new, so that the matching
    // operator delete[] (and the sanitizers' bookkeeping) stays the default.
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}
