/*
 * Builds the contact picker: a search field, a strip of chips for the chosen targets, and a
 * painted list whose rows SelectorListModel derives from the shared ContactSelectorState. The
 * lists load asynchronously in loadData, and typing refilters the state and rebuilds the model.
 * Clicks, keys and chip removals end in the state's toggles, after which changed lays out the
 * chips again, repaints the check marks and reports the selection. The recent strip is a single
 * list row; its cells, sideways offset and keyboard mark are kept in the model and driven by the
 * widget's event filter.
 */
#include "widgets/contacts/contact_selector_widget.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "l10n/current_localizations.h"
#include "libso/core_api_storage.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/filled_text_field.h"
#include "ui/focus_ring.h"
#include "ui/query_escape.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "util/toast.h"
#include "widgets/avatar_painter.h"
#include "widgets/contacts/contacts_icons.h"

// The rows of the picker's list: section headings, the strip of recent contacts (one row of cells),
// groups and friends. Painted, so thousands of friends build no widgets.
class SelectorListModel : public QAbstractListModel {
public:
    // Divider and Tail are spacers. rebuild ends every list, even an empty one, with a blank Tail
    // row.
    enum class Kind { Heading, Recent, Group, Friend, Divider, Tail };
    struct Row {
        Kind kind;
        int index = -1;  // into the filtered list of its section
        // A heading's message, read when painted so that it follows the language.
        const QString& (AppLocalizations::*heading)() const = nullptr;
    };
    // Reads the widget's state by reference and keeps no copy of its lists.
    explicit SelectorListModel(const ContactSelectorState& state, QObject* parent)
        : QAbstractListModel(parent), _state(state) {}

    // Rows are rebuilt from the filtered lists each time, and a section with nothing left loses
    // its heading and divider. For example, two recent contacts, no groups and three friends give
    // Heading, Recent, Divider, Heading, Friend, Friend, Friend, Tail.
    void rebuild() {
        beginResetModel();
        _rows.clear();
        // Each rebuild puts the keyboard mark back on the strip's first person.
        _recentMark = 0;
        if (!_state.filteredRecent().isEmpty()) {
            _rows.append({Kind::Heading, -1, &AppLocalizations::recentContacts});
            // All recent contacts share this one row, so its index stays -1.
            _rows.append({Kind::Recent, -1});
            _rows.append({Kind::Divider, -1});
        }
        if (_state.includeGroups() && !_state.filteredGroups().isEmpty()) {
            _rows.append({Kind::Heading, -1, &AppLocalizations::groups});
            for (int i = 0; i < _state.filteredGroups().size(); ++i) {
                _rows.append({Kind::Group, i});
            }
            _rows.append({Kind::Divider, -1});
        }
        if (!_state.filteredFriends().isEmpty()) {
            _rows.append({Kind::Heading, -1, &AppLocalizations::allFriends});
            for (int i = 0; i < _state.filteredFriends().size(); ++i) {
                _rows.append({Kind::Friend, i});
            }
        }
        _rows.append({Kind::Tail, -1});
        endResetModel();
    }
    // Only the check marks change here, not the rows. Signalling dataChanged repaints every row
    // without the model reset that would clear the current row.
    void marksChanged() {
        if (!_rows.isEmpty()) {
            Q_EMIT dataChanged(index(0), index(static_cast<int>(_rows.size()) - 1));
        }
    }
    const Row& rowAt(int i) const { return _rows[i]; }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(_rows.size());
    }
    // Holds no data. The delegate paints each row from rowAt and the state.
    QVariant data(const QModelIndex&, int) const override { return {}; }
    const ContactSelectorState& state() const { return _state; }
    // How far the recent strip is scrolled sideways, in pixels.
    int recentOffset() const { return _recentOffset; }
    void setRecentOffset(int offset) { _recentOffset = offset; }
    // The recent contact the keyboard is on, while the strip is the current row.
    int recentMark() const { return _recentMark; }
    void setRecentMark(int mark) { _recentMark = mark; }
    // Whether the keyboard may rest on row `i`: a person, a group or the strip, never a heading, a
    // divider or the tail.
    bool isPick(int i) const {
        if (i < 0 || i >= _rows.size()) {
            return false;
        }
        const Kind k = _rows[i].kind;
        return k == Kind::Recent || k == Kind::Group || k == Kind::Friend;
    }
    // The nearest row from `from` on, stepping by `step` (+1 or -1), that the keyboard may rest on;
    // -1 when there is none that way.
    int pickFrom(int from, int step) const {
        // For example, with rows Heading, Recent, Divider, Heading, Friend, pickFrom(2, 1) gives 4
        // and pickFrom(2, -1) gives 1.
        for (int i = from; i >= 0 && i < _rows.size(); i += step) {
            if (isPick(i)) {
                return i;
            }
        }
        return -1;
    }

