#include "pages/chat/member_list_sheet.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_storage.h"
#include "models/text_format.h"
#include "pages/shell/screen_parts.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/bottom_sheet.h"
#include "ui/list_tile.h"
#include "ui/modal_route.h"
#include "ui/query_escape.h"
#include "ui/shell_icon_button.h"
#include "ui/shell_icon_view.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "ui/ui_clock.h"
#include "widgets/general_avatar.h"

namespace {

// The owner's and the administrators' marks, in the user's language.
class RoleChip : public QLabel {
public:
    RoleChip(const GroupMemberSimpleInfo& m, QWidget* parent)
        : QLabel(m.isOwner() ? l10n().owner() : l10n().admin(), parent) {
        setObjectName(m.isOwner() ? QStringLiteral("ownerChip") : QStringLiteral("adminChip"));
        setContentsMargins(8, 2, 8, 2);
        const ThemeTokens& t = Theme::of(this);
        // The owner's chip is light amber in both themes, so its label is dark in both: the theme's
        // on-container colour is light in the dark theme and could not be read on it.
        static const QColor kOwnerFill(0xFF, 0xEC, 0xB3);         // amber 100
        static const QColor kOwnerLabel(0x00, 0x00, 0x00, 0xDE);  // black at 87 %
        const QColor fill = m.isOwner() ? kOwnerFill : t.secondaryContainer;
        const QColor label = m.isOwner() ? kOwnerLabel : t.onSecondaryContainer;
        setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px; font-size: 11px; }")
                .arg(fill.name(QColor::HexArgb), label.name(QColor::HexArgb)));
    }
};

// The member's id in small monospace, in the list's subtitle colour.
class IdLine : public QLabel {
public:
    IdLine(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setObjectName(QStringLiteral("memberIdLine"));
        restyle();
    }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // A repolish puts back what the style sheet says: take the look again.
        if (event->type() == QEvent::StyleChange) {
            restyle();
        }
    }

private:
    void restyle() {
        QFont mono = monospaced(QFont());
        mono.setPixelSize(11);
        setFont(mono);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, Theme::of(this).listTile.subtitle.color);
        setPalette(pal);
    }
};

// A member without a picture: the first letter of the shown name on the primary container colour.
class InitialDisc : public QWidget {
public:
    InitialDisc(const QString& name, QWidget* parent) : QWidget(parent), _letter(initialLetter(name)) {
        setObjectName(QStringLiteral("memberInitial"));
        setFixedSize(40, 40);
    }
    QString letter() const { return _letter; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.primaryContainer);
        p.drawEllipse(rect());
        QFont f = font();
        f.setPixelSize(16);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(t.onPrimaryContainer);
        p.drawText(rect(), Qt::AlignCenter, _letter);
    }

private:
    QString _letter;
};

}  // namespace

MemberListSheet::MemberListSheet(QString chatId, int memberCount, QWidget* parent)
    : QWidget(parent), _chatId(std::move(chatId)) {
    setObjectName(QStringLiteral("memberListSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 8);
    auto* head = new QHBoxLayout();
    auto* title = new StyledLabel(
        l10n().groupMembersCount(memberCount), [](const ThemeTokens& t) { return t.titleMedium; }, this);
    title->setObjectName(QStringLiteral("memberSheetTitle"));
    head->addWidget(title, 1);
    auto* invite = new ShellIconButton(ShellIcon::PersonAdd, 24, this);
    invite->setObjectName(QStringLiteral("memberSheetInvite"));
    invite->setFixedSize(40, 40);
    head->addWidget(invite);
    column->addLayout(head);
    connect(invite, &QAbstractButton::clicked, this, [this] {
        auto changed = onChanged;
        if (ModalRoute* route = ModalRoute::of(this)) {
            route->close();
        }
        if (changed) {
            changed();
        }
    });

    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("memberSearch"));
    _search->setPlaceholderText(l10n().searchMemberNickname());
    _search->setClearButtonEnabled(true);
    QAction* lens =
        _search->addAction(QIcon(ShellIconView::pixmap(
                               ShellIcon::Search, 18, Theme::of(this).onSurfaceVariant, devicePixelRatioF())),
                           QLineEdit::LeadingPosition);
    lens->setObjectName(QStringLiteral("memberSearchIcon"));
    column->addWidget(_search);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& t) { _onQueryChanged(t); });
    _search->installEventFilter(this);
    clearQueryOnEscape(_search);
    column->addSpacing(8);
    QWidget* line = ScreenParts::divider(this);
    line->setObjectName(QStringLiteral("memberListDivider"));
    column->addWidget(line);

    _scroll = new QScrollArea(this);
    // No Tab stop of its own: Tab goes to the controls inside, and the area scrolls to show them.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    auto* list = new QWidget(_scroll);
    _rows = new QVBoxLayout(list);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    // The column's new height is taken before its rows are placed: by default a child widget's layout
    // first fits its items into the old, shorter height, which squeezes every page already shown and
    // lays out each of their rows twice (down, then back up) on every new page. With the minimum set
    // from the layout the widget grows first; with the pages unable to shrink below their hint
    // (appendRows), the pages already shown keep their geometry and are not laid out again.
    _rows->setSizeConstraint(QLayout::SetMinimumSize);
    _more = new Spinner(20, 2, list);
    _rows->addWidget(_more, 0, Qt::AlignHCenter);
    _rows->addStretch(1);
    _scroll->setWidget(list);
    column->addWidget(_scroll, 1);
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _onScroll(); });
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { _onScroll(); });

    runDetached(_loadMore(), "member page");
}

