#pragma once

#include <QString>
#include <functional>

class QWidget;

class ChatUtils {
public:
    // True for 1 to 3 emoji (after trimming, at most 30 UTF-16 units): each grapheme cluster holds an
    // Extended_Pictographic code point or is a regional-indicator pair (a flag).
    static bool isEmojiOnly(const QString& text);

    // Gives the chat input its keys: Enter sends (Shift+Enter, the keypad's Enter and Enter while an
    // input method is composing are left to the field); Ctrl/Cmd+V calls `paste` and the field still
    // pastes its text. Returns `child`.
    static QWidget* withSendShortcuts(QWidget* child, std::function<void()> send,
                                      std::function<void()> paste);

    static constexpr bool kIsDesktop = true;
};
