// The JavaScript binding of an image: open (detected or in a named format),
// create, properties, codeplug read-out and write-in, verify's findings, the
// salvage, and the element directory with every element's bytes. No exception leaves a call: a failure comes back as
// {errorId, message, status}, which the package turns into an FdipackError.
// Bytes cross as memory views that the caller copies before its next call.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <fdipack/elements.h>
#include <fdipack/fdipack.h>

#include "analysis/block_ids.h"
#include "analysis/format_detection.h"
#include "analysis/image_format.h"
#include "analysis/verify_checks.h"
#include "capi/capi_error.h"
#include "salvage_report.h"

namespace fdipack_web {

namespace {

using emscripten::val;
namespace Analysis = Kestrom::Analysis;

// The C interface's classification of the exception being handled, so that
// JavaScript sees the identifiers and statuses every other host sees.
val CurrentFailure() {
    // Works only while an exception is being handled, so it is called from the catch in Guarded.
    // The error object belongs to this function until it is freed below, and it can still be null
    // after the call, which is why both strings have a fallback.
    fdipack_error* error = nullptr;
    const auto status = fdipack_capi::FailWithCurrentException(&error);
    val failure = val::object();
    failure.set("status", status);
    failure.set("errorId", std::string(error ? fdipack_error_id(error) : "RD4002_FDI_OutOfRam"));
    failure.set("message", std::string(error ? fdipack_error_message(error) : "out of memory"));
    // Freed last: the id and message have been copied into JavaScript strings by now, so nothing
    // in `failure` refers to the error object any more.
    fdipack_error_free(error);
    return failure;
}

// Runs `body` and passes its result on; whatever it throws becomes the failure object instead.
// Helpers such as Live, Whole and FormatNamed report by throwing, so they must be called inside a
// guarded body, not before it.
template <class Body>
val Guarded(Body&& body) {
    try {
        return body();
    } catch (...) {
        return CurrentFailure();
    }
}

// Makes a JavaScript typed array directly over the vector's storage, without copying. The vector
// must therefore outlive the call and must not be resized while the view is in use, which is why
// the methods below hand in data held by a member, never a local.
val View(const std::vector<std::uint8_t>& bytes) {
    return val(emscripten::typed_memory_view(bytes.size(), bytes.data()));
}

// A refusal of the binding itself, under the library's generic identifier.
[[noreturn]] void Refuse(const std::string& message) {
    throw fdipack_capi::InterfaceError(FDIPACK_ERROR_INVALID_ARGUMENT, message);
}

// Open skips this call for an empty name, which there asks for detection; Create passes its name
// straight on, as it has nothing to detect from.
Analysis::ImageFormat FormatNamed(const std::string& name) {
    const auto format = Analysis::ParseFormatName(name);
    if (!format) Refuse("format: \"" + name + "\" is not one of v2le, v2be, v5le, v5be");
    return *format;
}

val FindingsToJs(const Analysis::Findings& findings) {
    val list = val::array();
    for (const auto& f : findings.All()) {
        val entry = val::object();
        entry.set("severity", std::string(Analysis::SeverityName(f.severity)));
        // Converted to double so that it arrives as an ordinary JavaScript number, which is exact
        // up to 2^53; the other casts to double here serve the same end.
        entry.set("offset", static_cast<double>(f.offset));
        entry.set("check", f.check);
        entry.set("message", f.message);
        list.call<void>("push", entry);
    }
    return list;
}

const char* FormName(Kestrom::ElementForm form) {
    switch (form) {
        case Kestrom::ElementForm::SingleInstance: return "single-instance";
        case Kestrom::ElementForm::MultiInstance: return "multi-instance";
        case Kestrom::ElementForm::Fragmented: return "fragmented";
    }
    // Reached only by a value outside the three forms above. There is no default case, so a
    // compiler can point out a form added to the enum but not named here.
    return "";
}

const char* RoleName(Kestrom::ElementUnit::Role role) {
    switch (role) {
        case Kestrom::ElementUnit::Role::Data: return "data";
        case Kestrom::ElementUnit::Role::GroupTable: return "group-table";
        case Kestrom::ElementUnit::Role::SequenceTable: return "sequence-table";
        case Kestrom::ElementUnit::Role::Fragment: return "fragment";
    }
    return "";
}

// {type, id, form, size, units: [{role, flashBlock, headerOffset, dataOffset, size}],
//  fault: message or null, instanceCount, instanceSize, currentInstance, recordSize, fragmentSizes}
val ElementToJs(const Kestrom::ElementEntry& e) {
    val entry = val::object();
    entry.set("type", e.type);
    entry.set("id", e.id);
    entry.set("form", std::string(FormName(e.form)));
    entry.set("size", static_cast<double>(e.sizeBytes));
    val units = val::array();
    for (const auto& u : e.units) {
        val unit = val::object();
        unit.set("role", std::string(RoleName(u.role)));
        unit.set("flashBlock", static_cast<double>(u.flashBlock));
        unit.set("headerOffset", static_cast<double>(u.headerPosition));
        unit.set("dataOffset", static_cast<double>(u.dataPosition));
        unit.set("size", static_cast<double>(u.sizeBytes));
        units.call<void>("push", unit);
    }
    entry.set("units", units);
    // A fault does not leave the element out: the entry keeps its other fields and carries the
    // message, and null means that there is none.
    entry.set("fault", e.fault ? val(e.fault->message) : val::null());
    entry.set("instanceCount", static_cast<double>(e.instanceCount));
    entry.set("instanceSize", static_cast<double>(e.instanceSizeBytes));
    entry.set("currentInstance", static_cast<double>(e.currentInstance));
    entry.set("recordSize", static_cast<double>(e.recordSizeBytes));
    // One inner array per table, with the order kept: tables {100, 200} and {50} become [[100,
    // 200], [50]].
    val tables = val::array();
    for (const auto& table : e.fragmentSizeBytes) {
        val sizes = val::array();
        for (const auto size : table) sizes.call<void>("push", static_cast<double>(size));
        tables.call<void>("push", sizes);
    }
    entry.set("fragmentSizes", tables);
    return entry;
}

// `data` is a view of `bytes`, so the caller must pass storage that stays alive after the return,
// not a temporary.
val BlockToJs(std::uint16_t id, const std::vector<std::uint8_t>& bytes) {
    val entry = val::object();
    entry.set("id", id);
    entry.set("name", Analysis::BlockIdText(id));
    entry.set("data", View(bytes));
    return entry;
}

}  // namespace

// Holds one image together with the buffers behind the views it gives out. Open or Create must
// succeed before anything else but Close is of use, since the other calls reach the image through
// Live. A view lasts only until its buffer is refilled: Bytes and Element share one, so a call to
// either ends the view from the other.
class WebImage {
public:
    // `format` is "" for detection; `label` starts the messages of a refusal.
    val Open(std::uintptr_t data, std::size_t size, const std::string& format, const std::string& label) {
        return Guarded([&] {
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data), size);
            // Left empty when no format is named, which makes DetectFormat choose one itself.
            std::optional<Analysis::ImageFormat> given;
            if (!format.empty()) given = FormatNamed(format);
            if (bytes.empty()) Refuse(label + ": the image is empty");
            auto detected = Analysis::DetectFormat(bytes, given);
            const auto& d = detected.detection;
            // Thrown before any member is changed, so a refused image leaves the one opened
            // earlier in place and usable.
            if (d.outcome != Analysis::DetectionOutcome::Opened)
                throw Kestrom::FDIException(d.errorCode, label + ": " + d.refusal);
            // Moves only the image out of `detected`; `d` refers to its detection part, which
            // stays intact for the two lines below.
            m_fdi = std::move(detected.fdi);
            m_format = d.chosen;
            m_how = d.given ? "given" : d.how;
            return val::null();
        });
    }

    val Create(double blockCount, double blockSize, double granularity, const std::string& format) {
        return Guarded([&] {
            const auto f = FormatNamed(format);
            // The numbers are checked by Whole before CreateFDI runs, and the member is assigned
            // only once it has returned, so a failure keeps the previous image.
            m_fdi = Kestrom::FDIEntity::CreateFDI(Whole(blockCount, "blockCount"), Whole(blockSize, "blockSize"),
                                                 Whole(granularity, "granularity"), f.byteOrder, f.version);
            m_format = f;
            m_how = "created";
            return val::null();
        });
    }

    val Properties() {
        return Guarded([&] {
            const auto& fdi = Live();
            val p = val::object();
            p.set("format", Analysis::FormatName(m_format));
            p.set("blockSize", static_cast<double>(fdi.BlockSize()));
            p.set("blockCount", static_cast<double>(fdi.Blocks()));
            p.set("granularity", fdi.UnitGranularity());
            p.set("detection", m_how);
            return p;
        });
    }

    // The blocks in stored order as a table for the caller to copy them by:
    // [id, size, address] per block (Uint32Array), valid until the next call.
    val Codeplug() {
        return Guarded([&] {
            auto pack = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(&Live());
            // Kept in a member because the table built below holds the addresses of these bytes,
            // which the caller reads after this method has returned.
            m_blocks = pack->GetCodeplugBlockDataSet();
            m_table.clear();
            // Three numbers per block: id 0x5452 with 10 bytes at address 4096 adds 21586, 10,
            // 4096.
            for (const auto& [id, bytes] : m_blocks) {
                m_table.push_back(id);
                m_table.push_back(static_cast<std::uint32_t>(bytes.size()));
                m_table.push_back(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(bytes.data())));
            }
            // Taken after the last push_back, since a growing vector may move its storage and
            // leave an earlier view pointing at the old place.
            return val(emscripten::typed_memory_view(m_table.size(), m_table.data()));
        });
    }

    // `table` holds [id, size] per block (`count` of them), whose bytes lie one
    // after another at `data`.
    val WriteCodeplug(std::uintptr_t table, std::size_t count, std::uintptr_t data, double codeplugSize) {
        return Guarded([&] {
            const auto* entry = reinterpret_cast<const std::uint32_t*>(table);
            const auto* at = reinterpret_cast<const std::uint8_t*>(data);
            Kestrom::CodeplugBlockList blocks;
            blocks.reserve(count);
            // With the table [1, 4, 2, 6], block 1 takes bytes 0 to 3 and block 2 bytes 4 to 9.
            // The sizes alone place the blocks, so `data` must hold at least their sum.
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t size = entry[2 * i + 1];
                // The bytes are copied and the id is cut to its low 16 bits.
                blocks.emplace_back(static_cast<std::uint16_t>(entry[2 * i]), Kestrom::ByteVector(at, at + size));
                at += size;
            }
            auto pack = Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack(&Live());
            // `codeplugSize` is checked as the argument is evaluated, so a value that Whole
            // refuses stops the call before WriteCodeplug begins.
            pack->WriteCodeplug(blocks, Whole(codeplugSize, "codeplugSize"));
            return val::null();
        });
    }

    val Bytes() {
        return Guarded([&] {
            // Stored first and viewed second: the view must cover the member, not the temporary
            // result.
            m_bytes = Live().FDIRawStream();
            return View(m_bytes);
        });
    }

    val Verify() {
        return Guarded([&] { return FindingsToJs(Analysis::VerifyImage(Live())); });
    }

    // {blocks: [{id, name, status, foundWithoutMap, data, lost: [{start, end, reason}], notes}],
    //  unusableRecords: [{record, id, name, reason}], mapProblem, mapNotes, unplacedUnits: [{unit, reason}]}
    val Salvage() {
        return Guarded([&] {
            // Kept in a member because each block's `data` below is a view into it; the next
            // salvage or Close ends those views.
            m_salvage = Kestrom::SalvageCodeplug(Live());
            val result = val::object();
            val blocks = val::array();
            // By reference on purpose: a copy would die at the end of each round and leave the
            // view made by BlockToJs without its bytes.
            for (const auto& b : m_salvage.blocks) {
                val entry = BlockToJs(b.id, b.bytes);
                entry.set("status", fdipack_cli::SalvageStatusName(b.status));
                entry.set("foundWithoutMap", b.foundWithoutMap);
                val lost = val::array();
                for (const auto& loss : b.lost) {
                    val range = val::object();
                    range.set("start", static_cast<double>(loss.range.start));
                    range.set("end", static_cast<double>(loss.range.end));
                    range.set("reason", loss.reason);
                    lost.call<void>("push", range);
                }
                entry.set("lost", lost);
                entry.set("notes", val::array(b.notes.begin(), b.notes.end()));
                blocks.call<void>("push", entry);
            }
            result.set("blocks", blocks);
            val records = val::array();
            for (const auto& r : m_salvage.unusableRecords) {
                val entry = val::object();
                entry.set("record", static_cast<double>(r.record));
                entry.set("id", r.id);
                entry.set("name", Analysis::BlockIdText(r.id));
                entry.set("reason", r.reason);
                records.call<void>("push", entry);
            }
            result.set("unusableRecords", records);
            result.set("mapProblem", m_salvage.mapProblem);
            result.set("mapNotes", val::array(m_salvage.mapNotes.begin(), m_salvage.mapNotes.end()));
            val unplaced = val::array();
            for (const auto& u : m_salvage.unplacedUnits) {
                val entry = val::object();
                entry.set("unit", static_cast<double>(u.unit));
                entry.set("reason", u.reason);
                unplaced.call<void>("push", entry);
            }
            result.set("unplacedUnits", unplaced);
            return result;
        });
    }

    // Every element of every type, in order of type and id.
    val Elements() {
        // Descriptions only, without contents; the bytes of one element are fetched with Element,
        // using the type and id listed here.
        return Guarded([&] {
            val list = val::array();
            for (const auto& e : Kestrom::ListElements(Live())) list.call<void>("push", ElementToJs(e));
            return list;
        });
    }

    // The bytes of element (type, id) as its read-back gives them.
    val Element(unsigned type, unsigned id) {
        return Guarded([&] {
            // Checked before the image is touched: type 15 and id 65535 pass, 16 and 65536 are
            // refused.
            if (type > 15) Refuse("type " + std::to_string(type) + ": not 0 to 15");
            if (id > 0xFFFF) Refuse("id " + std::to_string(id) + ": not 0 to 65535");
            // ReadElement takes the id first and the type second, the reverse of this method. Both
            // are int, so the compiler would not notice a swap.
            m_bytes = Kestrom::ReadElement(Live(), static_cast<int>(id), static_cast<int>(type));
            return View(m_bytes);
        });
    }

    // Ends every view given out before. Calls that need the image are then refused by Live until
    // Open or Create succeeds again; closing twice does no harm. The format and its origin stay
    // set, but Properties asks Live first and so never shows them for a closed image.
    void Close() {
        m_fdi.reset();
        m_blocks = {};
        m_table = {};
        m_bytes = {};
        m_salvage = {};
    }

