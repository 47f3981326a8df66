// The library's own version, fixed when it is built, whatever headers the
// host was later compiled with.
#include <fdipack/version.h>

namespace Kestrom {

const char* LibraryVersion() noexcept { return FDIPACK_VERSION_STRING; }

std::uint32_t LibraryVersionNumber() noexcept { return FDIPACK_VERSION_NUMBER; }

}  // namespace Kestrom
