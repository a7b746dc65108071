// Which library inflates the streams of InflateStage. The native build carries ISA-L beside zlib
// and uses it by default; the Windows build (and the stub) has zlib only.
#pragma once

enum class InflateEngine { Zlib, Isal };

// The engine every later InflateStage::Init uses: the forced one, else ISA-L where built in.
InflateEngine CurrentInflateEngine();
// Tests and benchmarks: runs started from now on use engine (ignored when it is not built in).
void ForceInflateEngine(InflateEngine engine);
// Back to the build's default.
void ClearForcedInflateEngine();
