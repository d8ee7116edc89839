/*
 * Names DesktopUrlOpener, which passes each address to QDesktopServices::openUrl, for the
 * UrlOpener platform slot.
 */
#include "platform/url_opener.h"

#include <QDesktopServices>

#include "platform/platform_slot.h"

namespace {
class DesktopUrlOpener : public UrlOpener {
public:
    bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};
}  // namespace

CORVANE_PLATFORM_SLOT(UrlOpener, DesktopUrlOpener)
