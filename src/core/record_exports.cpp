// Recording of USB transfers through the C interface.
#include "api/impl.h"
#include "usbhost/record/recorder.h"

namespace travix {

uint32_t impl::TRAVIX_RecordStart(const char* Path) { return usbhost::record::StartRecording(Path); }

uint32_t impl::TRAVIX_RecordStop() { return usbhost::record::StopRecording(); }

}  // namespace travix
