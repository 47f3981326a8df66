// The library's analysis layer under the names the commands use.
#pragma once

#include "analysis/format_detection.h"
#include "analysis/format_readouts.h"
#include "analysis/header_slots.h"
#include "analysis/image_format.h"
#include "analysis/visit_core.h"

namespace fdipack_cli {

using Kestrom::Analysis::CoreV2;
using Kestrom::Analysis::CoreV5;
using Kestrom::Analysis::Detection;
using Kestrom::Analysis::FormatCandidate;
using Kestrom::Analysis::FormatReadout;
using Kestrom::Analysis::OtherFormatsWithACodeplug;
using Kestrom::Analysis::Plausibility;

using Kestrom::Analysis::FormatDescription;
using Kestrom::Analysis::FormatName;
using Kestrom::Analysis::ImageFormat;
using Kestrom::Analysis::kAllFormats;
using Kestrom::Analysis::OpenInFormat;
using Kestrom::Analysis::ParseFormatName;

using Kestrom::Analysis::AllHeaderSlots;
using Kestrom::Analysis::AttributeName;
using Kestrom::Analysis::BlockSlots;
using Kestrom::Analysis::DataBlockStateName;
using Kestrom::Analysis::HeaderSlot;
using Kestrom::Analysis::IsKnownAttribute;
using Kestrom::Analysis::IsTopLevel;
using Kestrom::Analysis::SlotsOfBlock;
using Kestrom::Analysis::SlotStatus;
using Kestrom::Analysis::SlotStatusName;

}  // namespace fdipack_cli
