// CodeplugFDIFactory: binds a packer of the image's version to the image.
#include <memory>
#include <stdexcept>

#include <fdipack/codeplug.h>

#include "codeplug/codeplug_fdi_pack.h"
#include "errors/boundary_guard.h"

namespace Kestrom {

namespace {

// Only the library's own image of the version it reports can take a packer.
template <class T>
std::unique_ptr<ICodeplugFDIPack> BindPacker(IFDI& fdi) {
    auto* core = dynamic_cast<FDICore<typename T::FDI>*>(&fdi);
    if (core == nullptr)
        throw std::invalid_argument("fdi: not an image of this library of the version it reports");
    return std::make_unique<CodeplugFDIPack<T>>(*core);
}

}  // namespace

std::unique_ptr<ICodeplugFDIPack> CodeplugFDIFactory::CreateCodeplugFDIPack(IFDI* fdi) {
    return RunGuarded([&]() -> std::unique_ptr<ICodeplugFDIPack> {
        if (fdi == nullptr) throw std::invalid_argument("fdi: no image");
        switch (fdi->Version()) {
            case FDIVersion::V2x: return BindPacker<CP_FORMAT_TYPE_V2>(*fdi);
            case FDIVersion::V5x: return BindPacker<CP_FORMAT_TYPE_V5>(*fdi);
            default: return nullptr;
        }
    });
}

void CodeplugFDIFactory::SetReadBackCheck(ICodeplugFDIPack* pack, ReadBackCheck check) {
    RunGuarded([&] {
        const bool full = check == ReadBackCheck::Full;
        if (auto* v2 = dynamic_cast<CodeplugFDIPack<CP_FORMAT_TYPE_V2>*>(pack)) return v2->SetFullReadBack(full);
        if (auto* v5 = dynamic_cast<CodeplugFDIPack<CP_FORMAT_TYPE_V5>*>(pack)) return v5->SetFullReadBack(full);
        throw std::invalid_argument("pack: not a codeplug packer of this library");
    });
}

}  // namespace Kestrom
