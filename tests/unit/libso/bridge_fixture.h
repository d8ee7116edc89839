#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "fake_handler.h"
#include "libso/handler_async.h"
#include "manual_scheduler.h"

// A fake library behind the process handler and a hand-driven clock behind the time-outs. Tear-down
// lets every waiting call time out, so no coroutine outlives the test.
class BridgeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        fake = std::make_shared<FakeHandler>();
        installHandler(fake);
        clock = std::make_shared<ManualScheduler>();
        HandlerAsync::setScheduler(clock);
    }
    void TearDown() override {
        clock->advance(std::chrono::hours(1));
        HandlerAsync::setScheduler(nullptr);
        installHandler(nullptr);
    }

    std::shared_ptr<FakeHandler> fake;
    std::shared_ptr<ManualScheduler> clock;
};
