/*
 * Builds a bottom sheet for choosing an invite link's kind and expiry. KindCard taps and chip
 * clicks update _options through setLinkType and setExpiry, and each change calls refresh to
 * redraw the selection from _options. The create button closes the surrounding modal route with a
 * two-item list of type and seconds. choose turns that list back into options and returns nullopt
 * for any other result.
 */
#include "pages/groups/invite_link_sheet.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "pages/shell/screen_parts.h"
#include "theme/theme.h"
#include "ui/bottom_sheet.h"
#include "ui/button.h"
#include "ui/chip.h"
#include "ui/focus_ring.h"
#include "ui/modal_route.h"
#include "ui/styled_label.h"
#include "widgets/contacts/contacts_icons.h"

namespace {

// One of the two kinds: an icon, the title and its hint, outlined in the primary colour when chosen.
class KindCard : public QWidget {
public:
    KindCard(ContactsIcon icon, const QString& title, const QString& hint, std::function<void()> onTap,
             QWidget* parent)
        : QWidget(parent), _onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        // Taps registered through FocusRing and plain left-button releases both end in the same
        // _onTap call.
        FocusRing::tapTarget(this, [this] {
            if (_onTap) {
                _onTap();
            }
        });
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(6);
        column->addWidget(new ContactsIconView(
            icon, 26, [](const ThemeTokens& t) { return t.primary; }, this));
        auto* t = new StyledLabel(
            title,
            [](const ThemeTokens& tk) {
                TextStyle s = tk.titleSmall;
                s.weight = 600;
                s.color = tk.onSurface;
                return s;
            },
            this);
        column->addWidget(t);
        auto* h = ScreenParts::secondaryText(hint, this, 12);
        h->setWordWrap(true);
        column->addWidget(h);
        column->addStretch(1);
    }
    void setChosen(bool chosen) {
        _chosen = chosen;
        update();
    }
    bool chosen() const { return _chosen; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A chosen card gets a 2-pixel primary outline and a tinted fill. Otherwise it gets a
        // 1-pixel neutral outline on the plain surface.
        p.setPen(_chosen ? QPen(t.primary, 2) : QPen(t.outlineVariant, 1));
        p.setBrush(_chosen ? t.primaryContainer : t.surface);
        // The rectangle is inset by one pixel so the stroke stays inside the widget and is not
        // clipped at its edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release only counts as a tap if it lands inside the card, so pressing and then
        // dragging off cancels it.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap) {
            _onTap();
        }
    }

private:
    std::function<void()> _onTap;
    bool _chosen = false;
};

// Maps a preset expiry in seconds to its label. Any value other than one day, seven days or thirty
// days is shown as permanent.
QString expiryLabel(int seconds) {
    const AppLocalizations& l = l10n();
    switch (seconds) {
        case 86400:
            return l.duration1Day();
        case 604800:
            return l.duration7Days();
        case 2592000:
            return l.duration30Days();
        default:
            return l.permanent();
    }
}

}  // namespace

InviteLinkSheet::InviteLinkSheet(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("inviteLinkSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(16);
    auto* title = new StyledLabel(
        l10n().createInviteLink(),
        [](const ThemeTokens& t) {
            TextStyle s = t.titleMedium;
            s.weight = 700;
            s.color = t.onSurface;
            return s;
        },
        this);
    column->addWidget(title);
    auto* kinds = new QHBoxLayout();
    kinds->setSpacing(12);
    auto* open = new KindCard(
        ContactsIcon::Share, l10n().openLink(), l10n().openLinkHint(),
        [this] { setLinkType(QStringLiteral("open")); }, this);
    open->setObjectName(QStringLiteral("openLinkCard"));
    auto* approval = new KindCard(
        ContactsIcon::Verified, l10n().approvalLink(), l10n().requiresAdminApprovalToJoin(),
        [this] { setLinkType(QStringLiteral("approval")); }, this);
    approval->setObjectName(QStringLiteral("approvalLinkCard"));
    _open = open;
    _approval = approval;
    kinds->addWidget(open, 1);
    kinds->addWidget(approval, 1);
    column->addLayout(kinds);
    auto* chips = new QHBoxLayout();
    chips->setSpacing(8);
    // Chips are appended in kExpiries order. refresh relies on this, because it matches _chips[i]
    // to kExpiries[i] by index.
    for (const int seconds : kExpiries) {
        auto* chip = new Chip(expiryLabel(seconds), this);
        chip->setObjectName(QStringLiteral("expiry%1").arg(seconds));
        chip->setCheckable(true);
        // Each chip captures its own seconds value, so clicking it selects exactly that preset.
        connect(chip, &QAbstractButton::clicked, this, [this, seconds] { setExpiry(seconds); });
        chips->addWidget(chip);
        _chips.append(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    auto* create = new Button(l10n().create(), Button::Kind::Raised, this);
    create->setObjectName(QStringLiteral("createLinkButton"));
    connect(create, &QAbstractButton::clicked, this, [this] {
        if (ModalRoute* route = ModalRoute::of(this)) {
            // The closing result is a two-element list, linkType then expirySeconds. choose
            // expects exactly this shape.
            route->close(QVariantList{_options.linkType, _options.expirySeconds});
        }
    });
    column->addWidget(create);
    refresh();
}

void InviteLinkSheet::setLinkType(const QString& type) {
    // Any type other than "approval" falls back to "open", so _options never holds an unknown
    // kind.
    _options.linkType = type == QLatin1String("approval") ? type : QStringLiteral("open");
    refresh();
}

void InviteLinkSheet::setExpiry(int seconds) {
    // Only values found in kExpiries are stored. Anything else leaves the previous expiry in
    // place, but the chips are still refreshed.
    for (const int allowed : kExpiries) {
        if (allowed == seconds) {
            _options.expirySeconds = seconds;
        }
    }
    refresh();
}

void InviteLinkSheet::refresh() {
    // _open and _approval are always KindCards created in the constructor, which makes these casts
    // hold.
    static_cast<KindCard*>(_open)->setChosen(_options.linkType == QLatin1String("open"));
    static_cast<KindCard*>(_approval)->setChosen(_options.linkType == QLatin1String("approval"));
    for (int i = 0; i < _chips.size(); ++i) {
        // Checking is recomputed for every chip. This keeps exactly the chip matching the stored
        // expiry checked, even after a click toggled a different chip's own state.
        _chips[i]->setChecked(kExpiries[i] == _options.expirySeconds);
    }
}

QCoro::Task<std::optional<InviteLinkOptions>> InviteLinkSheet::choose(QWidget* context) {
    // The sheet is created without a parent here. BottomSheet::show receives it.
    const QVariant result = co_await BottomSheet::show(context, new InviteLinkSheet());
    const QVariantList parts = result.toList();
    // Any result other than the create button's two-item list is treated as no choice.
    if (parts.size() != 2) {
        co_return std::nullopt;
    }
    co_return InviteLinkOptions{parts[0].toString(), parts[1].toInt()};
}
