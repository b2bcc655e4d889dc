// Bulk acquisition as the fast scans use it: started like ADC_BulkAcquire, with the sample
// storage handed to the worker so it outlives a caller that stops waiting.
#pragma once

#include <cstdint>
#include <memory>

namespace travix {

// ADC_BulkAcquire; keepAlive (may be empty) is held by the worker until its thread has ended.
uint32_t StartBulkAcquire(uint32_t deviceIndex, uint32_t byteCount, void* buffer, std::shared_ptr<void> keepAlive);

// Waits up to `milliseconds` for the slot's bulk worker to end: true when it has (or there is none).
bool WaitBulkWorker(uint32_t slot, uint32_t milliseconds);

}  // namespace travix
