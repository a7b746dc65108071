/*
 * Cancellation is a non-blocking poll of a borrowed event: a request sets it, ClearCancel resets
 * it only when it is set, and CheckCancel tests it with a zero timeout.
 */
#include "pipeline/cancel_signal.h"

void CancelSignal::SetEventHandle(HANDLE handle) {
    eventHandle = handle;
}

HANDLE CancelSignal::GetEventHandle() {
    return eventHandle;
}

ResultCode CancelSignal::RequestCancel() {
    if (eventHandle == nullptr) return ErrFailed;
    SetEvent(eventHandle);
    return 0;
}

ResultCode CancelSignal::ClearCancel() {
    if (eventHandle == nullptr) return ErrFailed;
    if (WaitForSingleObject(eventHandle, 0) == WAIT_OBJECT_0) ResetEvent(eventHandle);
    return 0;
}

ResultCode CancelSignal::CheckCancel() {
    // Without a handle, no cancel can be seen and the run goes on.
    if (eventHandle != nullptr && WaitForSingleObject(eventHandle, 0) == WAIT_OBJECT_0) return ResultAborted;
    return 0;
}
