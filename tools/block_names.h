// File names made from codeplug block ids ("RT.bin", "id-0x2F2E.bin") and from
// the other elements' types and ids ("element-1-0x0100.bin"). They never leave
// the folder they are written to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analysis/block_ids.h"

namespace fdipack_cli {

using Kestrom::Analysis::BlockIdText;
using Kestrom::Analysis::ParseBlockId;

// The file a block of id `id` wants: "RT.bin", or "id-0x2F2E.bin" for an id
// not of two letters or digits.
std::string BlockFileName(std::uint16_t id);
// The file an element beside the codeplug wants: "element-1-0x0100.bin",
// never the name of a block's file.
std::string ElementFileName(std::uint32_t type, std::uint32_t id);

// The names `wanted` made distinct without regard to case: names equal but
// for case are one file on Windows, FAT and macOS, and a folder holds the
// same files wherever it is unpacked. The first of such names keeps its name;
// each later one gets "-2" before its extension ("RT-2.bin"), or "-3" and so
// on where that is taken or wanted too. The names made here are ASCII, so
// ASCII case is all there is to fold.
std::vector<std::string> DistinctFileNames(const std::vector<std::string>& wanted);

// Refuses (IoError) to write file `i` of `names` into the new `folder` when a
// file is there already: an earlier name leads to it on a file system that
// equates names DistinctFileNames keeps apart. `label(j)` says what file j
// holds ("block 2 (ab)").
void RequireFileOfItsOwn(const std::filesystem::path& folder, const std::vector<std::string>& names, std::size_t i,
                         const std::function<std::string(std::size_t)>& label);

// The file `name` inside `folder`, refused (UsageError) when the name is not a
// plain file name or would lead outside the folder, symbolic links included.
std::filesystem::path FileInsideFolder(const std::filesystem::path& folder, const std::string& name);

}  // namespace fdipack_cli
