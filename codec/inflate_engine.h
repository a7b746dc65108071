// Which library inflates the streams of InflateStage. The native build carries ISA-L beside zlib
// and inflates with ISA-L by default (-DVN_ISAL_INFLATE_DEFAULT=OFF: zlib), with zlib's results
// for every stream (codec/isal_inflater.h). The Windows build (and the stub) has zlib only.
#pragma once

enum class InflateEngine { Zlib, Isal };

// The engine every later InflateStage::Init uses: the forced one, else the build's default.
InflateEngine CurrentInflateEngine();
// Tests and benchmarks: runs started from now on use engine (ignored when it is not built in).
void ForceInflateEngine(InflateEngine engine);
// Back to the build's default.
void ClearForcedInflateEngine();
