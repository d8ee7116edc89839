#include "pages/shell/ui_bridge_bindings.h"

#include <QLoggingCategory>
#include <QObject>
#include <exception>

#include "common/event_bus.h"
#include "common/global.h"
#include "libso/core_api_system.h"
#include "libso/json_readers.h"
#include "libso/kv_accessors.h"
#include "libso/kvstore_public.h"
#include "services/detached.h"
#include "ui/theme_cross_fade.h"
#include "util/local_paths.h"
#include "util/navigation.h"
#include "util/theme_mode_binding.h"
#include "widgets/general_avatar.h"

Q_LOGGING_CATEGORY(lcUiBindings, "corvane.ui.bindings")

namespace {

Theme::Mode storedThemeMode() {
    try {
        switch (getThemeMode()) {
            case ThemeMode::dark:
                return Theme::Mode::Dark;
            case ThemeMode::light:
                return Theme::Mode::Light;
            case ThemeMode::system:
                break;
        }
    } catch (const std::exception& e) {
        qCWarning(lcUiBindings) << "cannot read the theme mode:" << e.what();
    }
    return Theme::Mode::System;
}

bool storedLayoutSwitch() {
    try {
        return getDesktopThreeColumnLayout();
    } catch (const std::exception& e) {
        qCWarning(lcUiBindings) << "cannot read the layout switch:" << e.what();
        return true;
    }
}

std::optional<QString> publicText(const QString& key) {
    try {
        return KVStorePublic::get<QString>(key, &JsonRead::text);
    } catch (const std::exception& e) {
        qCDebug(lcUiBindings) << "cannot read a public key:" << e.what();
        return std::nullopt;
    }
}

// Applies the stored theme mode now and after every uiThemeUpdate, for as long as it lives.
class ThemeFollower : public QObject {
public:
    explicit ThemeFollower(QObject* parent)
        : QObject(parent), _binding(new ThemeModeBinding(&storedThemeMode, this)) {
        _events = listenGlobalEvents([this](const GlobalEvent& event) {
            if (event.type == GlobalEventType::uiThemeUpdate) {
                ThemeCrossFade::run([this] { _binding->refresh(); });
            }
        });
    }

private:
    ThemeModeBinding* _binding;
    Subscription _events;
};

}  // namespace

void installUiBridgeBindings(QObject* owner) {
    setNavigationSources({&storedLayoutSwitch, [](RightPanelBuilder builder) {
                              emitGlobalEvent(GlobalEventType::pushRightPanel,
                                              QVariant::fromValue(PageBuilder(std::move(builder))));
                          }});
    GeneralAvatar::setSources({&publicText, [](const QString& address) {
                                   // Not awaited by the view; the avatars still waiting for a picture
                                   // hear when the file is recorded.
                                   runDetached(
                                       [](QString url) -> QCoro::Task<> {
                                           const RespStatus reply =
                                               co_await CoreApi::Public::downloadAndKVStoreAvatars(url);
                                           GeneralAvatar::downloadFinished(url, reply.ok());
                                       }(address),
                                       "avatar download");
                               }});
    setAccountDirsSource([] { return Global::supportDir; }, [] { return Global::currentUserId; });
    new ThemeFollower(owner);
}
