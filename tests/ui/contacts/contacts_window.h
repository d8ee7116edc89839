#pragma once

#include <QAbstractButton>
#include <QJsonObject>
#include <QTest>
#include <QWidget>

#include "await_task.h"
#include "contacts_fake_core.h"
#include "models/user.h"
#include "pages/contacts/contacts_services.h"
#include "pages/shell/shell_services.h"
#include "platform/file_picker.h"
#include "ui/navigator.h"

// The core's refusal with its own words.
inline QJsonObject refusal(const QString& message) {
    return {{"code", 500}, {"message", message}};
}

// Pictures "picked" by the test, the same list at every pick.
class ListedPicker : public FilePicker {
public:
    explicit ListedPicker(QStringList images) : _images(std::move(images)) {}
    QCoro::Task<std::optional<PickedFile>> pickFile() override { co_return std::nullopt; }
    QCoro::Task<QStringList> pickImages() override {
        ++asked;
        // A copy: QCoro moves what co_return names.
        co_return QStringList(_images);
    }
    QCoro::Task<std::optional<QString>> pickVideo() override { co_return std::nullopt; }
    int asked = 0;

private:
    QStringList _images;
};

// A window with a root navigator over the contacts fake core, the contact screens installed, and
// capsules and opened screens recorded. Restores the shell's services when it ends.
class ContactsWindow {
public:
    explicit ContactsWindow(const QString& me = QStringLiteral("u-me"))
        : core(ContactsFakeCore::install()), _saved(ShellServices::current()) {
        installContactsServices();
        ShellServices& s = ShellServices::current();
        s.showSuccess = [this](QWidget*, const QString& t) { successes.append(t); };
        s.showError = [this](QWidget*, const QString& t) { errors.append(t); };
        s.showInfo = [this](QWidget*, const QString& t) { infos.append(t); };
        s.showWarning = [this](QWidget*, const QString& t) { warnings.append(t); };
        s.pushPage = [this](QWidget*, ShellServices::PageFactory make) -> QCoro::Task<QVariant> {
            QWidget* page = make ? make() : nullptr;
            if (page == nullptr) {
                co_return QVariant();
            }
            pushed.append(page->objectName());
            co_return co_await navigator->push(page);
        };
        s.chatPage = [this](const QString& type, const QString& id, const QString& title, const QString&,
                            const QString&) -> QWidget* {
            chats.append(type + ":" + id + ":" + title);
            auto* w = new QWidget();
            w->setObjectName(QStringLiteral("chatStandIn"));
            return w;
        };
        User user;
        user.userId = me;
        user.nickname = QStringLiteral("Robin");
        CurrentUser::set(user);
        window.resize(480, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
    }
    ~ContactsWindow() {
        delete navigator;
        ShellServices::current() = _saved;
    }

    void show(QWidget* page, int width = 480, int height = 800) {
        navigator->push(page);
        window.resize(width, height);
        navigator->setGeometry(window.rect());
        window.show();
        settle();
    }
    void settle() {
        testing_support::drainEvents();
        testing_support::spinUntil([this] { return !navigator->isAnimating(); }, 3000);
        testing_support::drainEvents();
    }
    // The visible widget of that name (rows being replaced linger until their deferred deletion).
    template <typename T = QWidget>
    T* find(const QString& name) const {
        const auto all = window.findChildren<T*>(name);
        for (T* w : all) {
            if (w->isVisible()) {
                return w;
            }
        }
        return all.isEmpty() ? nullptr : all.first();
    }
    // Clicks the button of that name anywhere in the window (dialogs included).
    bool click(const QString& name) {
        auto* b = find<QAbstractButton>(name);
        if (b == nullptr || !b->isVisible() || !b->isEnabled()) {
            return false;
        }
        QTest::mouseClick(b, Qt::LeftButton);
        settle();
        return true;
    }

    std::shared_ptr<ContactsFakeCore> core;
    QWidget window;
    Navigator* navigator;
    QStringList successes, errors, infos, warnings, pushed, chats;

private:
    ShellServices _saved;
};
