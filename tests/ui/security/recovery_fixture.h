#pragma once

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

#include "answering_fake_handler.h"
#include "await_task.h"
#include "fake_service_host.h"
#include "libso/handler.h"
#include "pages/shell/shell_services.h"
#include "platform/file_picker.h"
#include "platform/memory_secure_key_store.h"
#include "platform/platform_services.h"
#include "toast_recorder.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

// The core behind the recovery screens: synchronous answers from a table, asynchronous ones from the
// answering handler, and an account that opens or not.
class RecoveryFakeCore : public AnsweringFakeHandler {
public:
    QHash<QString, QJsonObject> syncReplies;  // method -> the whole result
    bool opens = true;
    QStringList opened;

    RecoveryFakeCore() {
        onSync = [this](const QString& method, const QString&) {
            return syncReplies.value(method, QJsonObject{{"code", 0}});
        };
    }
    QCoro::Task<bool> initLib(QString identity) override {
        opened.append(identity);
        co_return opens;
    }
    int syncCount(const QString& method) const {
        int n = 0;
        for (const Call& c : syncCalls) {
            n += c.method == method ? 1 : 0;
        }
        return n;
    }
};

// Answers what the test put in `next`, once; the extensions asked for are kept.
class ScriptedPicker : public FilePicker {
public:
    std::optional<PickedFile> next;
    QStringList lastExtensions;
    QCoro::Task<std::optional<PickedFile>> pickFile() override {
        co_return std::exchange(next, std::nullopt);
    }
    QCoro::Task<std::optional<PickedFile>> pickFileOfTypes(QStringList extensions) override {
        lastExtensions = extensions;
        co_return std::exchange(next, std::nullopt);
    }
    QCoro::Task<QStringList> pickImages() override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> pickVideo() override { co_return std::nullopt; }
};

// A window with a root navigator over the fake core, the fake host, an in-memory keychain and a picker;
// every toast is recorded as "kind: text".
class RecoveryFixture : public WithFakeHost {
protected:
    void SetUp() override {
        WithFakeHost::SetUp();
        core = std::make_shared<RecoveryFakeCore>();
        installHandler(core);
        PlatformServices services = PlatformServices::fakes();
        keychain = std::make_shared<MemorySecureKeyStore>();
        services.secureKeyStore = keychain;
        PlatformServices::install(services);
        auto p = std::make_unique<ScriptedPicker>();
        picker = p.get();
        FilePicker::setInstance(std::move(p));
        saved = ShellServices::current();
        recordToasts(toasts);
        window.resize(480, 800);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        window.show();
    }
    void TearDown() override {
        delete navigator;
        navigator = nullptr;
        testing_support::drainEvents();
        ShellServices::current() = saved;
        FilePicker::setInstance(nullptr);
        installHandler(nullptr);
        WithFakeHost::TearDown();
    }
    QString last() const { return toasts.isEmpty() ? QString() : toasts.last(); }
    // The open dialog's widget of that name, or null once the guard runs out.
    template <typename W = QWidget>
    W* inDialog(const QString& name, int guardMs = 2000) {
        W* found = nullptr;
        testing_support::spinUntil(
            [&] {
                for (QWidget* entry : Overlay::of(&window)->entries()) {
                    if (auto* w = entry->findChild<W*>(name)) {
                        found = w;
                    }
                }
                return found != nullptr;
            },
            guardMs);
        return found;
    }
    // A closed route hides at once and is deleted later.
    bool dialogOpen() const {
        for (QWidget* entry : Overlay::of(const_cast<QWidget*>(&window))->entries()) {
            if (entry->isVisible()) {
                return true;
            }
        }
        return false;
    }
    static QJsonObject ok(const QJsonObject& data = {}) {
        QJsonObject r{{"code", 0}};
        if (!data.isEmpty()) {
            r.insert("data", data);
        }
        return r;
    }
    static QJsonObject refused(int code, const QString& message = QStringLiteral("core words")) {
        return QJsonObject{{"code", code}, {"message", message}};
    }

    std::shared_ptr<RecoveryFakeCore> core;
    std::shared_ptr<MemorySecureKeyStore> keychain;
    ScriptedPicker* picker = nullptr;
    ShellServices saved;
    QStringList toasts;
    QWidget window;
    Navigator* navigator = nullptr;
};
