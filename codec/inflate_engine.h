// Which library inflates the streams of InflateStage. The native build carries ISA-L beside zlib;
// zlib stays the default until ISA-L refuses every malformed block header where zlib does (ISA-L
// accepts incomplete Huffman codes; -DVN_ISAL_INFLATE_DEFAULT=ON makes it the default anyway).
// The Windows build (and the stub) has zlib only.
#pragma once

enum class InflateEngine { Zlib, Isal };

// The engine every later InflateStage::Init uses: the forced one, else the build's default.
InflateEngine CurrentInflateEngine();
// Tests and benchmarks: runs started from now on use engine (ignored when it is not built in).
void ForceInflateEngine(InflateEngine engine);
// Back to the build's default.
void ClearForcedInflateEngine();