private:
    const ContactSelectorState& _state;
    QList<Row> _rows;
    int _recentOffset = 0;
    int _recentMark = 0;
};

namespace {

// Width of one cell in the recent strip. Painting, clicks, the wheel and the keyboard mark all
// measure in it.
constexpr int kRecentCell = 75;
constexpr int kRecentHeight = 100;

class SelectorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Heights depend only on the kind of row: people and groups are 60 pixels, whatever their
    // text.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* m = static_cast<const SelectorListModel*>(index.model());
        switch (m->rowAt(index.row()).kind) {
            case SelectorListModel::Kind::Heading:
                return {option.rect.width(), 34};
            case SelectorListModel::Kind::Recent:
                return {option.rect.width(), kRecentHeight};
            case SelectorListModel::Kind::Divider:
                return {option.rect.width(), 1};
            case SelectorListModel::Kind::Tail:
                return {option.rect.width(), 40};
            default:
                return {option.rect.width(), 60};
        }
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* m = static_cast<const SelectorListModel*>(index.model());
        const auto& row = m->rowAt(index.row());
        const ContactSelectorState& s = m->state();
        const ThemeTokens& t = Theme::of(qobject_cast<const QWidget*>(option.widget));
        const QRect r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        switch (row.kind) {
            case SelectorListModel::Kind::Heading: {
                TextStyle h = t.labelMedium;
                h.size = 13;
                h.weight = 700;
                h.color = t.onSurfaceVariant;
                p->setFont(h.font());
                p->setPen(h.color);
                p->drawText(r.adjusted(16, 8, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                            (l10n().*row.heading)());
                break;
            }
            case SelectorListModel::Kind::Divider:
                p->fillRect(r, t.divider.color);
                break;
            case SelectorListModel::Kind::Recent: {
                const auto& users = s.filteredRecent();
                // Without the clip, cells scrolled sideways would spill past the row.
                p->setClipRect(r);
                for (int i = 0; i < users.size(); ++i) {
                    // Cells start 8 pixels in and shift left by the strip's offset. With offset
                    // 100, the third cell (i = 2) starts at r.left() + 8 + 150 - 100 = r.left() +
                    // 58.
                    const QRect cell(r.left() + 8 + i * kRecentCell - m->recentOffset(), r.top(), kRecentCell,
                                     r.height());
                    // Cells come in order, so the first cell past the right edge ends the loop,
                    // and cells wholly to the left are skipped.
                    if (cell.left() > r.right()) {
                        break;
                    }
                    if (cell.right() < r.left()) {
                        continue;
                    }
                    // The mark is drawn only while the strip row is current and the list has
                    // focus.
                    if (i == m->recentMark() && option.state & QStyle::State_HasFocus) {
                        // Which of the strip's people Space or Return picks.
                        FocusRing::paint(*p, option.widget, QRectF(cell.adjusted(3, 3, -3, -3)), 10);
                    }
                    const QRect avatar(cell.center().x() - 24, cell.top() + 10, 48, 48);
                    AvatarPainter::paint(*p, avatar, users[i].avatarUrl, users[i].userId,
                                         users[i].displayName(), false, t.surface, t.secondary);
                    if (s.isUserSelected(users[i].userId)) {
                        ContactsIcons::paint(*p, ContactsIcon::CheckCircle,
                                             QRectF(avatar.right() - 14, avatar.bottom() - 14, 18, 18),
                                             t.link);
                    }
                    TextStyle n = t.labelSmall;
                    n.size = 11;
                    n.color = t.onSurface;
                    p->setFont(n.font());
                    p->setPen(n.color);
                    const QRect text(cell.left() + 2, avatar.bottom() + 6, cell.width() - 4, 16);
                    p->drawText(
                        text, Qt::AlignHCenter | Qt::AlignVCenter,
                        p->fontMetrics().elidedText(users[i].displayName(), Qt::ElideRight, text.width()));
                }
                break;
            }
            case SelectorListModel::Kind::Group:
            case SelectorListModel::Kind::Friend: {
                const bool group = row.kind == SelectorListModel::Kind::Group;
                QString id, name, sub, avatarUrl;
                bool chosen = false;
                if (group) {
                    const GroupSimpleInfo& g = s.filteredGroups()[row.index];
                    id = g.localGroupId;
                    name = g.name;
                    avatarUrl = g.avatar;
                    chosen = s.isGroupSelected(id);
                } else {
                    const UserSimpleInfo& u = s.filteredFriends()[row.index];
                    id = u.userId;
                    name = u.displayName();
                    sub = u.userId;
                    avatarUrl = u.avatarUrl;
                    chosen = s.isUserSelected(id);
                }
                if (option.state & QStyle::State_MouseOver) {
                    QColor c = t.onSurface;
                    c.setAlphaF(0.04f);
                    p->fillRect(r, c);
                }
                const QRect avatar(r.left() + 16, r.top() + 10, 40, 40);
                AvatarPainter::paint(*p, avatar, avatarUrl, id, name, group, t.surface, t.secondary);
                const int left = avatar.right() + 14;
                const int right = r.right() - 48;
                TextStyle n = t.bodyLarge;
                n.color = t.onSurface;
                p->setFont(n.font());
                p->setPen(n.color);
                // A group has no second line, so its name is centred over the whole row. A
                // friend's name sits above the id line.
                const QRect nameRect(left, sub.isEmpty() ? r.top() : r.top() + 10, right - left,
                                     sub.isEmpty() ? r.height() : 22);
                p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                            p->fontMetrics().elidedText(name, Qt::ElideRight, nameRect.width()));
                if (!sub.isEmpty()) {
                    TextStyle i = t.labelSmall;
                    i.size = 11;
                    i.color = t.onSurfaceVariant;
                    p->setFont(i.font());
                    p->setPen(i.color);
                    const QRect idRect(left, r.top() + 33, right - left, 16);
                    // Middle elision keeps both ends of a long id visible.
                    p->drawText(idRect, Qt::AlignLeft | Qt::AlignVCenter,
                                p->fontMetrics().elidedText(sub, Qt::ElideMiddle, idRect.width()));
                }
                ContactsIcons::paint(*p, chosen ? ContactsIcon::CheckCircle : ContactsIcon::RadioEmpty,
                                     QRectF(r.right() - 38, r.center().y() - 11, 22, 22),
                                     chosen ? t.link : t.onSurfaceVariant);
                break;
            }
            case SelectorListModel::Kind::Tail:
                break;
        }
        p->restore();
    }
};

