// The library's kernel set: every kernel this build makes.
#include "crypto/des_kernels.h"

DesKernelFunction DesKernelFunctionFor(DesKernel kernel) {
    switch (kernel) {
    case DesKernel::Table:
        return nullptr;
    case DesKernel::Bits64:
#if defined(__i386__)
        return nullptr; // not built (see des_kernel_bits64.cpp)
#else
        return DesCbcDecryptBits64;
#endif
    case DesKernel::Sse2:
        return DesCbcDecryptSse2;
    case DesKernel::Avx2:
        return DesCbcDecryptAvx2;
    case DesKernel::Avx512:
        return DesCbcDecryptAvx512;
    }
    return nullptr;
}
