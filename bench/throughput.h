// What the throughput benchmarks share: the random stream they carry and
// the figures they print (elapsed seconds, MB/s, the median of rounds).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

inline double MBps(std::size_t bytes, double seconds) {
  return bytes / 1e6 / seconds;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The same `seed` gives the same bytes, run after run.
inline std::vector<std::uint8_t> RandomStream(std::size_t size, std::uint64_t seed) {
  std::vector<std::uint8_t> v(size + 8);
  std::mt19937_64 rng(seed);
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t r = rng();
    std::memcpy(&v[i], &r, 8);
  }
  v.resize(size);
  return v;
}

}  // namespace bench
