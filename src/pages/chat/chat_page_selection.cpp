// The chat screen's multi-select: choosing rows, deleting them from this device and forwarding them.
#include "pages/chat/chat_page_base.h"

#include <QPointer>
#include <QSet>
#include <algorithm>

#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/forward_message.h"
#include "pages/chat/message_list_view.h"
#include "pages/chat/multi_select_bar.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"

namespace {

// Takes a guarded pointer, so a page closed before this runs pushes nothing. The factory copies
// the messages it will build the forward page from.
QCoro::Task<> pushForwardPage(QPointer<QWidget> context, QList<Message> messages) {
    if (!context) {
        co_return;
    }
    ShellServices::PageFactory make = [messages] { return new ForwardMessage(messages); };
    co_await ShellServices::current().pushPage(context, std::move(make));
}

}  // namespace

void ChatPageBase::refreshSelection() {
    const bool on = _selection.isActive();
    // In multi-select the selection bar takes the app bar's place.
    _appBar->setVisible(!on);
    _selectBar->setVisible(on);
    if (!on) {
        // Leaving multi-select turns off the list's check marks only if they were on.
        if (_list->isSelecting()) {
            _list->setSelection(std::nullopt);
        }
        return;
    }
    const QList<Message> chosen = _selection.selectedMessages(_timeline.messages());
    // The bar receives the count and whether every chosen message can be forwarded, judged with
    // the bubble services' file-exists check.
    _selectBar->setSelection(_selection.count(),
                             MessageSelection::allForwardable(chosen, BubbleServices::current().fileExists));
    // The list's callbacks are installed once, on entry. Each one checks its index against the
    // timeline's count before reading a message. Later toggles only repaint the check marks.
    if (!_list->isSelecting()) {
        QPointer<ChatPageBase> self(this);
        MessageListView::Selection selection;
        selection.isChecked = [self](int index) {
            return self && index < self->_timeline.count() &&
                   self->_selection.contains(self->_timeline.messages()[index].messageKey());
        };
        selection.toggle = [self](int index) {
            if (self && index < self->_timeline.count()) {
                self->_toggleSelection(self->_timeline.messages()[index]);
            }
        };
        _list->setSelection(std::move(selection));
    } else {
        _list->checkMarksChanged();
    }
}

void ChatPageBase::_enterMultiSelect(const Message& message) {
    _selection.enter(message);
    // A full refresh is needed here: rowVersion includes whether selection is active, so every row
    // binds again and swaps its image tap and long press for selection behaviour.
    refresh();
}

void ChatPageBase::_toggleSelection(const Message& message) {
    _selection.toggle(message);
    // Toggling changes no row's version, so refreshing the selection alone is enough.
    refreshSelection();
}

void ChatPageBase::_exitMultiSelect() {
    _selection.exit();
    refresh();
}

QCoro::Task<> ChatPageBase::_deleteSelected() {
    const QList<Message> chosen = _selection.selectedMessages(_timeline.messages());
    // _deleting blocks a second delete while the dialog or the store call is still pending.
    if (chosen.isEmpty() || _deleting) {
        co_return;
    }
    _deleting = true;
    QPointer<ChatPageBase> self(this);
    AlertDialog::Spec spec;
    spec.title = l10n().deleteMessage();
    spec.body = l10n().deleteMessageConfirm();
    spec.actions = {
        {l10n().cancel(), false, Button::Kind::Text, QStringLiteral("deleteCancel")},
        {l10n().deleteAction(), true, Button::Kind::Destructive, QStringLiteral("deleteConfirm")}};
    const QVariant answer = co_await AlertDialog::show(this, spec);
    if (!self) {
        co_return;
    }
    // A cancelled or dismissed dialog clears the flag and leaves the selection as it was.
    if (!answer.toBool()) {
        _deleting = false;
        co_return;
    }
    // The core library addresses each message by sender and client id. The message keys collect
    // the same messages for removal from the loaded window.
    QList<CoreApi::Chat::MessageRef> refs;
    QSet<QString> keys;
    for (const Message& m : chosen) {
        refs.append({m.senderId, m.clientMessageId});
        keys.insert(m.messageKey());
    }
    RespStatus status;
    try {
        status = co_await CoreApi::Chat::deleteLocal(refs);
    } catch (const std::exception& e) {
        status.code = -1;
        status.message = ServiceTexts::errorText(e);
    }
    if (!self) {
        co_return;
    }
    _deleting = false;
    if (!status.ok()) {
        // The messages are still stored: they stay, and so does the choice, so the user can try again.
        ShellServices::current().showError(this, status.message);
        co_return;
    }
    // Removing rows shifts indices, so the key index is marked stale before the list resets and
    // multi-select ends.
    _timeline.removeKeys(keys);
    _indexDirty = true;
    _list->reset(true);
    _exitMultiSelect();
}

void ChatPageBase::_forwardSelected() {
    QList<Message> chosen = _selection.selectedMessages(_timeline.messages());
    if (chosen.isEmpty()) {
        return;
    }
    // The list holds the newest first; the recipients get them as they were written, oldest first.
    std::reverse(chosen.begin(), chosen.end());
    // Multi-select ends before the forward page is pushed; the chosen messages were already copied
    // out.
    _exitMultiSelect();
    runDetached(pushForwardPage(this, chosen), "forward");
}
