// Polling for what a step of a test should bring about, within a bound.
#pragma once

#include <chrono>
#include <thread>

// Whether the test holds within the bound (checked every 20 ms).
template <class Done>
bool eventually(Done done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto limit = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