private:
    // The one way to the image for the methods above. The reference holds until the next
    // successful Open or Create, or until Close.
    Kestrom::IFDI& Live() {
        if (!m_fdi) Refuse("the image is closed");
        return *m_fdi;
    }

    // JavaScript numbers up to 2^53 are whole numbers exactly.
    static std::uint64_t Whole(double value, const char* name) {
        // The range is tested first, because casting a negative or too large double to an integer
        // is undefined. The test is written as a negation so that NaN, which fails every
        // comparison, is refused too. The round trip then catches fractions: 2.5 becomes 2, which
        // differs from 2.5.
        if (!(value >= 0 && value <= 9007199254740991.0) || value != static_cast<double>(static_cast<std::uint64_t>(value)))
            Refuse(std::string(name) + ": " + std::to_string(value) + " is not a whole number from 0 to 2^53 - 1");
        return static_cast<std::uint64_t>(value);
    }

    // Null before the first successful Open or Create and after Close.
    std::unique_ptr<Kestrom::IFDI> m_fdi;
    Analysis::ImageFormat m_format;
    // "given", "created" or what detection reported; set together with the image and its format.
    std::string m_how;
    Kestrom::CodeplugBlockList m_blocks;
    // Holds addresses into m_blocks, so the two are always refilled together.
    std::vector<std::uint32_t> m_table;
    Kestrom::ByteVector m_bytes;
    Kestrom::SalvageResult m_salvage;
};

