// The two instantiations of the codeplug packer. The read-out and the write-in
// are defined in their own .inl files; both are instantiated here, once.
#include "codeplug/codeplug_fdi_pack.h"

#include <stdexcept>

#include "codeplug/codeplug_readout.inl"
#include "codeplug/codeplug_writein.inl"
#include "errors/boundary_guard.h"

namespace Kestrom {

template <class T>
void CodeplugFDIPack<T>::WriteCodeplug(const CodeplugBlockList& cpBlocks, std::uint64_t codeplugSize) {
    // Guarded apart: the write-in guards itself, and a guard around it would wrap its failure twice.
    const auto views = RunGuarded([&] {
        std::vector<CodeplugBlockView> viewed;
        viewed.reserve(cpBlocks.size());
        for (const auto& [id, bytes] : cpBlocks) viewed.emplace_back(id, bytes);
        return viewed;
    });
    WriteCodeplugBlocks(views, codeplugSize);
}

template class CodeplugFDIPack<CP_FORMAT_TYPE_V2>;
template class CodeplugFDIPack<CP_FORMAT_TYPE_V5>;

namespace {

// Calls use(packer) with the packer of its own version.
template <class Use>
void WithPackerOfVersion(ICodeplugFDIPack& pack, Use&& use) {
    if (auto* v2 = dynamic_cast<CodeplugFDIPack<CP_FORMAT_TYPE_V2>*>(&pack)) return use(*v2);
    if (auto* v5 = dynamic_cast<CodeplugFDIPack<CP_FORMAT_TYPE_V5>*>(&pack)) return use(*v5);
    throw std::logic_error("pack: not a codeplug packer of this library");
}

}  // namespace

void WriteCodeplugBlocks(ICodeplugFDIPack& pack, std::span<const CodeplugBlockView> cpBlocks,
                         std::uint64_t codeplugSize) {
    WithPackerOfVersion(pack, [&](auto& packer) { packer.WriteCodeplugBlocks(cpBlocks, codeplugSize); });
}

void WithLocatedCodeplug(ICodeplugFDIPack& pack, const std::function<void(const LocatedCodeplugBlocks&)>& use) {
    WithPackerOfVersion(pack, [&](auto& packer) {
        const auto found = RunGuarded([&] { return packer.LocateCodeplug(); });
        use(found.blocks);
    });
}

}  // namespace Kestrom
