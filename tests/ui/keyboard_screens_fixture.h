#pragma once

#include <memory>

#include "await_task.h"
#include "recovery_fixture.h"
#include "services/auth_service.h"

// Screens of every area over the recovery fixture's core and host, each in a window of its own that
// `keep` holds until the next screen or the end; the PIN state starts and ends empty.
class KeyboardScreensFixture : public RecoveryFixture {
protected:
    void SetUp() override {
        RecoveryFixture::SetUp();
        AuthService::resetForTest();
    }
    void TearDown() override {
        keep.reset();
        testing_support::drainEvents();
        AuthService::resetForTest();
        RecoveryFixture::TearDown();
    }

    std::shared_ptr<void> keep;
};
