// The context that every job component shares: the progress record shown by the progress
// dialog, the one transfer buffer, and the host's progress and question callbacks.
#pragma once

#include "common/secure_block.h"
#include "pipeline/cancel_signal.h"

#include <cstdint>

struct ProgressInfo {
    char caption[1024];
    char statusLine[1024];
    char label1[1024];
    char value1[1024];
    char label2[1024];
    char value2[1024];
    char label3[1024];
    char value3[1024];
    char action[256];
    char currentPath[261];
    char heading[1024];
    std::int32_t position; // 0 to 2,147,483,647
    std::uint64_t done;
    std::uint64_t total;
    double scale; // done * scale = position
    std::uint8_t stopped;
};

inline constexpr std::int32_t kProgressMax = 2147483647;
inline constexpr std::uint32_t kTransferBufferSize = 1048576;

using ProgressFn = int (*)(ProgressInfo* record, void* user);
// (buttonSet, captionId, titleId, textId, user, text arguments...) -> the chosen button.
using PromptFn = int (*)(int buttonSet, int captionId, int titleId, int textId, void* user, ...);

class OperationContext : public virtual CancelSignal {
public:
    explicit OperationContext(std::uint32_t transferBufferSize = kTransferBufferSize);
    ~OperationContext() override;
    OperationContext(const OperationContext&) = delete;
    OperationContext& operator=(const OperationContext&) = delete;

    // Hands a record (null: the own one) to the progress callback. ErrFailed without one.
    virtual int Report(ProgressInfo* progress);

    ResultCode SetCallbacks(ProgressFn progress, void* progressUserData, PromptFn prompt,
                            void* promptUserData);
    void SetTotal(std::uint64_t total);
    int AddProgress(std::uint64_t delta, ProgressInfo* progress = nullptr);
    int Complete();

    // The three questions. Existing/incoming descriptions may be null (see QueryOverwrite).
    int QueryOverwrite(const char* path, const WIN32_FIND_DATAA* existingFile,
                       const WIN32_FIND_DATAA* incomingFile);
    ResultCode AskOnError(int titleId, int textId, const char* name);
    int QueryCreateFolder(const char* path);

    ProgressInfo record;

private:
    SecureBlock transferMemory; // owns what transferBuffer points to

public:
    std::uint8_t* transferBuffer = nullptr;
    ProgressFn progressFn = nullptr;
    void* progressUser = nullptr;
    PromptFn promptFn = nullptr;
    void* promptUser = nullptr;
    std::uint32_t transferBufferSize = 0;
};
