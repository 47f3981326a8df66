// fdipack: the command-line tool.
#include <array>
#include <cstdint>
#include <iostream>
#include <span>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

#include "run.h"
#include "util/cli_errors.h"
#include "util/platform.h"
#include "util/platform_file.h"
#include "util/platform_process.h"

namespace {

// Standard output, buffered, keeping the error of the first write that fails
// (a full device, a closed pipe) so that it can be reported.
class StdoutBuffer : public std::streambuf {
public:
    StdoutBuffer() { setp(m_buffer.data(), m_buffer.data() + m_buffer.size()); }
    const std::error_code& Error() const noexcept { return m_error; }

protected:
    // Runs when the buffer is full. The 65537th character first sends out the 65536 held, then is
    // stored at the start of the emptied buffer. An eof argument only flushes.
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    // After the first error nothing more is written: pending bytes are dropped, the buffer is
    // reset, and -1 makes the stream go bad. Later calls keep that first error.
    int sync() override {
        if (!m_error && pptr() > pbase())
            m_error = m_out.WriteAll({reinterpret_cast<const std::uint8_t*>(pbase()), static_cast<std::size_t>(pptr() - pbase())});
        setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
        return m_error ? -1 : 0;
    }

private:
    fdipack_cli::platform::File m_out = fdipack_cli::platform::File::StandardOutput();
    std::array<char, 65536> m_buffer{};
    std::error_code m_error;
};

}  // namespace

int main(int argc, char** argv) {
    namespace platform = fdipack_cli::platform;
    platform::CleanUpOnTerminationSignals();
    const platform::TerminalOutput terminal;
    StdoutBuffer buffer;
    std::ostream out(&buffer);
    const fdipack_cli::Console console{out, std::cerr, terminal.ShowsColour()};
    const int code = fdipack_cli::RunFdipack(platform::ProgramArguments(argc, argv), console);
    // Must come before Error() is read: the last bytes are still in the buffer, and StdoutBuffer
    // does not flush itself on destruction.
    out.flush();
    // A failed write replaces the command's own exit code, even a successful one.
    if (!buffer.Error()) return code;
    std::cerr << "fdipack: error: cannot write to standard output: " << buffer.Error().message() << '\n';
    return fdipack_cli::kExitIo;
}
