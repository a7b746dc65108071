// The self-extracting stub's kernel set: only the compact SSE2 kernel, which every x86 CPU of
// the last twenty years runs; without SSE2 the table DES does it all. Linked ahead of the
// library (an object, not an archive member), so the library's set and its kernels stay out.
#include "crypto/des_kernels.h"

DesKernelFunction DesKernelFunctionFor(DesKernel kernel) {
    return kernel == DesKernel::Sse2 ? DesCbcDecryptSse2Compact : nullptr;
}
