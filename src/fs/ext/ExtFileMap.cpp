/*
 * Maps an ext inode's logical blocks to volume blocks and returns them as merged runs in a
 * FileMap. mapInode picks BlockMapWalk for the classic 12 direct pointers plus single, double and
 * triple indirect blocks, or ExtentWalk for an extent tree. Both read the map's own blocks through
 * readNode, which prefers the caller's MapNodeReader to the device. Both refuse out-of-volume and
 * already visited blocks, setting FileMap::damaged instead of failing. Extent leaves are gathered,
 * sorted and trimmed of overlaps before RunBuilder merges them.
 */
#include "fs/ext/ExtFileMap.h"

#include <algorithm>
#include <unordered_set>

namespace quorvel::extfmt {

namespace {

constexpr std::size_t kDirectPointers = 12;

// Appends a run, or extends the last one when the new run follows it both logically and physically
// with the same zeros flag: last {0, 100, 3} plus add(3, 103, 2) becomes {0, 100, 5}. Callers add
// in ascending logical order.
class RunBuilder {
 public:
  explicit RunBuilder(FileMap& map) : map_(map) {}
  void add(std::uint64_t logical, std::uint64_t physical, std::uint64_t count, bool zeros) {
    if (count == 0) return;
    if (!map_.runs.empty()) {
      MappedRun& last = map_.runs.back();
      if (last.zeros == zeros && last.logical + last.count == logical && last.physical + last.count == physical) {
        last.count += count;
        return;
      }
    }
    map_.runs.push_back({logical, physical, count, zeros});
  }

 private:
  FileMap& map_;
};

bool readNode(const BlockDevice& device, const MapNodeReader& nodes, std::uint64_t block, std::span<std::uint8_t> out) {
  return nodes ? nodes(block, out) : device.readBlock(block, out);
}

class BlockMapWalk {
 public:
  BlockMapWalk(const BlockDevice& device, const MapNodeReader& nodes, std::uint64_t limit, FileMap& map)
      : device_(device), nodes_(nodes), limit_(limit), map_(map), runs_(map), perBlock_(device.blockSize / 4) {
    // What a file of `limit` blocks needs at most, at every level.
    budget_ = 3 + limit / perBlock_ + limit / perBlock_ / perBlock_ + 2;
  }

  void walk(Bytes area) {
    std::uint64_t logical = 0;
    // Direct pointers cover logical 0 to 11; area slots 12, 13 and 14 then cover perBlock_, its
    // square and its cube, so with 1024 per block the double indirect starts at logical 1036.
    for (std::size_t i = 0; i < kDirectPointers && logical < limit_; ++i, ++logical) pointer(le32(area, i * 4), logical);
    std::uint64_t span = 1;
    for (int level = 1; level <= 3 && logical < limit_; ++level) {
      span *= perBlock_;
      indirect(le32(area, (kDirectPointers + level - 1) * 4), level, logical);
      logical += span;
    }
  }

 private:
  void pointer(std::uint32_t block, std::uint64_t logical) {
    if (block == 0) return;  // a hole
    // An out-of-volume pointer drops that one block; the walk goes on.
    if (!device_.holds(block)) {
      map_.damaged = true;
      return;
    }
    runs_.add(logical, block, 1, false);
  }

  // The blocks that an indirect block of `level` maps from `logical` on.
  void indirect(std::uint32_t block, int level, std::uint64_t logical) {
    if (block == 0 || logical >= limit_) return;
    // A damaged map may name one indirect block many times over, or itself.
    if (!device_.holds(block) || budget_ == 0 || !visited_.insert(block).second) {
      map_.damaged = true;
      return;
    }
    // Each indirect block spends one unit, so a map naming more blocks than a file of limit_
    // blocks could need stops early.
    --budget_;
    std::vector<std::uint8_t> data(device_.blockSize);
    // A failed read marks the map damaged but still walks the buffer, which starts zeroed; zero
    // pointers read as holes.
    if (!readNode(device_, nodes_, block, data)) map_.damaged = true;
    std::uint64_t span = 1;
    // Each child of a level-L block covers perBlock_ to the power L - 1 logical blocks.
    for (int l = 1; l < level; ++l) span *= perBlock_;
    for (std::uint64_t i = 0; i < perBlock_ && logical < limit_; ++i, logical += span) {
      const std::uint32_t child = le32(data, i * 4);
      if (level == 1)
        pointer(child, logical);
      else
        indirect(child, level - 1, logical);
    }
  }