// A chip with the target's name and a delete mark.
class TargetChip : public QWidget {
public:
    TargetChip(const QString& label, std::function<void()> onRemove, QWidget* parent)
        : QWidget(parent), _label(label), _onRemove(std::move(onRemove)) {
        setCursor(Qt::PointingHandCursor);
        FocusRing::tapTarget(
            this,
            [this] {
                if (_onRemove) {
                    auto remove = _onRemove;  // the removal deletes this chip
                    remove();
                }
            },
            13);
        TextStyle s;
        s.size = 11;
        // The width is the text plus 40: 10 pixels before the text and 30 after it for the delete
        // mark.
        setFixedSize(QFontMetrics(s.font()).horizontalAdvance(_label) + 40, 26);
    }
    QString label() const { return _label; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeTokens& t = Theme::of(this);
        p.setPen(Qt::NoPen);
        p.setBrush(t.secondaryContainer);
        p.drawRoundedRect(QRectF(rect()), 13, 13);
        TextStyle s = t.labelSmall;
        s.size = 11;
        s.color = t.onSecondaryContainer;
        p.setFont(s.font());
        p.setPen(s.color);
        p.drawText(QRect(10, 0, width() - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, _label);
        p.setPen(QPen(t.onSecondaryContainer, 1.6, Qt::SolidLine, Qt::RoundCap));
        // The cross is centred 13 pixels from the right edge at half the chip's height, inside the
        // rounded end.
        const QPointF c(width() - 13, height() / 2.0);
        p.drawLine(c + QPointF(-3.5, -3.5), c + QPointF(3.5, 3.5));
        p.drawLine(c + QPointF(-3.5, 3.5), c + QPointF(3.5, -3.5));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release must land inside the chip, so pressing and then sliding off cancels the
        // removal.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onRemove) {
            auto remove = _onRemove;
            remove();  // may delete this chip
        }
    }

private:
    QString _label;
    std::function<void()> _onRemove;
};

}  // namespace

