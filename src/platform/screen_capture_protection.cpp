/*
 * Counts live tokens in one static: each Token adds one when made and takes one when destroyed.
 */
#include "platform/screen_capture_protection.h"

namespace {
int& count() {
    static int n = 0;
    return n;
}
}  // namespace

ScreenCaptureProtection::Token::Token() {
    ++count();
}

ScreenCaptureProtection::Token::~Token() {
    // After reset() zeroed the count, older tokens cannot drive it negative.
    if (count() > 0) {
        --count();
    }
}

std::unique_ptr<ScreenCaptureProtection::Token> ScreenCaptureProtection::acquire() {
    return std::make_unique<Token>();
}

int ScreenCaptureProtection::activeCount() {
    return count();
}

void ScreenCaptureProtection::reset() {
    count() = 0;
}
