// Shared by the check, snap, Boolean and settle stages (README.md). The one uniform grid of hashed cells:
// which boxes of a set a query box may meet, in linear time.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <CGAL/Bbox_3.h>

namespace vx::solid {

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// The bucket of cell (i, j, k) among mask + 1 buckets (a power of two).
inline std::size_t cell_bucket(std::int64_t i, std::int64_t j, std::int64_t k, std::size_t mask) {
    std::uint64_t h = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(j) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
    h ^= static_cast<std::uint64_t>(k) * 0x165667B19E3779F9ull + (h >> 32);
    h ^= h >> 31;
    return static_cast<std::size_t>(h) & mask;
}

// Cells of side 1 / per_unit from `origin`, hashed into mask + 1 buckets (a power of two), so that a
// grid finer than could be stored costs only what its boxes fill. A coordinate before the first cell or
// beyond the last on an axis falls in that cell.
struct CellGrid {
    double origin[3] = {0, 0, 0};
    double per_unit = 1;
    std::int64_t last[3] = {0, 0, 0};
    std::size_t mask = 0;

    std::int64_t cell(double x, int axis) const {
        // Truncation is the floor here: negatives (and NaN) are cell 0.
        const double i = (x - origin[axis]) * per_unit;
        if (!(i > 0)) return 0;
        return i >= static_cast<double>(last[axis]) ? last[axis] : static_cast<std::int64_t>(i);
    }
    std::size_t bucket(std::int64_t i, std::int64_t j, std::int64_t k) const { return cell_bucket(i, j, k, mask); }
    // f(bucket, i, j, k) for every cell the box covers.
    template <class F>
    void for_each_cell(const CGAL::Bbox_3& b, F&& f) const {
        const std::int64_t lo[3] = {cell(b.xmin(), 0), cell(b.ymin(), 1), cell(b.zmin(), 2)};
        const std::int64_t hi[3] = {cell(b.xmax(), 0), cell(b.ymax(), 1), cell(b.zmax(), 2)};
        for (std::int64_t i = lo[0]; i <= hi[0]; ++i)
            for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
                for (std::int64_t k = lo[2]; k <= hi[2]; ++k) f(bucket(i, j, k), i, j, k);
    }
};

// Cells per axis at the most, so that the hashes of cells stay apart.
constexpr std::int64_t kMostCells = std::int64_t{1} << 20;

// Buckets for `count` entries: a power of two, at least twice as many.
inline std::size_t buckets_for(std::size_t count) {
    std::size_t buckets = 16;
    while (buckets < 2 * count) buckets *= 2;
    return buckets;
}

// A box and the index it stands for.
struct Box {
    CGAL::Bbox_3 box;
    std::size_t index;
};

// Boxes filed by the cells they cover: a query box then meets only the boxes filed in the buckets of
// its cells (and some of other cells that share a bucket). Linear, where the library's box intersection
// spends most of its time sorting; the boxes here are triangles and points of tessellations, of
// similar sizes.
struct Cells {
    CellGrid grid;
    std::vector<std::uint32_t> start;  // per bucket, where its boxes begin in `filed`
    std::vector<std::uint32_t> filed;  // positions in the box list, once per cell a box covers
};

// f(k) for each position in the box list filed in a bucket of a cell `b` covers; a position may come
// more than once.
template <class F>
void for_each_filed(const Cells& c, const CGAL::Bbox_3& b, F&& f) {
    c.grid.for_each_cell(b, [&](std::size_t bucket, std::int64_t, std::int64_t, std::int64_t) {
        for (std::uint32_t k = c.start[bucket]; k < c.start[bucket + 1]; ++k) f(c.filed[k]);
    });
}

// Cells `side` wide, or where that is 0, as large as the boxes on average and no smaller than the
// spacing of as many points spread through the whole box: at most a few cells per box, and a few
// filings per cell.
inline Cells file_boxes(const std::vector<Box>& boxes, double side = 0) {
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
        c.grid.origin[a] = all.min(a);
        span = std::max(span, all.max(a) - all.min(a));
    }
    c.grid.per_unit = 1 / (side > 0 ? side : std::max({mean / n, span / std::cbrt(n), 1e-300}));
    for (int a = 0; a < 3; ++a)
        c.grid.last[a] = std::min<std::int64_t>(static_cast<std::int64_t>((all.max(a) - all.min(a)) * c.grid.per_unit), kMostCells - 1);
    std::size_t filings = 0;
    for (const Box& b : boxes) c.grid.for_each_cell(b.box, [&](std::size_t, std::int64_t, std::int64_t, std::int64_t) { ++filings; });
    c.grid.mask = buckets_for(filings) - 1;
    c.start.assign(c.grid.mask + 2, 0);
    for (const Box& b : boxes)
        c.grid.for_each_cell(b.box, [&](std::size_t bucket, std::int64_t, std::int64_t, std::int64_t) { ++c.start[bucket + 1]; });
    for (std::size_t i = 1; i < c.start.size(); ++i) c.start[i] += c.start[i - 1];
    c.filed.resize(c.start.back());
    std::vector<std::uint32_t> fill(c.start.begin(), c.start.end() - 1);
    for (std::size_t i = 0; i < boxes.size(); ++i)
        c.grid.for_each_cell(boxes[i].box, [&](std::size_t bucket, std::int64_t, std::int64_t, std::int64_t) {
            c.filed[fill[bucket]++] = static_cast<std::uint32_t>(i);
        });
    return c;
}

// The index pairs (one of each list) of the boxes that meet and that `keep` (query index, box index)
// takes, sorted. The second list is filed, the first looked up.
template <class Keep>
Pairs meeting(const std::vector<Box>& queries, const std::vector<Box>& boxes, Keep&& keep) {
    Pairs out;
    if (queries.empty() || boxes.empty()) return out;
    const Cells cells = file_boxes(boxes);
    std::vector<std::uint32_t> seen(boxes.size(), UINT32_MAX);  // the last query that met the box
    for (std::size_t q = 0; q < queries.size(); ++q) {
        const CGAL::Bbox_3& box = queries[q].box;
        const auto stamp = static_cast<std::uint32_t>(q);
        for_each_filed(cells, box, [&](std::uint32_t i) {
            if (seen[i] == stamp) return;
            seen[i] = stamp;
            if (keep(queries[q].index, boxes[i].index) && CGAL::do_overlap(box, boxes[i].box))
                out.emplace_back(queries[q].index, boxes[i].index);
        });
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline Pairs meeting(const std::vector<Box>& queries, const std::vector<Box>& boxes) {
    return meeting(queries, boxes, [](std::size_t, std::size_t) { return true; });
}

}  // namespace vx::solid
