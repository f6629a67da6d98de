#include "fs/fatfamily/ClusterArea.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace quorvel::fatfmt {

namespace {
constexpr std::uint64_t kRunBytes = 1024 * 1024;  // one read covers up to this much

// The clusters one chain has passed, kept as runs: a file chain is mostly
// runs, so this stays small where a bit per cluster would not.
class ChainVisits {
 public:
  // False when the chain has been at this cluster before.
  bool visit(std::uint32_t cluster) {
    auto after = runs_.upper_bound(cluster);
    if (after != runs_.begin()) {
      const auto before = std::prev(after);
      if (cluster < before->second) return false;
      if (cluster == before->second) {
        before->second = std::uint64_t{cluster} + 1;
        if (after != runs_.end() && after->first == before->second) {
          before->second = after->second;
          runs_.erase(after);
        }
        return true;
      }
    }
    if (after != runs_.end() && after->first == std::uint64_t{cluster} + 1) {
      const std::uint64_t end = after->second;
      runs_.erase(after);
      runs_.emplace(cluster, end);
      return true;
    }
    runs_.emplace(cluster, std::uint64_t{cluster} + 1);
    return true;
  }

 private:
  std::map<std::uint32_t, std::uint64_t> runs_;  // first cluster -> one past the last
};

bool claim(ClusterClaims* claims, std::uint32_t cluster) {
  if (!claims) return true;
  if (cluster >= claims->size() || (*claims)[cluster]) return false;
  (*claims)[cluster] = true;
  return true;
}
}  // namespace

void ClusterArea::forEachRun(const Placement& placement, ClusterClaims* claims,
                             const std::function<bool(const Run&)>& visit) const {
  if (placement.length == 0 || !fat_ || clusterSize_ == 0) return;
  std::uint64_t remaining = placement.length;
  std::uint32_t cluster = placement.firstCluster;
  // A chain ends at a cluster it has passed; a run cannot come back.
  ChainVisits visits;
  const auto take = [&](std::uint32_t c) { return claim(claims, c) && (placement.contiguous || visits.visit(c)); };
  if (!fat_->isCluster(cluster) || !take(cluster)) return;
  // A chain cannot be longer than the volume has clusters; that bounds a cycle.
  std::uint64_t steps = fat_->clusterCount();
  const std::uint64_t lastCluster = std::uint64_t{fat_->clusterCount()} + 1;
  while (true) {
    Run run{cluster, 1, 0};
    bool more = false;
    if (placement.contiguous && !claims) {
      // One stretch, as long as the length asks or the volume reaches.
      const std::uint64_t wanted = remaining / clusterSize_ + (remaining % clusterSize_ != 0);
      run.clusters = std::min(wanted, lastCluster - cluster + 1);
    } else {
      while (run.clusters * clusterSize_ < remaining) {
        std::optional<std::uint32_t> next;
        if (placement.contiguous) {
          if (fat_->isCluster(std::uint64_t{cluster} + 1)) next = cluster + 1;
        } else if (steps-- > 0) {
          next = fat_->nextCluster(cluster);
        }
        if (!next || !take(*next)) break;
        cluster = *next;
        if (cluster != run.first + run.clusters) {
          more = true;
          break;
        }
        ++run.clusters;
      }
    }
    run.bytes = std::min(remaining, run.clusters * clusterSize_);
    remaining -= run.bytes;
    if (!visit(run) || !more || remaining == 0) return;
  }
}

ReadOutcome ClusterArea::read(const Placement& placement, ContentSink& sink, ClusterClaims* claims) const {
  ReadOutcome outcome;
  if (placement.length == 0) {
    outcome.complete = true;
    return outcome;
  }
  if (!volume_.source() || !fat_ || clusterSize_ == 0) return outcome;

  std::vector<std::uint8_t> buffer;
  bool readsWhole = true;
  bool stopped = false;
  forEachRun(placement, claims, [&](const Run& run) {
    const std::uint64_t start = offsetOf(Cluster{run.first});
    for (std::uint64_t done = 0; done < run.bytes;) {
      // A volume may claim more clusters than its source holds; past the
      // source's end there is nothing to read, however long the entry says it is.
      if (start + done >= volume_.size()) return false;
      const std::uint64_t piece = std::min(kRunBytes, run.bytes - done);
      buffer.resize(static_cast<std::size_t>(piece));
      readsWhole = volume_.read(start + done, buffer) && readsWhole;
      if (!sink.write(buffer)) {
        stopped = true;
        return false;
      }
      outcome.bytes += piece;
      done += piece;
    }
    return true;
  });
  outcome.complete = !stopped && outcome.bytes == placement.length && readsWhole;
  return outcome;
}

std::vector<std::uint8_t> ClusterArea::readAll(const Placement& placement, ClusterClaims* claims) const {
  // The runs first, walked and claimed as read() walks them, then the bytes
  // straight into one vector of their size: a large folder is in memory
  // once, not also in a read buffer and a vector doubling behind it.
  std::vector<std::uint8_t> bytes;
  if (placement.length == 0 || !volume_.source() || !fat_ || clusterSize_ == 0) return bytes;
  struct Piece {
    std::uint64_t offset;
    std::uint64_t length;
  };
  std::vector<Piece> pieces;
  std::uint64_t total = 0;
  forEachRun(placement, claims, [&](const Run& run) {
    const std::uint64_t start = offsetOf(Cluster{run.first});
    for (std::uint64_t done = 0; done < run.bytes;) {
      if (start + done >= volume_.size()) return false;
      const std::uint64_t piece = std::min(kRunBytes, run.bytes - done);
      pieces.push_back({start + done, piece});
      total += piece;
      done += piece;
    }
    return true;
  });
  bytes.resize(static_cast<std::size_t>(total));
  std::size_t at = 0;
  for (const Piece& p : pieces) {
    volume_.read(p.offset, std::span<std::uint8_t>(bytes.data() + at, static_cast<std::size_t>(p.length)));
    at += static_cast<std::size_t>(p.length);
  }
  return bytes;
}

}  // namespace quorvel::fatfmt
