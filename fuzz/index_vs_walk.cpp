// Fuzz harness: the element index against the walk it replaces. The input
// picks an image: a hand-laid one from an elements plan (element_plan.h), laid
// out in the format the input ends with, or a codeplug from a write_read
// plan (codeplug_plan.h) written into a blank image by the library, of the
// plan's blocks or (as the input ends with) of small ones; then up to
// 16 byte changes aimed at block headers, header slots, the map's data or
// anywhere. On the image as created, and opened as a host opens it when it
// validates:
// - the chain of the index is the chain of FindFirst/FindNext, for every type
//   in use, type 0 and any type;
// - every look-up through the index gives the walk's position, size and
//   reclaim count, and the same bytes;
// - the codeplug read-out gives what the walking read-out gives, blocks or
//   failure.
// Comparisons whose walks would go past the input's budget are left out and
// counted (kWalkBudget).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fdipack/fdipack.h>

#include "budget_statistics.h"
#include "codeplug_plan.h"
#include "element_layout.h"
#include "element_plan.h"
#include "erased_engine.h"
#include "harness_format.h"
#include "image_mutation.h"
#include "support/index_vs_walk.h"

using namespace Kestrom;
using namespace fdipack_fuzz;

namespace {

enum class Source : std::uint8_t { Elements, Codeplug, kCount };
// The walking side walks each type's chain once and gathers each id's units
// from that walk; on an image whose lists run on into later blocks a walk
// reads the same slots again for each block, so each input has a budget of
// header slots, and comparisons past it are left out (see WalkBudget); the
// inputs cut short are counted, and the count is printed when the run ends.
constexpr std::int64_t kWalkBudget = std::int64_t{1} << 13;

BudgetStatistics g_statistics("index_vs_walk", "compared on a prefix of their look-ups");

template <class T>
void Check(FDICore<T>& core, fdipack_test::WalkBudget& budget) {
    using CP = std::conditional_t<T::kVersion == FDIVersion::V2x, CP_FORMAT_TYPE_V2, CP_FORMAT_TYPE_V5>;
    // One survey of the walk serves both comparisons.
    const auto survey = fdipack_test::SurveyWalk(core, budget);
    if (!survey) return;
    auto mismatch = fdipack_test::IndexVsWalkMismatch(core, budget, *survey);
    if (!mismatch) mismatch = fdipack_test::ReadOutMismatch<CP>(core, budget, survey->slotsPerWalk);
    if (!mismatch) return;
    std::fprintf(stderr, "index and walk differ: %s\n", mismatch->c_str());
    std::abort();
}

// The image as created, then as a host opens the same bytes, when they validate.
template <class T>
void CheckCreatedAndOpened(FDICore<T>& core, const std::vector<Mutation>& mutations) {
    Apply(core, mutations);
    fdipack_test::WalkBudget budget{kWalkBudget};
    Check(core, budget);
    std::unique_ptr<FDICore<T>> opened;
    try {
        opened = std::make_unique<FDICore<T>>(core.Flash().Bytes(), core.FDIByteOrder());
    } catch (const FDIException&) {
    }
    if (opened) Check(*opened, budget);
    g_statistics.Count(budget.cut);
}

template <class T>
void RunElements(const ImagePlan& plan, ByteOrder order, const std::vector<Mutation>& mutations) {
    auto& core = ErasedEngine<T>(plan, order);
    ElementLayout<T>(plan, order).Write(core.Flash().WritableBytes());
    CheckCreatedAndOpened(core, mutations);
}

template <class T>
void RunCodeplug(const CodeplugPlan& plan, bool smallBlocks, ByteOrder order, const std::vector<Mutation>& mutations) {
    FDICore<T> core(plan.blocks, smallBlocks ? WriteInPlan::kSmallBlockSize : plan.BlockSize(), plan.Granularity(), order);
    using CP = std::conditional_t<T::kVersion == FDIVersion::V2x, CP_FORMAT_TYPE_V2, CP_FORMAT_TYPE_V5>;
    try {
        CodeplugFDIPack<CP>(core).WriteCodeplug(plan.Blocks(), plan.codeplugSize);
    } catch (const Korvane::Common::Communication::Brakwell::CCustomException&) {
        // Nothing written: the blank image is compared all the same.
    }
    CheckCreatedAndOpened(core, mutations);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    FdpReader reader(input);
    Source source = Source::Elements;
    Choice(reader, source);
    ImagePlan elements;
    CodeplugPlan codeplug;
    if (source == Source::Elements)
        Describe(reader, elements);
    else
        Describe(reader, codeplug);
    std::vector<Mutation> mutations;
    Describe(reader, mutations);

    if (source == Source::Elements) {
        // A codeplug plan names its format; an elements plan is laid out in
        // the one the input ends with.
        std::uint8_t selector = 0;
        reader.Range(selector, std::uint8_t{0}, std::uint8_t{3});
        const auto format = FormatOf(selector);
        if (format.version == FDIVersion::V2x)
            RunElements<FDI_TYPE_V2>(elements, format.byteOrder, mutations);
        else
            RunElements<FDI_TYPE_V5>(elements, format.byteOrder, mutations);
    } else {
        // Three codeplugs in four are written into small blocks, as in
        // write_read; only the others can be opened.
        std::uint8_t small = 0;
        reader.Range(small, std::uint8_t{0}, std::uint8_t{3});
        const auto format = FormatOf(codeplug.format);
        if (format.version == FDIVersion::V2x)
            RunCodeplug<FDI_TYPE_V2>(codeplug, small != 0, format.byteOrder, mutations);
        else
            RunCodeplug<FDI_TYPE_V5>(codeplug, small != 0, format.byteOrder, mutations);
    }
    return 0;
}
