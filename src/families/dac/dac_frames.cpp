/*
 * Packs frames of 16-bit samples into 8192-byte blocks. AppendFrame tops up the caller's pending
 * string, hands over each block as it fills and leaves the remainder for the next frame, so frame
 * and block boundaries are independent.
 */
#include "families/dac/dac_frames.h"

#include "families/dac/dac_common.h"

namespace travix::dac {

namespace {

inline void StoreWord(char* out, uint16_t word) {
  out[0] = char(word & 0xFF);
  out[1] = char(word >> 8);
}

void CopyRaw(char* out, const uint16_t* samples, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) StoreWord(out + 2 * i, samples[i]);
}

// pointFill: samples of the current point already formed; carried across blocks.
void FormWords(char* out, const uint16_t* samples, uint32_t count, int32_t channelsPerPoint, int32_t& pointFill) {
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t word = samples[i] & kValueMask;
    if (++pointFill == channelsPerPoint) {
      word |= kEndOfPoint;
      pointFill = 0;
    }
    StoreWord(out + 2 * i, word);
  }
}

}  // namespace

void AppendFrame(std::string& pending, std::vector<std::string>& blocks, const uint16_t* samples, uint32_t count,
                 int32_t channelsPerPoint) {
  int32_t pointFill = 0;
  uint32_t done = 0;
  while (done < count) {
    if (pending.capacity() < kBlockBytes) pending.reserve(kBlockBytes);
    size_t start = pending.size();
    // pending holds less than 8192 bytes here, so piece is at least 1 and the loop advances. With
    // 8190 bytes pending and 3 samples, the pieces are 1 and 2.
    uint32_t piece = uint32_t((kBlockBytes - start) / 2);
    if (piece > count - done) piece = count - done;
    pending.resize(start + 2 * size_t(piece));
    char* out = pending.data() + start;
    if (channelsPerPoint > 0)
      FormWords(out, samples + done, piece, channelsPerPoint, pointFill);
    else
      CopyRaw(out, samples + done, piece);
    done += piece;
    // Must precede the move below, after which the frame's last word is out of reach.
    if (channelsPerPoint > 0 && done == count) out[2 * piece - 1] |= char(kEndOfFrame >> 8);
    if (pending.size() == kBlockBytes) {
      blocks.push_back(std::move(pending));
      pending = std::string();
    }
  }
}

}  // namespace travix::dac
