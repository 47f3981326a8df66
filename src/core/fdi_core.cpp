// FDICore<T>: the IFDI operations, each checked against a released image, and
// working copies. Everything else is one of the parts'.
#include "core/fdi_core.h"

#include <stdexcept>
#include <utility>

namespace Kestrom {

// Answers the geometry queries from the image after RequireLive has been called, passes raw-stream
// and free-space requests on to the image and the writer, and builds working copies from a tagged
// constructor followed by a copy of the bytes.
template <class T>
FDICore<T>::FDICore(std::span<const std::uint8_t> fdiStream, ByteOrder byteOrder) : m_image(fdiStream, byteOrder) {}

template <class T>
FDICore<T>::FDICore(std::vector<std::uint8_t>&& fdiStream, ByteOrder byteOrder)
    : m_image(std::move(fdiStream), byteOrder) {}

template <class T>
FDICore<T>::FDICore(std::span<const std::uint8_t> fdiStream, ByteOrder byteOrder, ReadOnlyView view)
    : m_image(fdiStream, byteOrder, view) {}

template <class T>
FDICore<T>::FDICore(std::uint64_t nBlock, std::uint64_t blockSize, std::uint64_t granularity, ByteOrder byteOrder)
    : m_image(nBlock, blockSize, granularity, byteOrder) {}

// Only the image is built from the other core; the parts come from their member initialisers and
// so refer to this core's image.
template <class T>
FDICore<T>::FDICore(const FDICore& other, CloneTag) : m_image(other.m_image, typename FDIImage<T>::CloneTag{}) {}

// The copy has exactly this image's geometry and is never re-validated.
template <class T>
std::unique_ptr<FDICore<T>> FDICore<T>::Clone() const {
    m_image.RequireLive();
    // Plain new, because std::make_unique cannot reach the private constructor.
    auto copy = std::unique_ptr<FDICore>(new FDICore(*this, CloneTag{}));
    copy->CopyImageFrom(*this);
    return copy;
}

template <class T>
void FDICore<T>::Release() {
    // The reader and writer hold nothing but references, so they have nothing to release.
    m_image.Release();
    m_lookup.Release();
}

template <class T>
ByteVector FDICore<T>::FDIRawStream() const {
    return m_image.RawStream();
}

template <class T>
std::int32_t FDICore<T>::UnitGranularity() const {
    m_image.RequireLive();
    return static_cast<std::int32_t>(m_image.UnitGranularity());
}

template <class T>
FDIVersion FDICore<T>::Version() const {
    m_image.RequireLive();
    return T::kVersion;
}

template <class T>
std::uint64_t FDICore<T>::MaxBlocks() const {
    m_image.RequireLive();
    return m_image.MaxBlocks();
}

template <class T>
std::uint64_t FDICore<T>::Blocks() const {
    m_image.RequireLive();
    return m_image.Blocks();
}

template <class T>
std::uint64_t FDICore<T>::BlockSize() const {
    m_image.RequireLive();
    return m_image.BlockSize();
}

template <class T>
ByteOrder FDICore<T>::FDIByteOrder() const {
    m_image.RequireLive();
    return m_image.Order();
}

template <class T>
std::int32_t FDICore<T>::ValidateFreeSpace() {
    // No RequireLive here, since the writer calls it first.
    return m_writer.ValidateFreeSpace();
}

template class FDICore<FDI_TYPE_V2>;
template class FDICore<FDI_TYPE_V5>;

}  // namespace Kestrom
