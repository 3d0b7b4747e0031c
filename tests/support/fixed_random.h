// The random source of the generated test inputs: a fixed seed gives the same inputs on every run
// and every machine (std::mt19937 is specified exactly), so a failure shows again.
//
//     zolt::test::FixedRandom r(20261216u);
//     if (r.OneIn(4)) source += r.Pick(tokens);
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace zolt::test {

class FixedRandom {
public:
    explicit FixedRandom(std::uint32_t seed) : m_engine(seed) {}
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }  // both included
    int Below(int n) { return Between(0, n - 1); }
    bool OneIn(int n) { return Below(n) == 0; }
    std::uint8_t Byte() { return std::uint8_t(Below(256)); }
    template <class T>
    const T& Pick(const std::vector<T>& items) { return items[std::size_t(Below(int(items.size())))]; }

private:
    std::mt19937 m_engine;
};

}  // namespace zolt::test
