// Shared by the check, snap, Boolean and settle stages (README.md). Boxes filed in a uniform grid: which
// boxes of a set a query box may meet, in linear time; and the cell hash of the grids too large to store.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <CGAL/Bbox_3.h>

namespace vx::solid {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// The bucket of cell (i, j, k) among mask + 1 buckets (a power of two), for grids too large to store
// every cell: the self-intersection search and the search for touching sheets.
inline std::size_t cell_bucket(std::int64_t i, std::int64_t j, std::int64_t k, std::size_t mask) {
    std::uint64_t h = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
    h ^= static_cast<std::uint64_t>(k) * 0x165667B19E3779F9ull + (h >> 32);
    h ^= h >> 31;
    return static_cast<std::size_t>(h) & mask;
}

// A box and the index it stands for.
struct Box {
    CGAL::Bbox_3 box;
    std::size_t index;
};

// Boxes filed by the cells of a uniform grid they cover: a query box then meets only the boxes filed in
// its cells. Linear, where the library's box intersection spends most of its time sorting; the boxes
// here are triangles and points of tessellations, of similar sizes.
struct Cells {
    double origin[3] = {0, 0, 0};
    double size = 1;
    double per_unit = 1;  // 1 / size
    std::int64_t count[3] = {1, 1, 1};
    std::vector<std::uint32_t> start;  // per cell, where its boxes begin in `filed`
    std::vector<std::uint32_t> filed;  // positions in the box list
};

inline std::int64_t cell_of(const Cells& c, double x, int axis) {
    // Truncation is the floor here: negatives (and NaN) are cell 0.
    const double i = (x - c.origin[axis]) * c.per_unit;
    if (!(i > 0)) return 0;
    const std::int64_t last = c.count[axis] - 1;
    return i >= static_cast<double>(last) ? last : static_cast<std::int64_t>(i);
}

template <class F>
void for_each_cell(const Cells& c, const CGAL::Bbox_3& b, F&& f) {
    const std::int64_t lo[3] = {cell_of(c, b.xmin(), 0), cell_of(c, b.ymin(), 1), cell_of(c, b.zmin(), 2)};
    const std::int64_t hi[3] = {cell_of(c, b.xmax(), 0), cell_of(c, b.ymax(), 1), cell_of(c, b.zmax(), 2)};
    for (std::int64_t i = lo[0]; i <= hi[0]; ++i)
        for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
            for (std::int64_t k = lo[2]; k <= hi[2]; ++k)
                f(static_cast<std::size_t>((i * c.count[1] + j) * c.count[2] + k));
}

// Cells as large as the boxes on average, and no smaller than the spacing of as many points spread
// through the whole box: at most a few cells per box, and a few filings per cell.
inline Cells file_boxes(const std::vector<Box>& boxes) {
    Cells c;
    CGAL::Bbox_3 all;
    double mean = 0;
    for (const Box& b : boxes) {
        all += b.box;
        mean += std::max({b.box.xmax() - b.box.xmin(), b.box.ymax() - b.box.ymin(), b.box.zmax() - b.box.zmin()});
    }
    const double n = static_cast<double>(std::max<std::size_t>(boxes.size(), 1));
    double span = 0;
    for (int a = 0; a < 3; ++a) {
        c.origin[a] = all.min(a);
        span = std::max(span, all.max(a) - all.min(a));
    }
    c.size = std::max({mean / n, span / std::cbrt(n), 1e-300});
    c.per_unit = 1 / c.size;
    for (int a = 0; a < 3; ++a)
        c.count[a] = std::min<std::int64_t>(static_cast<std::int64_t>((all.max(a) - all.min(a)) * c.per_unit) + 1, 1 << 20);
    c.start.assign(static_cast<std::size_t>(c.count[0] * c.count[1] * c.count[2]) + 1, 0);
    for (const Box& b : boxes) for_each_cell(c, b.box, [&](std::size_t cell) { ++c.start[cell + 1]; });
    for (std::size_t i = 1; i < c.start.size(); ++i) c.start[i] += c.start[i - 1];
    c.filed.resize(c.start.back());
    std::vector<std::uint32_t> fill(c.start.begin(), c.start.end() - 1);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for_each_cell(c, boxes[i].box, [&](std::size_t cell) { c.filed[fill[cell]++] = static_cast<std::uint32_t>(i); });
    return c;
}

// The index pairs (one of each list) of the boxes that meet, sorted. The second list is filed, the
// first looked up.
inline Pairs meeting(const std::vector<Box>& queries, const std::vector<Box>& boxes) {
    Pairs out;
    if (queries.empty() || boxes.empty()) return out;
    const Cells cells = file_boxes(boxes);
    std::vector<std::uint32_t> seen(boxes.size(), UINT32_MAX);  // the last query that met the box
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const CGAL::Bbox_3& box = queries[q].box;
        const auto stamp = static_cast<std::uint32_t>(q);
        for_each_cell(cells, box, [&](std::size_t cell) {
            for (std::uint32_t f = cells.start[cell]; f < cells.start[cell + 1]; ++f) {
                const std::uint32_t i = cells.filed[f];
                if (seen[i] == stamp) continue;
                seen[i] = stamp;
                if (CGAL::do_overlap(box, boxes[i].box)) out.emplace_back(queries[q].index, boxes[i].index);
            }
        });
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace vx::solid
