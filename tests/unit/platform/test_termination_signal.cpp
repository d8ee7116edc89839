#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>

#include "await_task.h"
#include "platform/termination_signal.h"

using testing_support::spinUntil;

namespace {

__sighandler_t currentHandler(int signalNumber) {
    struct sigaction now {};
    ::sigaction(signalNumber, nullptr, &now);
    return now.sa_handler;
}

}  // namespace

// SIGTERM and SIGINT become a request on the owner's thread instead of ending the process, once:
// after it the signal's default action is back, so a close that hangs can still be ended.
TEST(TerminationSignal, EachSignalAsksOnceThenTakesItsDefaultAgain) {
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        TerminationSignal termination;
        ASSERT_TRUE(termination.installed());
        QSignalSpy requested(&termination, &TerminationSignal::requested);
        ASSERT_NE(currentHandler(signalNumber), SIG_DFL);
        ASSERT_EQ(::raise(signalNumber), 0);  // the process would have ended here before
        ASSERT_TRUE(spinUntil([&] { return requested.count() == 1; }));
        EXPECT_EQ(requested.at(0).at(0).toInt(), signalNumber);
        EXPECT_EQ(currentHandler(signalNumber), SIG_DFL) << "a second signal would be swallowed";
    }
}

TEST(TerminationSignal, EndingItGivesTheSignalsBackTheirDefault) {
    {
        TerminationSignal termination;
        ASSERT_TRUE(termination.installed());
        TerminationSignal second;  // one owner per process: the second takes nothing over
        EXPECT_FALSE(second.installed());
    }
    EXPECT_EQ(currentHandler(SIGTERM), SIG_DFL);
    EXPECT_EQ(currentHandler(SIGINT), SIG_DFL);
    TerminationSignal again;
    EXPECT_TRUE(again.installed());
}
