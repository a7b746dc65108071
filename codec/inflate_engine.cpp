/*
 * Keeps one process-wide engine choice in an atomic: ForceInflateEngine sets it only for an engine
 * that is built in, ClearForcedInflateEngine resets it, and CurrentInflateEngine returns it, else
 * the build's default.
 */
#include "codec/inflate_engine.h"

#include <atomic>

namespace {
// -1 is no enumerator's value, so it marks that nothing is forced.
constexpr int kNotForced = -1;
std::atomic<int> forcedEngine{kNotForced};

bool BuiltIn(InflateEngine engine) {
#if defined(VN_HAVE_ISAL)
    (void)engine;
    return true;
#else
    return engine == InflateEngine::Zlib;
#endif
}
} // namespace

InflateEngine CurrentInflateEngine() {
    const int forced = forcedEngine.load(std::memory_order_relaxed);
    if (forced != kNotForced) return static_cast<InflateEngine>(forced);
#if defined(VN_HAVE_ISAL) && defined(VN_ISAL_INFLATE_DEFAULT)
    return InflateEngine::Isal;
#else
    return InflateEngine::Zlib;
#endif
}

void ForceInflateEngine(InflateEngine engine) {
    if (BuiltIn(engine)) forcedEngine.store(static_cast<int>(engine), std::memory_order_relaxed);
}

void ClearForcedInflateEngine() {
    forcedEngine.store(kNotForced, std::memory_order_relaxed);
}
