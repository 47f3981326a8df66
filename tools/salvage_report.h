// The library's salvage of a damaged codeplug as the tool shows it: one row per
// block (status, size, bytes lost and why) and what else could not be used,
// for unpack --salvage and verify.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <fdipack/fdipack.h>
#include <nlohmann/json.hpp>

namespace fdipack_cli {

std::string SalvageStatusName(Kestrom::SalvageStatus status);

// Whether anything of the codeplug is lost or could not be used.
bool SalvageFoundDamage(const Kestrom::SalvageResult& result);
// Whether any byte or unit of the codeplug is lost.
bool SalvageLostAnything(const Kestrom::SalvageResult& result);
std::uint64_t LostBytes(const Kestrom::SalvagedBlock& block);
// "10 intact, 1 partial, 1 lost"
std::string SalvageCounts(const Kestrom::SalvageResult& result);

// {"status": "partial", "lost": [[start, end, reason], ...]}, with
// "found_without_map": true where that is so.
nlohmann::ordered_json SalvageToJson(const Kestrom::SalvagedBlock& block);
// The damage record of a block not recovered intact, for the manifest: a
// finding naming the block and its file, with "salvage" as above.
nlohmann::ordered_json SalvageDamageRecord(const Kestrom::SalvagedBlock& block, const std::string& file);
// {"counts": {...}, "blocks": [{"id", "size", "status", "lost", ...}], "problems": [...]}
nlohmann::ordered_json SalvageReportJson(const Kestrom::SalvageResult& result);
// The map's and the units' problems, one sentence each.
std::vector<std::string> SalvageProblems(const Kestrom::SalvageResult& result);

// The table of blocks, each lost range on a line of its own, then the problems.
void PrintSalvage(const Kestrom::SalvageResult& result, std::ostream& out, bool exactBytes);

}  // namespace fdipack_cli
