// The component that reads the archive's catalogue: its stored stream goes through the job's
// stage chain into a CatalogueSink, which fills the settings' entry list.
#pragma once

#include "pipeline/operation_context.h"

#include <cstdint>

// More entries than any real archive holds: a catalogue that decodes to more is refused before
// it exhausts memory.
inline constexpr std::uint32_t kMaxCatalogueEntries = 1000000;

class ArchiveSettings;
class StageChain;

// The interface the job sees; every operation does nothing and returns 0 unless overridden.
class CatalogueSource : public virtual OperationContext {
public:
    explicit CatalogueSource(HANDLE eventHandle)
        : CancelSignal(eventHandle), OperationContext(kTransferBufferSize) {}
    ~CatalogueSource() override = default;

    virtual int Prepare(void* /*unused1*/, void* /*unused2*/) { return 0; }
    virtual int ReadCatalogue(ArchiveSettings* /*settings*/, StageChain* /*chain*/) { return 0; }
    virtual int PollCancel(void* /*unused1*/, void* /*unused2*/) { return 0; }
};

class CatalogueReader : public virtual CatalogueSource {
public:
    explicit CatalogueReader(HANDLE eventHandle)
        : CancelSignal(eventHandle), OperationContext(kTransferBufferSize), CatalogueSource(eventHandle),
          maxEntries(kMaxCatalogueEntries) {}
    ~CatalogueReader() override = default;

    // Sets the progress texts of the preparation phase.
    int Prepare(void* unused1, void* unused2) override;
    // Replaces the settings' entries with the archive's catalogue. Without a chain, one configured
    // from the settings is built for the call. 0, ErrFailed, ErrCrc, ResultAborted,
    // ErrCatalogueTooLarge or a stage's code.
    int ReadCatalogue(ArchiveSettings* settings, StageChain* chain) override;
    int PollCancel(void* unused1, void* unused2) override;

    // The most entries a catalogue may hold.
    std::uint32_t maxEntries;
};
