// The few C++20 library parts the sources use that emscripten 3.1.6's libc++
// (version 13) lacks, force-included into every file of the WebAssembly build.
// Each follows the standard's definition; a newer libc++ brings its own.
#pragma once

#include <__config>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>

namespace std {

template <class T>
    requires(!is_array_v<T>)
unique_ptr<T> make_unique_for_overwrite() {
    return unique_ptr<T>(new T);
}

template <class T>
    requires is_unbounded_array_v<T>
unique_ptr<T> make_unique_for_overwrite(size_t n) {
    return unique_ptr<T>(new remove_extent_t<T>[n]);
}

namespace ranges {

struct fdipack_sort_fn {
    template <class R, class Less = std::less<>>
    auto operator()(R&& r, Less comp = {}) const {
        std::sort(std::begin(r), std::end(r), comp);
        return std::end(r);
    }
};
inline constexpr fdipack_sort_fn sort{};

struct fdipack_lower_bound_fn {
    template <class R, class T, class Less = std::less<>>
    auto operator()(R&& r, const T& value, Less comp = {}) const {
        return std::lower_bound(std::begin(r), std::end(r), value, comp);
    }
};
inline constexpr fdipack_lower_bound_fn lower_bound{};

}  // namespace ranges
}  // namespace std
#endif
