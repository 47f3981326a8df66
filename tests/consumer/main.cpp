// Writes a codeplug into a blank image, takes the raw bytes out, opens them
// again and reads the codeplug back: the round trip a radio programming host
// makes. Exits 0 when the blocks read back equal those written.
#include <cstdio>
#include <cstring>
#include <exception>

#include <fdipack/fdipack.h>

extern "C" bool PluginOpensImages();

namespace {

using Korvane::Common::Communication::Brakwell::CCustomException;

// Two letters, the first one stored as the low byte.
constexpr std::uint16_t BlockId(char first, char second) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(first) |
                                      (static_cast<std::uint8_t>(second) << 8));
}

Kestrom::CodeplugBlockList SampleCodeplug() {
    Kestrom::ByteVector radio(10);
    Kestrom::ByteVector channels(2000);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        channels[i] = static_cast<std::uint8_t>(i * 7);
    }
    for (std::size_t i = 0; i < radio.size(); ++i) {
        radio[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    // Read-out finds the map by its "RT" block.
    return {{BlockId('R', 'T'), radio}, {BlockId('C', 'H'), channels}};
}

int RoundTrip(Kestrom::FDIVersion version, Kestrom::ByteOrder order) {
    const Kestrom::CodeplugBlockList written = SampleCodeplug();

    auto blank = Kestrom::FDIEntity::CreateFDI(8, 65536, 32, order, version);
    auto writer = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(blank.get());
    writer->WriteCodeplug(written, 4096);
    writer->Release();  // the packer never owned the image
    const Kestrom::ByteVector raw = blank->FDIRawStream();
    blank->Release();

    auto image = Kestrom::FDIEntity::CreateFDI(raw, version, order);
    if (!image || image->BlockSize() != 65536 || image->Blocks() != 8) {
        std::fprintf(stderr, "the written image did not open with its geometry\n");
        return 1;
    }
    auto reader = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(image.get());
    if (reader->GetCodeplugBlockDataSet() != written) {
        std::fprintf(stderr, "the codeplug read back differs from the one written\n");
        return 1;
    }
    // An undamaged codeplug salvages whole.
    const Kestrom::SalvageResult salvage = Kestrom::SalvageCodeplug(*image);
    Kestrom::CodeplugBlockList salvaged;
    for (const auto& block : salvage.blocks)
        if (block.status == Kestrom::SalvageStatus::Intact) salvaged.emplace_back(block.id, block.bytes);
    if (salvaged != written) {
        std::fprintf(stderr, "the salvage of an undamaged codeplug differs from the one written\n");
        return 1;
    }
    return 0;
}

// A failure arrives as CCustomException; its inner exception is the library's own.
int ReportsFailures() {
    const Kestrom::ByteVector notAnImage(65536, 0xFF);
    try {
        Kestrom::FDIEntity::CreateFDI(notAnImage, Kestrom::FDIVersion::V5x,
                                      Kestrom::ByteOrder::LittleEndian);
    } catch (const CCustomException& e) {
        try {
            std::rethrow_exception(e.InnerException());
        } catch (const Kestrom::FDIException& inner) {
            return inner.ErrorCode() == Kestrom::FDIErrorCodes::FDIFailure &&
                           e.ErrorId() == "RD4005_FDI_FDIFailure"
                       ? 0
                       : 1;
        } catch (...) {
        }
    }
    std::fprintf(stderr, "an erased buffer was not reported as FDIFailure\n");
    return 1;
}

}  // namespace

int main() {
    if (std::strcmp(Kestrom::LibraryVersion(), FDIPACK_VERSION_STRING) != 0) {
        std::fprintf(stderr, "headers %s, library %s\n", FDIPACK_VERSION_STRING,
                     Kestrom::LibraryVersion());
        return 1;
    }
    if (!PluginOpensImages()) {
        std::fprintf(stderr, "the host's own shared library could not use fdipack\n");
        return 1;
    }
    try {
        return RoundTrip(Kestrom::FDIVersion::V2x, Kestrom::ByteOrder::LittleEndian) |
               RoundTrip(Kestrom::FDIVersion::V5x, Kestrom::ByteOrder::BigEndian) |
               ReportsFailures();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