ContactSelectorWidget::ContactSelectorWidget(bool includeGroups, bool multiSelect,
                                             const QStringList& initialSelectedIds, OnChanged onChanged,
                                             QWidget* parent)
    : QWidget(parent), _state(includeGroups), _onChanged(std::move(onChanged)) {
    Q_UNUSED(multiSelect);  // every host picks any number of targets
    setObjectName(QStringLiteral("contactSelector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _searchController = new FilledTextField(this);
    _searchController->setObjectName(QStringLiteral("selectorSearch"));
    _searchController->setPlaceholderText(includeGroups ? l10n().searchContactsOrGroups()
                                                        : l10n().searchContacts());
    // A query typed to find someone is cleared by Escape before Escape leaves the screen that holds it.
    clearQueryOnEscape(_searchController);
    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(16, 8, 16, 8);
    searchRow->addWidget(_searchController);
    column->addLayout(searchRow);
    _strip = new QWidget(this);
    _strip->setObjectName(QStringLiteral("selectorStrip"));
    // The strip is at least as tall as the no-target message; layoutChips then sets its real
    // height.
    _strip->setMinimumHeight(48);
    _noTarget = new StyledLabel(
        l10n().noTargetSelected(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodySmall;
            s.size = 12;
            s.color = t.onSurfaceVariant;
            return s;
        },
        _strip);
    _noTarget->setAlignment(Qt::AlignCenter);
    column->addWidget(_strip);
    auto* line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    line->setBackgroundRole(QPalette::Mid);
    column->addWidget(line);

    _model = new SelectorListModel(_state, this);
    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("selectorList"));
    _list->setFrameShape(QFrame::NoFrame);
    // Chosen targets live in the state and are drawn as check marks. The list's current index
    // serves only as the keyboard position.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setMouseTracking(true);
    _list->setModel(_model);
    _list->setItemDelegate(new SelectorDelegate(_list));
    FocusRing::trackRows(_list);
    column->addWidget(_list, 1);
    // The viewport filter receives mouse and wheel events for the strip. The list filter receives
    // keys before QListView moves its current row.
    _list->viewport()->installEventFilter(this);
    _list->installEventFilter(this);
    // The keyboard rests only on what can be picked: arriving on a heading or a divider (the first row
    // when Tab enters the list, a click, a page key) it goes on to the nearest person, group or strip.
    connect(_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now, const QModelIndex& before) {
                if (!now.isValid() || _model->isPick(now.row())) {
                    return;
                }
                // Moves on in the direction of travel: upward when arriving from below, downward
                // otherwise. If nothing pickable lies that way it tries the other way, and with no
                // pickable row at all the current row stays.
                const int step = before.isValid() && before.row() > now.row() ? -1 : 1;
                int to = _model->pickFrom(now.row(), step);
                if (to < 0) {
                    to = _model->pickFrom(now.row(), -step);
                }
                if (to >= 0) {
                    // Setting the current row re-enters this slot with a pickable row, which
                    // returns at once.
                    _list->setCurrentIndex(_model->index(to));
                }
            });
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto& row = _model->rowAt(index.row());
        if (row.kind == SelectorListModel::Kind::Friend) {
            toggleUser(_state.filteredFriends()[row.index].userId);
        } else if (row.kind == SelectorListModel::Kind::Group) {
            toggleGroup(_state.filteredGroups()[row.index].localGroupId);
        } else if (row.kind == SelectorListModel::Kind::Recent && !_recentDragged) {
            const QRect r = _list->visualRect(index);
            // The cell is found from the press point in strip coordinates. A press 130 pixels from
            // the row's left at offset 0 gives x = 122, which is cell 1.
            const int x = _pressAt.x() - r.left() - 8 + _model->recentOffset();
            const int cell = x / kRecentCell;
            // x >= 0 is tested separately because integer division rounds a press in the 8-pixel
            // lead-in (x from -7 to -1) to cell 0.
            if (x >= 0 && cell >= 0 && cell < _state.filteredRecent().size()) {
                toggleUser(_state.filteredRecent()[cell].userId);
            }
        }
    });
    connect(_searchController, &QLineEdit::textChanged, this, &ContactSelectorWidget::_applyFilter);
    _spinner = new Spinner(24, 2.5, this);
    _spinner->setObjectName(QStringLiteral("selectorSpinner"));
    _spinner->hide();

    // Initial ids are chosen as users before any list loads, and no change is reported for them.
    // Their chips show as unknown until a loaded list contains them.
    for (const QString& id : initialSelectedIds) {
        _state.toggleUser(id);
    }
    // The load runs detached, so the constructor returns before the lists arrive.
    runDetached(loadData(), "contact selector lists");
}

