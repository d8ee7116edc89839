/*
 * Installs a call service on the fixture's fake core and a fake media object, then adds the call
 * screens to the shell's services, so a test gets a window whose call pages run with no real
 * network or devices. The ring and connectOutgoing methods feed the service the same global events
 * the core would send for call kId.
 */
#pragma once

#include <QJsonObject>

#include "common/global_event.h"
#include "fake_call_core.h"
#include "fake_call_media.h"
#include "pages/calls/calls_services.h"
#include "services/calls/call_service.h"
#include "shell_window.h"

// A window with a root navigator and a call service on a fake core and fake media, installed as the
// application's instance; the call screens are in the shell's services.
class CallsWindowFixture : public ShellWindowFixture {
public:
    CallsWindowFixture() {
        auto m = std::make_unique<FakeCallMedia>();
        // The raw pointer is taken before ownership moves into the service, so tests can steer the
        // fake media through `media` for as long as this fixture's service is installed.
        media = m.get();
        CallService::setInstance(std::make_unique<CallService>(fakeCore.backend(), std::move(m)));
        installCallServices();
    }
    // Runs before the members are destroyed, so the service that uses fakeCore's backend is gone
    // before fakeCore is.
    ~CallsWindowFixture() { CallService::setInstance(nullptr); }

    CallService& service() { return CallService::instance(); }
    // Delivers an incoming-call event from carol with the given media type, then drains events so
    // the overlay and any open screen have reacted before the test goes on.
    void ring(const QString& media = "audio") {
        service().onGlobalEvent(
            {GlobalEventType::callIncoming, QVariant::fromValue(QJsonObject{{"call_id", calls_testing::kId},
                                                                            {"caller_id", "carol"},
                                                                            {"media_type", media},
                                                                            {"payload", "offer"}})});
        testing_support::drainEvents();
    }
    // Places a call and waits for startCall to finish before the far side's acceptance arrives
    // with the same id; unlike ring, it leaves posted events unprocessed.
    void connectOutgoing(const QString& media = "audio") {
        QCoro::waitFor(service().startCall("bob", media));
        service().onGlobalEvent(
            {GlobalEventType::callAccepted,
             QVariant::fromValue(QJsonObject{{"call_id", calls_testing::kId}, {"payload", "a"}})});
    }

    calls_testing::FakeCore fakeCore;
    FakeCallMedia* media = nullptr;
};
