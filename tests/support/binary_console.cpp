// The C runtime writes "\r\n" for every "\n" on a text-mode stream, and CTest
// reads the test list from our standard output line by line; binary mode
// keeps the lines as GoogleTest prints them.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

struct BinaryConsole {
    BinaryConsole() {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
};

const BinaryConsole kBinaryConsole;

}  // namespace
