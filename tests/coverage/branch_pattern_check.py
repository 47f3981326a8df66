"""The pattern that leaves out the branches of lines without a decision
(cmake/FdipackBranchPattern.cmake), matched as gcovr matches it: every line
that holds a decision keeps its branches, and the lines of calls, messages and
throws that hold none are matched."""
import re
import sys

# (line, holds a decision)
CASES = [
    ("    if (x) y();", True),
    ("    } else if (a == b) {", True),
    ("    for (const auto& b : blocks) total += b.size();", True),
    ("    while (p < end) ++p;", True),
    ("    } while (more);", True),
    ("        case State::Valid: return 1;", True),
    ("        default: return 0;", True),
    ("    } catch (const std::bad_alloc&) {", True),
    ("    const auto n = empty ? 0 : size - 1;", True),
    ("    const bool same = read != nullptr && read->size == length", True),
    ("                      && SameBytesInPieces(written, pieces);", True),
    ("    return first || second;", True),
    ("    return Ready() and Done();", True),
    ("    return a == b;", True),
    ("    return x <= limit;", True),
    ("    return x < y;", True),
    ("    if (Check(a,", True),
    ("            b)) {", True),
    ("            b)) return -1;", True),
    ("    const bool ok = Valid(first,", True),
    ("    x = f(g(h(i(j(k(l(m)))))));", True),  # nested too deep to tell
    ("    Write16At(map, 0, length, byteOrder);", False),
    ('    std::string why = what + " finds no room in block " + std::to_string(b);', False),
    ('    throw FDIException(code, "if it fails, for " + std::to_string(n) +', False),
    ('                       " bytes");', False),
    ("    } else {", False),
    ("    auto v = std::vector<int>{1, 2};", False),
    ("    out << a << b;  // if the stream fails, nothing is written", False),
    ("    const auto* core = dynamic_cast<Target*>(&fdi);", False),
    ('    x = "a ? b : c" + y;', False),
    ("    c = '?';", False),
    ("    const int m = 0x1'0000 >> 2;", False),
    ("    /* while */ Release();", False),
]


def main() -> int:
    pattern = re.compile(sys.argv[1])
    wrong = [line for line, decision in CASES if bool(pattern.match(line)) == decision]
    for line in wrong:
        print(f"the pattern {'drops' if pattern.match(line) else 'keeps'} the branches of: {line.strip()}")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
