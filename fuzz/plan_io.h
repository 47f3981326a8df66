// The structure-aware harnesses describe their input once, as a grammar over a
// plan, and run it in two directions: FdpReader draws a plan from fuzz input
// through FuzzedDataProvider, and FdpWriter turns a chosen plan into the bytes
// that FdpReader reads back as that plan, which is how the seed corpora are
// made. A grammar calls io.Range(value, min, max) for every number; the reader
// sets the value, the writer records it.
#pragma once

#include <FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

namespace fdipack_fuzz {

class FdpReader {
public:
    explicit FdpReader(FuzzedDataProvider& input) : m_input(input) {}

    template <class V>
    void Range(V& value, V min, V max) {
        value = m_input.template ConsumeIntegralInRange<V>(min, max);
    }

private:
    FuzzedDataProvider& m_input;
};

// FuzzedDataProvider takes each number from the end of the data, most
// significant byte first, using as many bytes as the range needs, and reduces
// it modulo the range. The writer records those bytes in the order they are
// taken and reverses the whole at the end.
class FdpWriter {
public:
    template <class V>
    void Range(V& value, V min, V max) {
        if (value < min || value > max) std::abort();  // the plan breaks its own grammar
        const std::uint64_t range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
        const std::uint64_t offset = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(min);
        int bytes = 0;
        while (bytes < static_cast<int>(sizeof(V)) && (range >> (CHAR_BIT * bytes)) > 0) ++bytes;
        for (int i = bytes - 1; i >= 0; --i) m_taken.push_back(static_cast<std::uint8_t>(offset >> (CHAR_BIT * i)));
    }

    std::vector<std::uint8_t> Bytes() const { return {m_taken.rbegin(), m_taken.rend()}; }

private:
    std::vector<std::uint8_t> m_taken;
};

// A flag, drawn as one byte.
template <class Io>
void Flag(Io& io, bool& value) {
    std::uint8_t bit = value ? 1 : 0;
    io.Range(bit, std::uint8_t{0}, std::uint8_t{1});
    value = bit != 0;
}

// A flag that is set one time in sixteen, for cases that cost a run much more.
template <class Io>
void RareFlag(Io& io, bool& value) {
    std::uint8_t pick = value ? 15 : 0;
    io.Range(pick, std::uint8_t{0}, std::uint8_t{15});
    value = pick == 15;
}

// An enum whose last member is kCount.
template <class Io, class E>
void Choice(Io& io, E& value) {
    using U = std::underlying_type_t<E>;
    auto raw = static_cast<U>(value);
    io.Range(raw, U{0}, static_cast<U>(static_cast<U>(E::kCount) - 1));
    value = static_cast<E>(raw);
}

// Mostly a small number up to `max`, one time in eight any value up to
// `rawMax`: small values are the ones that make records refer to each other.
template <class Io, class V>
void Small(Io& io, V& value, V max, V rawMax = static_cast<V>(~V{0})) {
    std::uint8_t pick = value > max ? 7 : 0;
    io.Range(pick, std::uint8_t{0}, std::uint8_t{7});
    if (pick == 7)
        io.Range(value, V{0}, rawMax);
    else
        io.Range(value, V{0}, max);
}

// A list of at most `max` elements, each described by `element`.
template <class Io, class Item, class Describe>
void List(Io& io, std::vector<Item>& items, std::size_t max, Describe&& element) {
    std::size_t count = std::min(items.size(), max);
    io.Range(count, std::size_t{0}, max);
    items.resize(count);
    for (auto& item : items) element(io, item);
}

}  // namespace fdipack_fuzz