ContactSelectorWidget::~ContactSelectorWidget() = default;

QCoro::Task<> ContactSelectorWidget::loadData() {
    // The widget may be destroyed during the await, so self is checked after it before any member
    // is touched.
    QPointer<ContactSelectorWidget> self(this);
    _loading = true;
    // Shows the spinner over the list while nothing has loaded.
    refresh();
    try {
        const auto reply = co_await CoreApi::Storage::getContactSelectDataAsync(_state.includeGroups());
        if (self.isNull()) {
            co_return;
        }
        // A reply that is not ok, or has no data, keeps the previous lists and shows no message.
        // Only an exception shows an error.
        if (reply.ok() && reply.data) {
            _state.setData(*reply.data);
            // Whatever was typed while the lists were on their way filters them as they arrive.
            _state.applyFilter(_searchController->text());
        }
    } catch (const std::exception& e) {
        if (self.isNull()) {
            co_return;
        }
        showError(this, l10n().loadFailed(ServiceTexts::errorText(e)));
    }
    // Reached on every path where the widget still exists, so the spinner is hidden again after
    // success, failure or error.
    _loading = false;
    refresh();
}

void ContactSelectorWidget::_applyFilter(const QString& text) {
    _state.applyFilter(text);
    // A new filter changes who is in the strip, so it scrolls back to its start. rebuild also
    // resets the mark.
    _model->setRecentOffset(0);
    _model->rebuild();
}

void ContactSelectorWidget::toggleUser(const QString& userId) {
    _state.toggleUser(userId);
    changed();
}

void ContactSelectorWidget::toggleGroup(const QString& localGroupId) {
    _state.toggleGroup(localGroupId);
    changed();
}

void ContactSelectorWidget::removeChip(const QString& key) {
    // removeChip leaves a target it cannot find untouched, so a change is reported only when a
    // chip really went away.
    const int before = static_cast<int>(_state.chips().size());
    _state.removeChip(key);
    if (_state.chips().size() != before) {
        changed();
    }
}

// Toggles change marks, not which rows exist, so the model repaints without a rebuild and the
// scroll position holds.
void ContactSelectorWidget::changed() {
    layoutChips();
    _model->marksChanged();
    if (_onChanged) {
        _onChanged(_state.selectedUserIds(), _state.selectedGroupIds());
    }
}

void ContactSelectorWidget::refresh() {
    _model->rebuild();
    layoutChips();
    _spinner->setVisible(_loading);
    placeSpinner();
}

void ContactSelectorWidget::placeSpinner() {
    const QRect list = _list->geometry();
    const QSize size = _spinner->sizeHint();
    // Centres the spinner on the list and raises it above the list.
    _spinner->setGeometry(QRect(list.center() - QPoint(size.width() / 2, size.height() / 2), size));
    _spinner->raise();
}

