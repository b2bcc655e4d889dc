// Declarations of the routines behind the exports, made from the export table: every exported
// function NAME is implemented as travix::impl::NAME by its family and reached by the export
// entries of exports.cpp. Family code calls these directly when one export uses another.
#pragma once

#include <cstdint>

#include "travix/travix.h"
#include "travix/travix_sim.h"

namespace travix::impl {
#define TRAVIX_EXPORT(names, ret, onFault, name, params, args) ret name params;
#include "api/export_table.inc"
#undef TRAVIX_EXPORT
}  // namespace travix::impl