bool MemberListSheet::eventFilter(QObject* watched, QEvent* event) {
    // Typing a name brings the keyboard's room: the sheet grows to its full height.
    if (watched == _search && event->type() == QEvent::FocusIn) {
        if (BottomSheet* sheet = BottomSheet::of(this)) {
            sheet->growTo(kSearchHeightFraction);
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString MemberListSheet::shownName(const GroupMemberSimpleInfo& m) {
    return m.displayName();
}

QString MemberListSheet::secondLine(const GroupMemberSimpleInfo& m) {
    return !m.groupNickname.isEmpty() && m.groupNickname != m.nickname ? m.nickname : QString();
}

QString MemberListSheet::idLine(const GroupMemberSimpleInfo& m) {
    return middleEllipsis(m.userId, 8, 8);
}

QCoro::Task<> MemberListSheet::_loadMore() {
    if (_pageLoading || !_hasMore) {
        co_return;
    }
    _pageLoading = true;
    const int generation = _queryGeneration;
    QPointer<MemberListSheet> self(this);
    RespData<QList<GroupMemberSimpleInfo>> reply;
    try {
        reply = co_await CoreApi::Storage::getGroupMembersPaged(_chatId, _offset, kPageSize, _query);
    } catch (const std::exception&) {
        reply.code = -1;
    }
    if (!self) {
        co_return;
    }
    _pageLoading = false;
    if (generation != _queryGeneration) {
        // The query changed while this page loaded: its members belong to the old query. Start the
        // new query's first page instead.
        runDetached(_loadMore(), "member page");
        co_return;
    }
    const qsizetype shown = _members.size();
    if (reply.ok() && reply.data) {
        _members.append(*reply.data);
        _offset += static_cast<int>(reply.data->size());
        _hasMore = reply.data->size() >= kPageSize;
    } else {
        _hasMore = false;
    }
    appendRows(shown);
}

void MemberListSheet::_onQueryChanged(const QString&) {
    const int wait = ++_debounceGeneration;
    UiClock::current().singleShot(kSearchDebounceMs, this, [this, wait] {
        if (wait != _debounceGeneration) {
            return;
        }
        const QString text = _search->text();
        if (text == _query) {
            return;
        }
        _query = text;
        ++_queryGeneration;
        _members.clear();
        _offset = 0;
        _hasMore = true;
        clearRows();
        runDetached(_loadMore(), "member page");
    });
}

void MemberListSheet::_onScroll() {
    QScrollBar* bar = _scroll->verticalScrollBar();
    if (bar->value() >= bar->maximum() - kLoadMoreSlack) {
        runDetached(_loadMore(), "member page");
    }
}

QWidget* MemberListSheet::buildRow(const GroupMemberSimpleInfo& m) {
    const QString name = shownName(m);
    auto* tile = new ListTile(name, secondLine(m));
    tile->setObjectName(QStringLiteral("memberRow"));
    tile->addTextLine(new IdLine(idLine(m), tile));
    if (m.avatarUrl.isEmpty()) {
        tile->setLeading(new InitialDisc(name, tile));
    } else {
        AvatarOptions options;
        options.radius = 20;
        options.viewAvatar = false;
        tile->setLeading(generalAvatar(tile, m.avatarUrl, m.userId, name, options));
    }
    if (m.isOwner() || m.isAdmin()) {
        tile->setTrailing(new RoleChip(m, tile));
    }
    const QString id = m.userId;
    connect(tile, &ListTile::tapped, this, [this, id, name] {
        const auto open = onMemberTapped;
        if (ModalRoute* route = ModalRoute::of(this)) {
            route->close();
        }
        if (open) {
            open(id, name);
        }
    });
    return tile;
}

void MemberListSheet::clearRows() {
    // The pages before the spinner; the spinner and the stretch stay last.
    while (_rows->count() > 2) {
        QLayoutItem* item = _rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    _more->setVisible(_hasMore);
}

void MemberListSheet::appendRows(qsizetype from) {
    // Only the new page's rows are built, in a block of their own: the rows already shown stay as they
    // are, and the column lays out one block per page rather than every row, so a page costs the same
    // at the end of a long list as at its top. The spinner and the stretch stay last.
    if (from < _members.size()) {
        auto* block = new QWidget(_scroll->widget());
        block->setObjectName(QStringLiteral("memberPage"));
        // Never smaller than its hint, so a page once laid out is left alone (see the constructor).
        block->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The rows' own colour between them: each row is a rounded tile, and the sheet's darker
        // surface would otherwise show as notches where two rows meet.
        QPalette surface = block->palette();
        surface.setColor(QPalette::Window, Theme::of(this).listTile.tileColor);
        block->setPalette(surface);
        block->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (qsizetype i = from; i < _members.size(); ++i) {
            column->addWidget(buildRow(_members[i]));
        }
        _rows->insertWidget(_rows->count() - 2, block);
    }
    _more->setVisible(_hasMore);
}
