// Reading a codeplug out of an image and writing one in.
#pragma once

#include <cstdint>
#include <memory>

#include <fdipack/export.h>
#include <fdipack/fdi.h>

namespace Kestrom {

class FDIPACK_EXPORT ICodeplugFDIPack {
public:
    virtual ~ICodeplugFDIPack() = default;
    virtual void Release() = 0;  // drops the image reference; twice is harmless
    virtual CodeplugBlockList GetCodeplugBlockDataSet() = 0;
    virtual void WriteCodeplug(const CodeplugBlockList& cpBlocks, std::uint64_t codeplugSize) = 0;
};

// How WriteCodeplug proves that the image it wrote reads back as the blocks
// given. Placement: from where it put each unit, checked against the image's
// look-up of each id and the map it wrote. Full: also by reading the whole
// codeplug back and comparing every byte, as debug builds of the library
// always do; it costs about as much again as the write.
enum class ReadBackCheck { Placement, Full };

class FDIPACK_EXPORT CodeplugFDIFactory {
public:
    CodeplugFDIFactory() = delete;
    // Non-owning: the image must outlive the packer. An IFDI whose Version() is
    // neither V2x nor V5x gives an empty result; nullptr, or an IFDI reporting V2x
    // or V5x that is not this library's own image, fails with the generic identifier.
    static std::unique_ptr<ICodeplugFDIPack> CreateCodeplugFDIPack(IFDI* fdi);
    // The check of the packer's later writes (Placement unless set); a packer
    // this factory did not make fails with the generic identifier.
    static void SetReadBackCheck(ICodeplugFDIPack* pack, ReadBackCheck check);
};

}  // namespace Kestrom
