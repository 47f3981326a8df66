// Fuzz harness: element look-up and read-back over small hand-laid images. The
// input is a plan (element_plan.h) of 2 to 4 blocks with unit headers, table
// entries, multi-instance records and data fragments, and the version to lay
// it out in and the byte order; it is laid out over an engine made with the
// plan's geometry and, when the bytes validate, over the image opened as a
// host would open it (only plans of 64 or 128 KiB blocks can be opened). A
// layout whose records do not overlap is laid out in the other byte order too.
// For every id and type the plan uses (and every id with any type):
// - a fetch gives bytes exactly when the look-up accepts the element, and then
//   as many as the look-up reported;
// - the accepted position is a valid header of that id;
// - looking up and fetching never change the image;
// - a layout whose records do not overlap gives the same answers in both byte
//   orders, since byte order only changes how each field is stored.
// Each look-up walks every header list, and lists that run on into later
// blocks make a walk long: each engine has a budget of header slots, and the
// look-ups past it are left out, counted and reported when the run ends.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include <fdipack/fdi_errors.h>

#include "core/fdi_core.h"
#include "budget_statistics.h"
#include "element_layout.h"
#include "element_plan.h"
#include "erased_engine.h"
#include "support/index_vs_walk.h"

using namespace Kestrom;
using namespace fdipack_fuzz;

namespace {

// Header slots the look-ups of one engine may read; a plan of short lists
// reads a few hundred.
constexpr std::int64_t kWalkBudget = std::int64_t{1} << 14;

BudgetStatistics g_statistics("elements", "with look-ups left out");

struct Answer {
    int top;
    int size;
    std::optional<ByteVector> bytes;
    bool operator==(const Answer&) const = default;
};

// The (id, type) pairs to look up: those of the plan's units, and each id with
// ANY_OBJECT_TYPE.
std::set<std::pair<int, int>> KeysOf(const ImagePlan& plan) {
    std::set<std::pair<int, int>> keys;
    for (const auto& block : plan.blocks) {
        for (const auto& unit : block.units) {
            keys.insert({unit.id, unit.type});
            keys.insert({unit.id, 22});
        }
    }
    keys.insert({0xFFFF, 0});  // not necessarily present
    return keys;
}

// The answers for the keys in order, as many as the budget pays for.
template <class T>
std::vector<Answer> LookUpAll(FDICore<T>& core, const std::set<std::pair<int, int>>& keys, bool& cut) {
    // One buffer for every run, so that a run allocates no copy of the image.
    static ByteVector before;
    before.assign(core.Flash().Bytes().begin(), core.Flash().Bytes().end());
    fdipack_test::WalkBudget budget{kWalkBudget};
    const auto slotsPerWalk = fdipack_test::SlotsPerWalk(core, budget);
    // The look-up and the fetch walk once each.
    const std::int64_t perKey = 2 * slotsPerWalk.value_or(0);
    std::vector<Answer> answers;
    answers.reserve(keys.size());
    for (const auto& [id, type] : keys) {
        if (!slotsPerWalk || !budget.Spend(perKey)) break;
        int size = -7;
        int reclaiming = -7;
        const int top = core.ValidateElement(id, type, &size, &reclaiming);
        if (reclaiming != 0 && reclaiming != 1) std::abort();
        if (reclaiming == 1 && top != -1) std::abort();  // an element being written is not read
        auto bytes = core.FetchElementData(id, type);
        if (bytes.has_value() != (top != -1)) std::abort();
        if (bytes && bytes->size() != static_cast<std::size_t>(size)) std::abort();
        if (top != -1) {
            const auto header = core.Flash().UnitHeaderAt(top);
            if (!header || !header->IsValid(core.FDIByteOrder()) ||
                static_cast<int>(header->GetId(core.FDIByteOrder())) != id)
                std::abort();
        } else {
            size = 0;  // not an answer after a refusal
        }
        answers.push_back({top, size, std::move(bytes)});
    }
    if (!std::equal(before.begin(), before.end(), core.Flash().Bytes().begin(), core.Flash().Bytes().end())) std::abort();
    cut = cut || budget.cut;
    return answers;
}

struct FormatRun {
    bool apart;  // the layout's records do not overlap
    std::vector<Answer> answers;
};

// `open`: whether to open the bytes as well, which the layout in the order
// drawn does; the other order only adds the comparison of the answers.
template <class T>
FormatRun RunFormat(const ImagePlan& plan, ByteOrder order, const std::set<std::pair<int, int>>& keys, bool open,
                    bool& cut) {
    auto& core = ErasedEngine<T>(plan, order);
    FormatRun run{ElementLayout<T>(plan, order).Write(core.Flash().WritableBytes()), {}};
    run.answers = LookUpAll(core, keys, cut);
    if (!open) return run;

    // The same bytes opened as a host opens them: validation works the
    // geometry out for itself, and may refuse the image.
    std::unique_ptr<FDICore<T>> opened;
    try {
        opened = std::make_unique<FDICore<T>>(core.Flash().Bytes(), order);
    } catch (const FDIException& e) {
        if (e.ErrorCode() != FDIErrorCodes::FDIFailure) std::abort();
    }
    if (opened) LookUpAll(*opened, keys, cut);
    return run;
}

// The layout in the order drawn; when its records do not overlap, in the
// other order as well, which must answer the same.
template <class T>
void RunVersion(const ImagePlan& plan, ByteOrder order, const std::set<std::pair<int, int>>& keys) {
    bool cut = false;
    const auto drawn = RunFormat<T>(plan, order, keys, true, cut);
    if (drawn.apart) {
        const auto other = order == ByteOrder::LittleEndian ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
        const auto swapped = RunFormat<T>(plan, other, keys, false, cut);
        if (!swapped.apart || swapped.answers != drawn.answers) std::abort();
    }
    g_statistics.Count(cut);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    FdpReader reader(input);
    ElementsInput drawn;
    Describe(reader, drawn);
    const auto keys = KeysOf(drawn.plan);
    const auto order = drawn.bigEndian ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
    if (drawn.version5)
        RunVersion<FDI_TYPE_V5>(drawn.plan, order, keys);
    else
        RunVersion<FDI_TYPE_V2>(drawn.plan, order, keys);
    return 0;
}
