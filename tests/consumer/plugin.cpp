// A shared library of the host's own that uses fdipack: a static fdipack has
// to link into it, which only position-independent code can.
#include <fdipack/fdipack.h>

extern "C" __attribute__((visibility("default"))) bool PluginOpensImages() {
    auto blank = Kestrom::FDIEntity::CreateFDI(2, 65536, 32, Kestrom::ByteOrder::LittleEndian,
                                               Kestrom::FDIVersion::V2x);
    return blank && blank->FDIRawStream().size() == 2 * 65536;
}
