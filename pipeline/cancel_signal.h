// The one cancel flag shared by every stage and job component: a borrowed handle of a
// manual-reset event that the worker polls between blocks.
#pragma once

#include "common/result_codes.h"
#include "win32_platform.h"

class CancelSignal {
public:
    explicit CancelSignal(HANDLE eventHandle = nullptr) : eventHandle(eventHandle) {}
    virtual ~CancelSignal() = default;

    virtual void SetEventHandle(HANDLE handle);
    virtual HANDLE GetEventHandle();
    // Signals the event; ErrFailed without one.
    virtual ResultCode RequestCancel();
    // Resets a signalled event; ErrFailed without one.
    virtual ResultCode ClearCancel();
    // ResultAborted once the event is signalled, else 0. Never waits.
    virtual ResultCode CheckCancel();

protected:
    HANDLE eventHandle;
};
