// Raised for an operation the library does not provide: it writes only
// single-instance elements of type 0.
#pragma once

#include <stdexcept>

namespace Kestrom {

class NotProvidedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace Kestrom
