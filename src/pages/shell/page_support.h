#pragma once

#include <functional>

#include "common/subscription.h"

class QListView;
class QObject;
class QWidget;
struct GlobalEvent;

// Small pieces every shell screen builds the same way.
namespace PageSupport {

// Listens to the event bus for as long as the returned subscription and `owner` both live. A handler
// that throws loses only that event: nothing reaches the event loop.
[[nodiscard]] Subscription listenWhileAlive(QObject* owner, std::function<void(const GlobalEvent&)> handler);

// Runs `apply` every time `widget` receives QEvent::LanguageChange, for as long as it lives, so the
// texts a screen set when it was built follow the language.
void onLanguageChange(QWidget* widget, std::function<void()> apply);

// A screen that is one field: the first time `page` shows, `field` takes the keyboard, so the user
// types without a click. Later shows (coming back from a page above) leave the keyboard to the
// navigator.
void focusWhenFirstShown(QWidget* page, QWidget* field);

// Set (true) on a chat screen, so that the shell can tell a conversation from other pages it hosts
// without knowing the chat screens.
inline constexpr char kConversationPageProperty[] = "conversationPage";

// A borderless, non-selecting list of painted rows that scrolls by pixels and tracks hovering; reached
// with Tab, it marks its current row, and Return or Enter on that row clicks it (in the middle of its
// body, as the mouse would), so each screen's `clicked` handler serves the keyboard too.
void setUpRowList(QListView* list);

}  // namespace PageSupport