  const BlockDevice& device_;
  const MapNodeReader& nodes_;
  std::uint64_t limit_;
  FileMap& map_;
  RunBuilder runs_;
  std::uint64_t perBlock_;
  std::uint64_t budget_ = 0;
  std::unordered_set<std::uint64_t> visited_;
};

class ExtentWalk {
 public:
  ExtentWalk(const BlockDevice& device, const MapNodeReader& nodes, std::uint64_t limit, FileMap& map)
      : device_(device), nodes_(nodes), limit_(limit), map_(map) {}

  void walk(Bytes node, std::optional<std::uint16_t> expectedDepth) {
    const ExtentHeader h = decodeExtentHeader(node);
    // The root node, the inode's own area, may have any depth; every child must have its parent's
    // depth minus one.
    if (!headerFits(h, node.size()) || (expectedDepth && h.depth != *expectedDepth)) {
      map_.damaged = true;
      return;
    }
    if (h.depth == 0) {
      for (std::size_t i = 0; i < h.entries; ++i) leaf(decodeExtentLeaf(node, i));
      return;
    }
    std::vector<std::uint8_t> child(device_.blockSize);
    for (std::size_t i = 0; i < h.entries; ++i) {
      const ExtentIndex index = decodeExtentIndex(node, i);
      // Indexes are taken in order, and the rest dropped once one starts at or past the limit.
      if (index.logical >= limit_) break;
      // Each node is read once: a damaged index can name one node many times.
      if (!device_.holds(index.child) || !visited_.insert(index.child).second ||
          !readNode(device_, nodes_, index.child, child)) {
        map_.damaged = true;
        continue;
      }
      // Depth falls by one at every level, so the walk cannot loop.
      walk(child, static_cast<std::uint16_t>(h.depth - 1));
    }
  }

  // Leaves as found, unsorted; mapInode orders and trims them.
  std::vector<ExtentLeaf> leaves;

 private:
  void leaf(const ExtentLeaf& e) {
    if (e.length == 0 || e.logical >= limit_) return;
    // The whole extent must lie in the volume; one partly outside is dropped entirely.
    if (!device_.holds(e.start, e.length)) {
      map_.damaged = true;
      return;
    }
    leaves.push_back(e);
  }

  const BlockDevice& device_;
  const MapNodeReader& nodes_;
  std::uint64_t limit_;
  FileMap& map_;
  std::unordered_set<std::uint64_t> visited_;
};

}  // namespace

bool BlockDevice::readBlock(std::uint64_t block, std::span<std::uint8_t> out, ReadAhead* ahead) const {
  // Out-of-volume blocks, block 0 included, come back as zeros with false.
  if (!holds(block)) {
    std::fill(out.begin(), out.end(), 0);
    return false;
  }
  return ahead ? ahead->read(block * blockSize, out) : view.read(block * blockSize, out);
}

FileMap mapInode(const Inode& inode, const BlockDevice& device, std::uint64_t logicalLimit, const MapNodeReader& nodes) {
  FileMap map;
  // Blocks under 1024 bytes and inline-data inodes give an empty map, not a damaged one.
  if (device.blockSize < 1024 || inode.hasInlineData()) return map;
  const Bytes area(inode.blockArea.data(), inode.blockArea.size());
  if (!inode.usesExtents()) {
    BlockMapWalk(device, nodes, logicalLimit, map).walk(area);
    return map;
  }
  ExtentWalk walk(device, nodes, logicalLimit, map);
  walk.walk(area, std::nullopt);
  std::sort(walk.leaves.begin(), walk.leaves.end(),
            [](const ExtentLeaf& a, const ExtentLeaf& b) { return a.logical < b.logical; });
  RunBuilder runs(map);
  std::uint64_t next = 0;  // overlapping extents of a damaged tree: the first one wins
  for (const ExtentLeaf& e : walk.leaves) {
    std::uint64_t logical = e.logical;
    std::uint64_t start = e.start;
    // Every leaf starts below logicalLimit, so this cannot wrap; an extent crossing the limit is
    // cut at it.
    std::uint64_t count = std::min<std::uint64_t>(e.length, logicalLimit - logical);
    // Example: leaves [0, 10) then [5, 15): the second is cut to logical 10, start + 5, count 5.
    if (logical < next) {
      map.damaged = true;
      const std::uint64_t skip = next - logical;
      if (skip >= count) continue;
      logical += skip;
      start += skip;
      count -= skip;
    }
    // Uninitialised extents become zeros runs.
    runs.add(logical, start, count, e.uninitialised);
    next = logical + count;
  }
  return map;
}

}  // namespace quorvel::extfmt
