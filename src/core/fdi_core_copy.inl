// FDICore<T>: working copies of an image, for writes that must be all or nothing.
#include <algorithm>
#include <stdexcept>

#include "core/fdi_core.h"

namespace Kestrom {

template <class T>
std::unique_ptr<FDICore<T>> FDICore<T>::Clone() const {
    RequireLive();
    // A blank image of the same geometry, then this image's bytes over it; the
    // copy is never re-validated, so it keeps exactly this image's geometry.
    auto copy = std::unique_ptr<FDICore>(new FDICore(m_numOfBlocks, m_blockSize, m_unitGranularity, m_byteOrder));
    copy->m_maxBlocksNum = m_maxBlocksNum;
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
}

}  // namespace Kestrom
