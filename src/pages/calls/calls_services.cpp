/*
 * Wires the call feature into the shell: factories for the call screen and the active-call bar,
 * the call service's start-up hook, a hang-up before local data is wiped, and the incoming-call
 * overlay on the root window.
 */
#include "pages/calls/calls_services.h"

#include "pages/calls/active_call_bar.h"
#include "pages/calls/call_page.h"
#include "pages/calls/incoming_call_overlay.h"
#include "pages/shell/shell_services.h"
#include "services/calls/call_service.h"
#include "services/local_data_wipe.h"

void installCallServices() {
    ShellServices& s = ShellServices::current();
    s.callPage = [](const QString& peerId, const QString& peerName, bool isVideo, bool isIncoming,
                    bool isResume) -> QWidget* {
        return new CallPage(peerId, peerName, isVideo, isIncoming, isResume);
    };
    s.activeCallBar = []() -> QWidget* { return new ActiveCallBar(); };
    // Idempotent: the service subscribes once however often the splash asks.
    s.startCallService = [] { return CallService::instance().init(); };
    // Any call in progress is ended before local data is erased.
    LocalDataWipe::beforeWipe = [] { CallService::instance().hangUp(); };
}

void installIncomingCallOverlay(QWidget* window) {
    // The overlay is parented to the window, which deletes it with itself; the returned pointer is
    // not kept.
    new IncomingCallOverlay(window, &CallService::instance());
}
