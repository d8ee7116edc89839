/*
 * Builds the groups screen: an app bar with a create action, a search field, and a stacked area.
 * That area holds a spinner, an empty block with its own create button, a no-match notice and the
 * list, and refresh picks one of them from the loading flag, the full group count and the shown
 * count. loadGroups fills the model from the core. The search text filters the model on every
 * keystroke. Group creation is pushed as a route and awaited before a reload, and a tapped row
 * pushes the group's chat through the shell's chat page factory.
 */
#include "pages/groups/group_list_page.h"

#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_http.h"
#include "pages/groups/create_chat_page.h"
#include "pages/groups/group_form_fields.h"
#include "pages/groups/group_list_model.h"
#include "pages/shell/page_support.h"
#include "pages/shell/screen_parts.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/filled_text_field.h"
#include "ui/navigator.h"
#include "ui/state_view.h"
#include "ui/ui_text.h"
#include "widgets/avatar_painter.h"
#include "widgets/contacts/contacts_icons.h"

namespace {

// A group row: the avatar, the name, the member count under it and a chevron.
class GroupRowDelegate : public QStyledItemDelegate {
public:
    // Every row has the same height; with setUniformItemSizes this lets the view lay rows out
    // without asking each one for its size.
    static constexpr int kHeight = 72;
    static constexpr int kAvatar = 48;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The width follows the view; only the height is fixed.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The delegate reads the group itself, not data(), because the model exposes only the name
        // through DisplayRole and the row needs the avatar and member count too.
        const auto* model = qobject_cast<const GroupListModel*>(index.model());
        const GroupSimpleInfo* g = model != nullptr ? model->groupAt(index.row()) : nullptr;
        // An index with no group behind it paints nothing, not even the background.
        if (g == nullptr) {
            return;
        }
        const ThemeTokens& t = Theme::of(qobject_cast<const QWidget*>(option.widget));
        const QRect r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->fillRect(r, t.surface);
        // On hover, onSurface at 4% opacity is laid over the surface fill.
        if (option.state & QStyle::State_MouseOver) {
            QColor c = t.onSurface;
            c.setAlphaF(0.04f);
            p->fillRect(r, c);
        }
        // The 48-pixel avatar sits 16 from the row's left edge and is centred vertically: in a
        // 72-high row its top is 12 below the row's top.
        const QRect avatar(r.left() + 16, r.top() + (r.height() - kAvatar) / 2, kAvatar, kAvatar);
        AvatarPainter::paint(*p, avatar, g->avatar, g->localGroupId, g->name, true, t.surface, t.secondary);
        // Text starts 14 past the avatar and stops before the 24-wide chevron and its 16 and 8
        // margins. For a row starting at x 0 the avatar spans 16 to 63, so left is 78.
        const int left = avatar.right() + 1 + 14;
        const int right = r.right() - 16 - 24 - 8;
        ContactsIcons::paint(*p, ContactsIcon::Chevron,
                             QRectF(r.right() - 16 - 24, r.center().y() - 12, 24, 24), t.onSurfaceVariant);
        TextStyle name = t.bodyLarge;
        name.weight = 500;
        name.color = t.onSurface;
        p->setFont(name.font());
        p->setPen(name.color);
        const QRect nameRect(left, r.top() + 14, right - left, 24);
        p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                    p->fontMetrics().elidedText(g->name, Qt::ElideRight, nameRect.width()));
        TextStyle sub = t.bodySmall;
        sub.color = t.onSurfaceVariant;
        p->setFont(sub.font());
        p->setPen(sub.color);
        p->drawText(QRect(left, r.top() + 40, right - left, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    l10n().membersCount(g->memberCount));
        // The last shown row gets no divider.
        if (index.row() + 1 < index.model()->rowCount()) {
            p->setPen(QPen(t.divider.color, t.divider.thickness));
            // The half-pixel offset centres the line on the row's bottom pixel. The line starts at
            // the text column, so the avatar column has no divider.
            p->drawLine(QPointF(left, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
        }
        p->restore();
    }
};

}  // namespace

GroupListPage::GroupListPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("groupListPage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    auto* bar = new AppBar(l10n().groupChats(), this);
    auto* add = new ContactsIconButton(ContactsIcon::AddCircle, 24, bar);
    add->setObjectName(QStringLiteral("groupListCreate"));
    add->setToolTip(l10n().createGroup());
    bar->addAction(add);
    column->addWidget(bar);
    // Both create buttons start the same coroutine detached, so the click handler returns at once
    // while creation runs.
    connect(add, &QAbstractButton::clicked, this, [this] { runDetached(_createGroup(), "create group"); });

    auto* searchRow = new QVBoxLayout();
    searchRow->setContentsMargins(16, 8, 16, 8);
    _search = GroupFormFields::searchField(l10n().searchGroups(), QStringLiteral("groupListSearch"), this);
    searchRow->addWidget(_search);
    column->addLayout(searchRow);

    auto* host = new QWidget(this);
    _stack = new QStackedLayout(host);
    column->addWidget(host, 1);
    _spinner = ScreenParts::spinnerView(host);
    _stack->addWidget(_spinner);
    _noGroups = ScreenParts::emptyBlock(ContactsIcon::Groups, l10n().noGroupsYet(), QString(),
                                        QStringLiteral("noGroupsYet"), host);
    auto* createHere =
        new Button(QStringLiteral("+  ") + l10n().createGroup(), Button::Kind::Text, _noGroups);
    createHere->setObjectName(QStringLiteral("noGroupsCreate"));
    // The button's text is rebuilt on each language change, with the same "+  " prefix.
    followLanguage(createHere,
                   [createHere] { createHere->setText(QStringLiteral("+  ") + l10n().createGroup()); });
    // The empty block's layout is treated as a QVBoxLayout so the button can go under its text.
    static_cast<QVBoxLayout*>(_noGroups->layout())->addSpacing(8);
    static_cast<QVBoxLayout*>(_noGroups->layout())->addWidget(createHere, 0, Qt::AlignHCenter);
    connect(createHere, &QAbstractButton::clicked, this,
            [this] { runDetached(_createGroup(), "create group"); });
    _stack->addWidget(_noGroups);
    _noMatch = StateView::empty(l10n().noMatchingGroupsFound(), host);
    _noMatch->setObjectName(QStringLiteral("noMatchingGroups"));
    _stack->addWidget(_noMatch);
    // The model is owned by the page, not by the list view.
    _model = new GroupListModel(this);
    _list = new QListView(host);
    _list->setObjectName(QStringLiteral("groupList"));
    PageSupport::setUpRowList(_list);
    _list->setUniformItemSizes(true);
    _list->setModel(_model);
    _list->setItemDelegate(new GroupRowDelegate(_list));
    _stack->addWidget(_list);
    // The clicked index is a position among the shown rows; openRow maps it through the model.
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    // Each keystroke refilters the model and then picks the stack page again, since the shown
    // count may have dropped to zero or risen from it.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _model->setQuery(text);
        refresh();
    });
    // With nothing loaded yet this picks the no-groups block; loadGroups then switches to the
    // spinner.
    refresh();
    runDetached(loadGroups(), "my groups");
}

