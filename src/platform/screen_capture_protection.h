#pragma once

#include <memory>

// Keeps the window out of screenshots and screen recordings while burn-after-reading media are shown.
// Every viewer holds its own token, so one viewer closing never unprotects another still open: the
// window is protected while at least one token lives. X11 and Wayland offer no way to refuse capture,
// so on this desktop the count is kept and nothing else happens.
class ScreenCaptureProtection {
public:
    class Token {
    public:
        Token();
        ~Token();
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
    };

    // Protection on until the returned token is destroyed.
    [[nodiscard]] static std::unique_ptr<Token> acquire();
    // Tokens alive now.
    static int activeCount();
    // Start-up: whatever an earlier run left is forgotten and the window is unprotected.
    static void reset();
};
