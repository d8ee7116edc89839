#pragma once

#include <QString>

// The state of a text input that formatters work on: the text, the selection (base == extent is a
// cursor) and the range an input method is still composing (-1 when none).
struct TextEditingValue {
    QString text;
    int selectionBase = 0;
    int selectionExtent = 0;
    int composingStart = -1;
    int composingEnd = -1;

    bool operator==(const TextEditingValue&) const = default;
};
