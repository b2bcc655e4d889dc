// Turns a sample stream into min/max buckets per channel column: the page draws one bucket a
// pixel column, so a fast stream costs the browser no more than a slow one.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace travix::cli::panel {

class TDecimator {
 public:
  // A column's volts are Low + Step x counts (its range is linear).
  struct TScale {
    float Low, Step;
  };
  // scales: one a column (a scan's samples); scansPerBucket: scans in one bucket; keep: buckets kept.
  TDecimator(std::vector<TScale> scales, uint32_t scansPerBucket, size_t keep)
      : Columns(uint32_t(scales.size())), ScansPerBucket(scansPerBucket), Keep(keep), Scales(std::move(scales)) {
    Open();
  }

  void Add(const uint16_t* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      float v = Scales[Column].Low + Scales[Column].Step * samples[i];
      float& low = Bucket[2 * Column];
      float& high = Bucket[2 * Column + 1];
      if (v < low) low = v;
      if (v > high) high = v;
      if (++Column == Columns) {
        Column = 0;
        ++Scans;
        if (++ScansInBucket == ScansPerBucket) Close();
      }
    }
  }

  struct TBucket {
    uint64_t Seq;
    std::vector<float> MinMax;  // low, high of column 0, then of column 1, ...
  };
  // The buckets after `since` (at most `most` of the newest).
  std::vector<const TBucket*> After(uint64_t since, size_t most) const {
    std::vector<const TBucket*> list;
    for (auto it = Done.rbegin(); it != Done.rend() && it->Seq > since && list.size() < most; ++it) list.push_back(&*it);
    return {list.rbegin(), list.rend()};
  }
  uint64_t LastSeq() const { return NextSeq - 1; }
  uint64_t TotalScans() const { return Scans; }

 private:
  void Open() {
    Bucket.assign(2 * size_t(Columns), 0);
    for (uint32_t c = 0; c < Columns; ++c) Bucket[2 * c] = 1e30f, Bucket[2 * c + 1] = -1e30f;
    ScansInBucket = 0;
  }
  void Close() {
    Done.push_back({NextSeq++, Bucket});
    if (Done.size() > Keep) Done.pop_front();
    Open();
  }

  const uint32_t Columns, ScansPerBucket;
  const size_t Keep;
  const std::vector<TScale> Scales;
  std::vector<float> Bucket;
  uint32_t Column = 0, ScansInBucket = 0;
  uint64_t Scans = 0, NextSeq = 1;
  std::deque<TBucket> Done;
};

}  // namespace travix::cli::panel