bool ContactSelectorWidget::listKey(QKeyEvent* key) {
    const QModelIndex current = _list->currentIndex();
    if (!current.isValid()) {
        return false;
    }
    const int row = current.row();
    const SelectorListModel::Row& kind = _model->rowAt(row);
    const bool strip = kind.kind == SelectorListModel::Kind::Recent;
    const auto moveTo = [this](int to) {
        if (to >= 0) {
            _list->setCurrentIndex(_model->index(to));
            _list->scrollTo(_model->index(to));
        }
    };
    // Any modifier other than the keypad one, such as Shift+Down, leaves the key to the list.
    if (key->modifiers() & ~Qt::KeypadModifier) {
        return false;
    }
    switch (key->key()) {
        case Qt::Key_Up:
            // Up and Down skip headings and dividers. At either end pickFrom gives -1 and nothing
            // moves, but the key is still consumed.
            moveTo(_model->pickFrom(row - 1, -1));
            return true;
        case Qt::Key_Down:
            moveTo(_model->pickFrom(row + 1, 1));
            return true;
        case Qt::Key_Home:
            moveTo(_model->pickFrom(0, 1));
            return true;
        case Qt::Key_End:
            moveTo(_model->pickFrom(_model->rowCount() - 1, -1));
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (strip) {
                markRecent(_model->recentMark() + (key->key() == Qt::Key_Right ? 1 : -1));
            }
            // Left and Right are consumed only on the strip; on other rows the list handles them.
            return strip;
        default:
            break;
    }
    if (!FocusRing::isPressKey(key)) {
        return false;
    }
    // Auto-repeat of a held press key is swallowed, so one press toggles exactly once.
    if (!key->isAutoRepeat()) {
        if (kind.kind == SelectorListModel::Kind::Friend) {
            toggleUser(_state.filteredFriends()[kind.index].userId);
        } else if (kind.kind == SelectorListModel::Kind::Group) {
            toggleGroup(_state.filteredGroups()[kind.index].localGroupId);
        } else if (strip && _model->recentMark() < _state.filteredRecent().size()) {
            toggleUser(_state.filteredRecent()[_model->recentMark()].userId);
        }
    }
    return true;
}

void ContactSelectorWidget::markRecent(int mark) {
    const int count = static_cast<int>(_state.filteredRecent().size());
    if (count == 0) {
        return;
    }
    // Clamped, so Left on the first person and Right on the last change nothing.
    mark = std::clamp(mark, 0, count - 1);
    _model->setRecentMark(mark);
    // The marked person is kept in sight: the strip scrolls by as little as shows the whole cell.
    const int left = 8 + mark * kRecentCell;
    const int room = _list->viewport()->width();
    if (left < _model->recentOffset()) {
        // Scrolling left leaves the marked cell 8 pixels from the edge: the new offset is left -
        // 8.
        scrollRecent(left - 8 - _model->recentOffset());
    } else if (left + kRecentCell > _model->recentOffset() + room) {
        scrollRecent(left + kRecentCell + 8 - room - _model->recentOffset());
    }
    _list->viewport()->update();
}

