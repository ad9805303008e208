// Shared by every stage (README.md). Disjoint sets of the indices 0 … n − 1: union-find with path
// halving, for grouping faces into components, corners into fans and vertices into clusters.
#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace vx::solid {

// A set's root is its lowest index, so roots depend on the sets alone, not on the order of the unions.
class DisjointSets {
public:
    explicit DisjointSets(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }

    std::size_t root(std::size_t x) {
        while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
        return x;
    }
    void unite(std::size_t a, std::size_t b) {
        a = root(a);
        b = root(b);
        if (a != b) parent_[std::max(a, b)] = std::min(a, b);
    }
    std::size_t count() {
        std::size_t roots = 0;
        for (std::size_t x = 0; x < parent_.size(); ++x) roots += root(x) == x ? 1 : 0;
        return roots;
    }

private:
    std::vector<std::size_t> parent_;
};

}  // namespace vx::solid
