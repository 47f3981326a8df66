// FDICore<T>: working copies of an image, for writes that must be all or nothing.
#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

#include "core/fdi_core.h"

namespace Kestrom {

template <class T>
FDICore<T>::FDICore(const FDICore& other, CloneTag)
    : m_maxBlocksNum(other.m_maxBlocksNum),
      m_blockSize(other.m_blockSize),
      m_numOfBlocks(other.m_numOfBlocks),
      m_dataLength(other.m_dataLength),
      m_bIsValidated(true),
      m_unitGranularity(other.m_unitGranularity),
      m_byteOrder(other.m_byteOrder) {
    try {
        m_pData = std::make_unique_for_overwrite<std::uint8_t[]>(m_dataLength);
    } catch (const std::bad_alloc&) {
        throw FDIException(FDIErrorCodes::OutOfRam,
                           "no memory for a copy of an image of " + std::to_string(m_dataLength) + " bytes");
    }
    m_fileData = std::make_unique_for_overwrite<FILE_DATA_T>();  // every look-up clears what it reads
}

// The copy has exactly this image's geometry and is never re-validated.
template <class T>
std::unique_ptr<FDICore<T>> FDICore<T>::Clone() const {
    RequireLive();
    auto copy = std::unique_ptr<FDICore>(new FDICore(*this, CloneTag{}));
    copy->CopyImageFrom(*this);
    return copy;
}

template <class T>
void FDICore<T>::CopyImageFrom(const FDICore& other) {
    RequireLive();
    other.RequireLive();
    if (other.m_dataLength != m_dataLength)
        throw std::invalid_argument("other: images of different lengths");
    const auto source = other.Image();
    std::copy(source.begin(), source.end(), Image().begin());
    MarkWritten();
}

}  // namespace Kestrom