bool ContactSelectorWidget::eventFilter(QObject* watched, QEvent* event) {
    // Keys on the list go to listKey, whose result decides whether QListView still sees them.
    if (watched == _list && event->type() == QEvent::KeyPress) {
        return listKey(static_cast<QKeyEvent*>(event));
    }
    if (watched != _list->viewport()) {
        return QWidget::eventFilter(watched, event);
    }
    // The recent strip holds more people than fit across: it scrolls sideways by the side wheel (or
    // Shift with the wheel) and by dragging, and a drag chooses nobody.
    const auto onRecent = [this](const QPoint& at) {
        const QModelIndex index = _list->indexAt(at);
        return index.isValid() && _model->rowAt(index.row()).kind == SelectorListModel::Kind::Recent;
    };
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Every press records its point and the offset at that moment. Both the drag and the
            // click handler read them.
            _pressAt = e->position().toPoint();
            _recentDragged = false;
            _recentPressOffset = _model->recentOffset();
            break;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            // A drag counts only if the press began on the strip, wherever the pointer has moved
            // since.
            if ((e->buttons() & Qt::LeftButton) && onRecent(_pressAt)) {
                const int dx = e->position().toPoint().x() - _pressAt.x();
                // A 6-pixel dead zone lets a slightly shaky click still pick someone. Once passed,
                // dragging stays on until the next press.
                if (_recentDragged || std::abs(dx) > 6) {
                    _recentDragged = true;
                    // Sets the offset to its value at the press minus the distance moved, so the
                    // content follows the pointer: dragging 50 pixels left raises the offset by
                    // 50.
                    scrollRecent(_recentPressOffset - dx - _model->recentOffset());
                    return true;
                }
            }
            break;
        }
        case QEvent::Wheel: {
            auto* e = static_cast<QWheelEvent*>(event);
            if (!onRecent(e->position().toPoint())) {
                break;
            }
            const QPoint delta = e->angleDelta();
            int along = 0;
            // A mostly horizontal wheel scrolls the strip sideways. A vertical wheel does so only
            // with Shift; otherwise the list scrolls vertically.
            if (std::abs(delta.x()) > std::abs(delta.y())) {
                along = delta.x();
            } else if (e->modifiers() & Qt::ShiftModifier) {
                along = delta.y();
            }
            // One wheel notch (120) moves one cell. When the strip is already at its end, the
            // event passes on and the list scrolls.
            if (along != 0 && scrollRecent(-along * kRecentCell / 120)) {
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

int ContactSelectorWidget::recentOffset() const {
    return _model->recentOffset();
}

bool ContactSelectorWidget::scrollRecent(int by) {
    // Content width with 8-pixel margins on each side. Ten people give 766, so a 400-pixel
    // viewport allows offsets 0 to 366; when everyone fits, the maximum is 0.
    const int content = 8 + static_cast<int>(_state.filteredRecent().size()) * kRecentCell + 8;
    const int room = _list->viewport()->width();
    const int offset = std::clamp(_model->recentOffset() + by, 0, std::max(0, content - room));
    // Returns false when nothing moved, so a wheel event at the end of the strip passes on.
    if (offset == _model->recentOffset()) {
        return false;
    }
    _model->setRecentOffset(offset);
    _list->viewport()->update();
    return true;
}

void ContactSelectorWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChips();
    placeSpinner();
}

void ContactSelectorWidget::layoutChips() {
    // Every chip widget is recreated on each call rather than updated in place.
    qDeleteAll(_chips);
    _chips.clear();
    const auto chips = _state.chips();
    _noTarget->setVisible(chips.isEmpty());
    // Before the strip has been laid out its width can be tiny, so 200 is the least width used for
    // wrapping.
    const int width = std::max(_strip->width(), 200);
    int x = 16;
    int y = 11;
    for (const auto& chip : chips) {
        const QString key = chip.key;
        auto* w = new TargetChip(
            chip.label.isEmpty() ? l10n().unknown() : chip.label,
            [this, key] {
                // Removal is queued because it runs layoutChips, which deletes the chip whose
                // handler is still running.
                QMetaObject::invokeMethod(
                    this, [this, key] { removeChip(key); }, Qt::QueuedConnection);
            },
            _strip);
        w->setObjectName(QStringLiteral("chip_") + key);
        // Wraps to a new line when the chip would cross the right margin. The first chip on a line
        // stays even if it is too wide.
        if (x + w->width() > width - 16 && x > 16) {
            x = 16;
            y += w->height() + 4;
        }
        w->move(x, y);
        w->show();
        x += w->width() + 8;
        _chips.append(w);
    }
    // The height is the last line's top, plus the chip, plus an 11-pixel bottom margin. One line
    // gives 11 + 26 + 11 = 48; two lines give 41 + 37 = 78.
    const int height = std::max(48, chips.isEmpty() ? 48 : y + 26 + 11);
    const int grown = height - _strip->height();
    _strip->setFixedHeight(height);
    _noTarget->setGeometry(0, 0, width, 48);
    // Skipped while the widget is hidden, so layouts done before it is shown never move the list's
    // scroll position.
    if (grown != 0 && isVisible()) {
        // A line of chips more (or less) moves the list's top: the list scrolls by as much, so that the
        // rows stay under the pointer that is picking them, as far as the list can scroll.
        layout()->activate();
        QScrollBar* bar = _list->verticalScrollBar();
        bar->setValue(bar->value() + grown);
    }
}
