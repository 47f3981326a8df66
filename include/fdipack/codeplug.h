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

class FDIPACK_EXPORT CodeplugFDIFactory {
public:
    CodeplugFDIFactory() = delete;
    // Non-owning: the image must outlive the packer. An IFDI whose Version() is
    // neither V2x nor V5x gives an empty result; nullptr, or an IFDI reporting V2x
    // or V5x that is not this library's own image, fails with the generic identifier.
    static std::unique_ptr<ICodeplugFDIPack> CreateCodeplugFDIPack(IFDI* fdi);
};

}  // namespace Kestrom