void GroupListPage::refresh() {
    // Loading takes precedence, so a reload shows the spinner even over rows that are already
    // loaded.
    if (_loading) {
        _stack->setCurrentWidget(_spinner);
    } else if (_model->groups().isEmpty()) {
        // Whatever is typed: there is nothing to search in.
        _stack->setCurrentWidget(_noGroups);
    } else if (_model->shownCount() == 0) {
        _stack->setCurrentWidget(_noMatch);
    } else {
        _stack->setCurrentWidget(_list);
    }
}

QCoro::Task<> GroupListPage::loadGroups() {
    QPointer<GroupListPage> self(this);
    // Each load takes a new generation number. A load that finishes after a newer one has started
    // sees a different number and leaves the page, including _loading, to the newer one.
    const int generation = ++_loadGeneration;
    _loading = true;
    refresh();
    auto reply = co_await ScreenParts::guarded(CoreApi::Http::getMyGroups());
    // self becomes null if the page was destroyed while the request was out.
    if (self.isNull() || generation != _loadGeneration) {
        co_return;
    }
    _loading = false;
    if (reply.ok() && reply.data) {
        // setGroups re-applies the stored query, so the search text still filters the reloaded
        // rows.
        _model->setGroups(*reply.data);
    } else {
        // The groups shown stay; a refusal is said, not read as "no groups".
        ScreenParts::error(this, reply.message);
    }
    refresh();
}

QCoro::Task<> GroupListPage::_createGroup() {
    // Without a navigator nothing is pushed and the list is not reloaded.
    Navigator* nav = Navigator::of(this);
    if (nav == nullptr) {
        co_return;
    }
    QPointer<GroupListPage> self(this);
    // An ordinary route on this navigator, so its end (created and replaced by the chat, or left) is
    // this page's to see.
    co_await nav->push(new CreateChatPage({}));
    if (self.isNull()) {
        co_return;
    }
    // The reload runs whether a group was created or the route was left without one.
    co_await loadGroups();
}

void GroupListPage::openRow(int row) {
    const GroupSimpleInfo* g = _model->groupAt(row);
    if (g == nullptr) {
        return;
    }
    // The id and name are copied into the factory by value, so it holds no pointer into the model.
    const QString id = g->localGroupId;
    const QString name = g->name;
    ScreenParts::push(this, [id, name]() -> QWidget* {
        // The chat page comes from the shell services; when no factory is installed the push gets
        // null.
        const auto factory = ShellServices::current().chatPage;
        return factory ? factory(QStringLiteral("G"), id, name, QString(), QString()) : nullptr;
    });
}
