// The vector instruction sets the DES kernels use, as this CPU and the system's saved register
// state allow them. Read with CPUID and XGETBV directly: libgcc's CPU model would add some
// 5 KB to the self-extracting stub for three bits.
#pragma once

struct CpuFeatures {
    bool sse2 = false;
    bool avx2 = false;
    bool avx512f = false;
};

CpuFeatures DetectCpuFeatures();
