// The stub's terminate handler only aborts. The runtime's default handler prints the pending
// exception's demangled type through the formatted output functions; defining it here keeps
// it, the demangler and that output code out of the statically linked stub.
#include <cstdlib>

namespace __gnu_cxx {
[[noreturn]] void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx
