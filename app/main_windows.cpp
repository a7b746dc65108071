// The program's entry: services, settings, the main dialog, then the extraction behind the
// progress dialog. Takes no command line and always exits with 0.
#include "settings/archive_settings.h"
#include "app/main_dialog.h"
#include "app/message_boxes.h"
#include "app/progress_controller.h"
#include "app/progress_dialog.h"
#include "crypto/service_start.h"
#include "settings/text_services.h"
#include "app/window_helpers.h"
#include "resource_ids.h"

#include <commctrl.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

// Used for both the module path and its folder copy. GetModuleFileNameA truncates a longer path to
// fit.
constexpr DWORD kModulePathSize = 262;

// The executable's folder, ending in a backslash: drive and directory without the file name.
void defaultDestination(const char* modulePath, WCHAR* destination) {
    char folder[kModulePathSize] = {};
    // Copies at most 261 characters, so the buffer always keeps a terminator.
    std::memcpy(folder, modulePath, strnlen(modulePath, sizeof folder - 1));
    char* lastSeparator = std::strrchr(folder, '\\');
    char* const afterDrive = folder[0] != '\0' && folder[1] == ':' ? folder + 2 : folder;
    // Cuts after the last backslash, so "C:\Tools\setup.exe" gives "C:\Tools\". Without any
    // backslash only a drive part stays: "C:setup.exe" gives "C:", and a bare name gives an empty
    // destination.
    if (lastSeparator != nullptr)
        lastSeparator[1] = '\0';
    else
        *afterDrive = '\0';
    toWide(destination, folder, MAX_PATH);
}

void runExtraction(ArchiveSettings* settings, const char* modulePath) {
    // The controller's destructor runs finishExtraction again. That releases a half-started run,
    // and after a full run it finds the event and the job already gone.
    std::unique_ptr<ProgressController> controller(new (std::nothrow) ProgressController);
    if (controller == nullptr) return;
    if (controller->startExtraction(settings, modulePath) == 0) {
        DialogBoxParamA(g_instance, MAKEINTRESOURCEA(IDD_PROGRESS), nullptr, progressDialogProc,
                        reinterpret_cast<LPARAM>(controller.get()));
        // Waits for a worker that is still running and closes the event before the controller is
        // destroyed.
        controller->finishExtraction();
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
    InitCommonControls();
    g_instance = instance;
    setFormattedMessageBox(showFormattedMessage);
    if (initializeServices() != 0) return 0;

    char modulePath[kModulePathSize] = {};
    if (GetModuleFileNameA(nullptr, modulePath, kModulePathSize) == 0) return 0;

    std::unique_ptr<ArchiveSettings> settings;
    try {
        settings = std::make_unique<ArchiveSettings>(true, false);
    } catch (...) {
        return 0;
    }
    defaultDestination(modulePath, settings->destination);

    const INT_PTR answer = DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, mainDialogProc,
                                           reinterpret_cast<LPARAM>(settings.get()));
    // Cancel (2) and a failed or refused dialog skip the extraction; the program exits with 0 in
    // every case.
    if (answer == 1) runExtraction(settings.get(), modulePath);
    return 0;
}
