// The library's analysis layer under the names the commands use.
#pragma once

#include "analysis/block_ids.h"
#include "analysis/block_survey.h"
#include "analysis/codeplug_fields.h"
#include "analysis/codeplug_format.h"
#include "analysis/codeplug_layout.h"
#include "analysis/findings.h"
#include "analysis/format_detection.h"
#include "analysis/format_readouts.h"
#include "analysis/header_slots.h"
#include "analysis/hex_text.h"
#include "analysis/image_format.h"
#include "analysis/placement.h"
#include "analysis/record_fields.h"
#include "analysis/verify_checks.h"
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
using Kestrom::Analysis::ForEachHeaderSlot;
using Kestrom::Analysis::BlockSlots;
using Kestrom::Analysis::DataBlockStateName;
using Kestrom::Analysis::HeaderSlot;
using Kestrom::Analysis::IsKnownAttribute;
using Kestrom::Analysis::IsTopLevel;
using Kestrom::Analysis::SlotsOfBlock;
using Kestrom::Analysis::SlotStatus;
using Kestrom::Analysis::SlotStatusName;

using Kestrom::Analysis::BlockSurvey;
using Kestrom::Analysis::kFreeSpaceLinePercent;
using Kestrom::Analysis::SurveyBlock;
using Kestrom::Analysis::SurveyBlocks;

using Kestrom::Analysis::BlockInfoFields;
using Kestrom::Analysis::CodeplugFormat;
using Kestrom::Analysis::FixedUnitHeaderFields;
using Kestrom::Analysis::HexText;
using Kestrom::Analysis::LabelledField;
using Kestrom::Analysis::UnitHeaderFields;

using Kestrom::Analysis::CodeplugLayout;
using Kestrom::Analysis::InferCodeplugSize;
using Kestrom::Analysis::ReadCodeplugLayout;

using Kestrom::Analysis::CheckCodeplug;
using Kestrom::Analysis::CodeplugReadOut;
using Kestrom::Analysis::Finding;
using Kestrom::Analysis::Findings;
using Kestrom::Analysis::ParseSeverityName;
using Kestrom::Analysis::ReadCodeplug;
using Kestrom::Analysis::Severity;
using Kestrom::Analysis::SeverityName;
using Kestrom::Analysis::VerifyImage;
using Kestrom::Analysis::WhyCodeplugReadsEmpty;

}  // namespace fdipack_cli