namespace {

// The block id of "RT" or "0x5452", or -1.
int ParseBlockId(const std::string& text) {
    const auto id = Analysis::ParseBlockId(text);
    // -1 cannot be mistaken for an id, as ids run from 0 to 65535.
    return id ? *id : -1;
}

// Only the low 16 bits count: 0x15452 gives the same text as 0x5452.
std::string BlockIdText(unsigned id) { return Analysis::BlockIdText(static_cast<std::uint16_t>(id)); }

}  // namespace

EMSCRIPTEN_BINDINGS(fdipack_image) {
    emscripten::function("parseBlockId", &ParseBlockId);
    emscripten::function("blockIdText", &BlockIdText);
    // The quoted names are what JavaScript calls, so changing one breaks its callers even though
    // the C++ still compiles. An object made there lives until its delete() is called; close
    // empties it but does not destroy it.
    emscripten::class_<WebImage>("Image")
        .constructor<>()
        .function("open", &WebImage::Open)
        .function("create", &WebImage::Create)
        .function("properties", &WebImage::Properties)
        .function("codeplug", &WebImage::Codeplug)
        .function("writeCodeplug", &WebImage::WriteCodeplug)
        .function("bytes", &WebImage::Bytes)
        .function("verify", &WebImage::Verify)
        .function("salvage", &WebImage::Salvage)
        .function("elements", &WebImage::Elements)
        .function("element", &WebImage::Element)
        .function("close", &WebImage::Close);
}

}  // namespace fdipack_web
