#pragma once

#include <QString>

#include <chrono>

// Copies of secrets (the recovery phrase): marked for clipboard managers as a secret they should not
// keep, and taken off the clipboard after a minute, or when the application ends, if still ours.
class SensitiveClipboard {
public:
    // The MIME entry clipboard managers read as "do not record this".
    static constexpr const char* kHintFormat = "x-kde-passwordManagerHint";

    static void copy(const QString& text);
    // True while the clipboard holds a copy made here.
    static bool holdsCopy();
    // Clears the clipboard when it still holds the last copy made here.
    static void clearIfOurs();

    static std::chrono::milliseconds clearAfter();
    static void setClearAfterForTest(std::chrono::milliseconds delay);
};
