#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

#include "libso/resp_data.h"
#include "theme/theme_tokens.h"

#include "services/service_texts.h"
#include "widgets/contacts/contacts_icons.h"

class QScrollArea;
class QVBoxLayout;
class StyledLabel;

// Pieces the screens of several areas (contacts, groups, polls) build the same way, and their reach
// into the shell.
class BreakableLabel;

namespace ScreenParts {

// A screen's background in the theme's page colour.
class Surface : public QWidget {
public:
    explicit Surface(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A rounded card in the theme's card colour, with an optional thin border.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent = nullptr, bool bordered = false);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _bordered;
};

// A column filling `page` with no margins.
QVBoxLayout* column(QWidget* page);
// A 13 px bold heading in the secondary text colour.
StyledLabel* heading(const QString& text, QWidget* parent);
// Text in a style of the theme, optionally recoloured.
StyledLabel* text(const QString& text, QWidget* parent, std::function<TextStyle(const ThemeTokens&)> style);
StyledLabel* secondaryText(const QString& text, QWidget* parent, qreal size = 14);
// An id or key in small monospace, wrapping at its break chances and copied without them.
BreakableLabel* keyText(QWidget* parent);
// The centred block of an empty list: an icon in a 72 px circle, a title and an optional hint.
QWidget* emptyBlock(ContactsIcon icon, const QString& title, const QString& hint, const QString& name,
                    QWidget* parent);
// A thin divider line.
QWidget* divider(QWidget* parent);

// Capsules through the shell, so tests can record them.
void error(QWidget* context, const QString& text);
void info(QWidget* context, const QString& text);
void success(QWidget* context, const QString& text);
void warning(QWidget* context, const QString& text);

// Opens a screen through the shell's pushPage; nothing happens when `make` builds nothing.
void push(QWidget* context, std::function<QWidget*()> make);
// Puts `page` in the place of the screen `context` lies on, also when another screen has been opened
// above it meanwhile; false when the page could not be built.
bool replace(QWidget* context, QWidget* page);
// The user's details, or the private chat with a friend (nothing while the chat screen is missing).
void openUser(QWidget* context, const QString& userId, const QString& name);
QWidget* makeChat(const QString& userId, const QString& title);

// The reply of a core call; an error raised while it ran or was read comes back as a failed reply
// with the error's text, so no exception leaves a screen's coroutine.
template <typename T>
QCoro::Task<RespData<T>> guarded(QCoro::Task<RespData<T>> call) {
    RespData<T> reply;
    try {
        reply = co_await std::move(call);
    } catch (const std::exception& e) {
        reply.code = -1;
        reply.message = ServiceTexts::errorText(e);
    }
    co_return reply;
}

// A centred progress ring filling `parent`.
QWidget* spinnerView(QWidget* parent);
// A frameless scroll area holding a new content widget, which is returned.
QWidget* scrollContent(QWidget* parent, QScrollArea** area = nullptr);

// Puts text on the clipboard.
void copyText(const QString& text);

// A confirmation with a cancel and a confirming action; true only when confirmed. `titleLeading`
// builds a small widget shown before the title (a person's avatar).
QCoro::Task<bool> confirm(QWidget* context, QString title, QString body, QString confirmLabel,
                          bool destructive, std::function<QWidget*(QWidget* parent)> titleLeading = {});

}  // namespace ScreenParts
