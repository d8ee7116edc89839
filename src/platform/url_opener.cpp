#include "platform/url_opener.h"

#include <QDesktopServices>

#include "platform/platform_slot.h"

namespace {
class DesktopUrlOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

PlatformSlot<UrlOpener>& slot() {
    static PlatformSlot<UrlOpener> s([] { return std::make_unique<DesktopUrlOpener>(); });
    return s;
}
}  // namespace

UrlOpener& UrlOpener::instance() {
    return slot().get();
}

void UrlOpener::setInstance(std::unique_ptr<UrlOpener> opener) {
    slot().set(std::move(opener));
}
