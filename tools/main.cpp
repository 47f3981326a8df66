// fdipack: the command-line tool.
#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include <unistd.h>

#include "run.h"
#include "util/cli_errors.h"
#include "util/platform.h"

namespace {

// Standard output, buffered, keeping the error of the first write that fails
// (a full device, a closed pipe) so that it can be reported.
class StdoutBuffer : public std::streambuf {
public:
    StdoutBuffer() { setp(m_buffer.data(), m_buffer.data() + m_buffer.size()); }
    int Error() const noexcept { return m_error; }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        const char* at = pbase();
        while (at < pptr() && m_error == 0) {
            const auto n = ::write(STDOUT_FILENO, at, static_cast<std::size_t>(pptr() - at));
            if (n < 0 && errno != EINTR) m_error = errno;
            if (n > 0) at += n;
        }
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return m_error == 0 ? 0 : -1;
    }

private:
    std::array<char, 65536> m_buffer{};
    int m_error = 0;
};

}  // namespace

int main(int argc, char** argv) {
    fdipack_cli::platform::CleanUpOnTerminationSignals();
    StdoutBuffer buffer;
    std::ostream out(&buffer);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const fdipack_cli::Console console{out, std::cerr, ::isatty(STDOUT_FILENO) == 1};
    const int code = fdipack_cli::RunFdipack(args, console);
    out.flush();
    if (buffer.Error() == 0) return code;
    std::cerr << "fdipack: error: cannot write to standard output: " << std::strerror(buffer.Error()) << '\n';
    return fdipack_cli::kExitIo;
}
