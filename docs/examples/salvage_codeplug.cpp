// Salvages the codeplug of a version 2, little-endian image file: every block
// it can vouch for, and why the rest is lost.
#include <fdipack/fdipack.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

// Loads a whole file into memory, opens it as an image and prints what SalvageCodeplug reports:
// the blocks with their lost ranges, then unusable map records, then any problem with the map
// itself. A wrong argument count exits with 2, and a library exception with its message and 1.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream file(argv[1], std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that could not be opened gives an
    // empty vector.
    const std::vector<std::uint8_t> flash{std::istreambuf_iterator<char>(file), {}};
    try {
        auto image = Kestrom::FDIEntity::CreateFDI(flash, Kestrom::FDIVersion::V2x,
                                                   Kestrom::ByteOrder::LittleEndian);
        Kestrom::SalvageResult salvage = Kestrom::SalvageCodeplug(*image);
        // Indexed by the numeric value of block.status, so the order here must follow that
        // enumeration; a status added there needs an entry here.
        const char* status[] = {"intact", "partial", "lost"};
        for (const auto& block : salvage.blocks) {
            std::printf("%c%c  %-7s %5zu bytes%s\n", block.id & 0xFF, block.id >> 8,
                        status[static_cast<int>(block.status)], block.bytes.size(),
                        block.foundWithoutMap ? ", found without the map" : "");
            for (const auto& lost : block.lost)
                std::printf("    bytes %llu to %llu lost: %s\n",
                            static_cast<unsigned long long>(lost.range.start),
                            static_cast<unsigned long long>(lost.range.end), lost.reason.c_str());
        }
        for (const auto& record : salvage.unusableRecords)
            std::printf("map record %llu unusable: %s\n",
                        static_cast<unsigned long long>(record.record), record.reason.c_str());
        if (!salvage.mapProblem.empty()) std::printf("map: %s\n", salvage.mapProblem.c_str());
    } catch (const Korvane::Common::Communication::Brakwell::CCustomException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Reached even when blocks were reported lost: 0 means that the salvage ran, not that it
    // recovered everything.
    return 0;
}
