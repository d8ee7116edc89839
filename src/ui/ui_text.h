#pragma once

#include <QString>
#include <concepts>
#include <functional>

class QWidget;

// A text a dialog or sheet shows: either fixed (a name, a figure from the network) or a catalogue getter
// read again on every language change, so what stays open while the language switches follows it.
class UiText {
public:
    UiText() = default;
    UiText(QString fixed) : _fixed(std::move(fixed)) {}  // NOLINT(google-explicit-constructor)
    template <typename Getter>
    requires(std::is_invocable_r_v<QString, Getter> && !std::convertible_to<Getter, QString>)
        UiText(Getter getter)
        : _getter(std::move(getter)) {}  // NOLINT(google-explicit-constructor)

    QString text() const { return _getter ? _getter() : _fixed; }
    bool isEmpty() const { return text().isEmpty(); }

private:
    QString _fixed;
    std::function<QString()> _getter;
};

// Runs `apply` every time `widget` receives QEvent::LanguageChange, for as long as it lives, so the
// texts set when it was built follow the language.
void followLanguage(QWidget* widget, std::function<void()> apply);
