// The library's inspection layer under the names the commands use.
#pragma once

#include "inspect/format_detection.h"
#include "inspect/format_readouts.h"
#include "inspect/header_slots.h"
#include "inspect/image_format.h"
#include "inspect/visit_core.h"

namespace fdipack_cli {

using Kestrom::Inspect::CoreV2;
using Kestrom::Inspect::CoreV5;
using Kestrom::Inspect::Detection;
using Kestrom::Inspect::FormatCandidate;
using Kestrom::Inspect::FormatReadout;
using Kestrom::Inspect::OtherFormatsWithACodeplug;
using Kestrom::Inspect::Plausibility;

using Kestrom::Inspect::FormatDescription;
using Kestrom::Inspect::FormatName;
using Kestrom::Inspect::ImageFormat;
using Kestrom::Inspect::kAllFormats;
using Kestrom::Inspect::OpenInFormat;
using Kestrom::Inspect::ParseFormatName;

using Kestrom::Inspect::AllHeaderSlots;
using Kestrom::Inspect::AttributeName;
using Kestrom::Inspect::BlockSlots;
using Kestrom::Inspect::DataBlockStateName;
using Kestrom::Inspect::HeaderSlot;
using Kestrom::Inspect::IsKnownAttribute;
using Kestrom::Inspect::IsTopLevel;
using Kestrom::Inspect::SlotsOfBlock;
using Kestrom::Inspect::SlotStatus;
using Kestrom::Inspect::SlotStatusName;

}  // namespace fdipack_cli
