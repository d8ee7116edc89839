/*
 * Draws a group's header and, in edit mode, swaps the name and description labels for editors
 * whose typing goes straight into the shared GroupHeaderState and is announced through onEdited.
 * refresh is the path from state to screen. It rebuilds the avatar only when its address or base
 * name changes and switches labels against fields. It writes state texts into the fields under the
 * _filling flag so those writes are not taken as edits. Inside the avatar box, the image sits
 * lowest, then the upload cover, then the camera badge.
 */
#include "pages/groups/group_header_widget.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "pages/groups/group_header_state.h"
#include "pages/shell/screen_parts.h"
#include "theme/theme.h"
#include "ui/focus_ring.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "util/mixed_length_formatter.h"
#include "widgets/contacts/contacts_icons.h"
#include "widgets/general_avatar.h"

namespace {

// Half the avatar box's side, so the box is 104 by 104; the same value is passed to the focus
// ring.
constexpr int kAvatarRadius = 52;

// The camera mark at the avatar's lower right in edit mode.
class CameraBadge : public QWidget {
public:
    explicit CameraBadge(QWidget* parent) : QWidget(parent) {
        setFixedSize(30, 30);
        // Clicks pass through the badge to the avatar box, whose event filter turns a release into
        // a tap.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.surface, 2));
        p.setBrush(t.primary);
        // Inset by one pixel so the two-pixel surface-coloured outline is not clipped at the
        // widget's edge.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        ContactsIcons::paint(p, ContactsIcon::Camera, QRectF(7, 7, 16, 16), t.onPrimary);
    }
};

// The dark disc with a progress ring while an avatar uploads.
class UploadCover : public QWidget {
public:
    explicit UploadCover(QWidget* parent) : QWidget(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        auto* spinner = new Spinner(28, 2.5, this);
        column->addWidget(spinner, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor scrim = Theme::of(this).scrim;
        scrim.setAlphaF(0.5f);
        p.setBrush(scrim);
        p.drawEllipse(rect());
    }
};

}  // namespace

GroupHeaderWidget::GroupHeaderWidget(GroupHeaderState& state, QString seed, QWidget* parent)
    : QWidget(parent), _state(state), _seed(std::move(seed)) {
    setObjectName(QStringLiteral("groupHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 8);
    column->setSpacing(0);

    _avatarBox = new QWidget(this);
    _avatarBox->setObjectName(QStringLiteral("groupHeaderAvatar"));
    _avatarBox->setFixedSize(kAvatarRadius * 2, kAvatarRadius * 2);
    _avatarBox->setCursor(Qt::PointingHandCursor);
    _avatarBox->installEventFilter(this);
    // Both this tap target and eventFilter call onAvatarTapped, each only when it is set.
    FocusRing::tapTarget(
        _avatarBox,
        [this] {
            if (onAvatarTapped) {
                onAvatarTapped();
            }
        },
        kAvatarRadius);
    _uploading = new UploadCover(_avatarBox);
    _uploading->setGeometry(_avatarBox->rect());
    _camera = new CameraBadge(_avatarBox);
    // Flush with the lower-right corner: a 104-pixel box and a 30-pixel badge put it at (74, 74).
    _camera->move(_avatarBox->width() - _camera->width(), _avatarBox->height() - _camera->height());
    column->addWidget(_avatarBox, 0, Qt::AlignHCenter);
    column->addSpacing(20);

    _name = new StyledLabel(
        QString(),
        [](const ThemeTokens& t) {
            TextStyle s = t.titleLarge;
            s.weight = 700;
            s.color = t.onSurface;
            return s;
        },
        this);
    _name->setObjectName(QStringLiteral("groupHeaderName"));
    _name->setAlignment(Qt::AlignCenter);
    _name->setWordWrap(true);
    _name->setTextFormat(Qt::PlainText);
    column->addWidget(_name);
    _nameField = new QLineEdit(this);
    _nameField->setObjectName(QStringLiteral("groupNameField"));
    _nameField->setAlignment(Qt::AlignCenter);
    _nameField->setPlaceholderText(l10n().groupName());
    MixedLengthFormatter(GroupHeaderState::kNameBudget).attach(_nameField);
    column->addWidget(_nameField);
    connect(_nameField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // refresh sets _filling around its own writes, so only the user's typing reaches the state
        // and onEdited.
        if (!_filling) {
            _state.name = text;
            if (onEdited) {
                onEdited();
            }
        }
    });
    column->addSpacing(8);
    _members = ScreenParts::secondaryText(QString(), this, 13);
    _members->setObjectName(QStringLiteral("groupHeaderMembers"));
    _members->setAlignment(Qt::AlignCenter);
    column->addWidget(_members);

    column->addSpacing(16);
    _description = new StyledLabel(
        QString(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.color = t.onSurface;
            return s;
        },
        this);
    _description->setObjectName(QStringLiteral("groupHeaderDescription"));
    _description->setWordWrap(true);
    // Others' descriptions are plain text: never markup or links.
    _description->setTextFormat(Qt::PlainText);
    _description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_description);
    _descriptionField = new QPlainTextEdit(this);
    // Tab goes on to the next control; a tab character has no place in this text.
    _descriptionField->setTabChangesFocus(true);
    _descriptionField->setObjectName(QStringLiteral("groupDescriptionField"));
    _descriptionField->setPlaceholderText(l10n().groupDescription());
    _descriptionField->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MixedLengthFormatter(GroupHeaderState::kDescriptionBudget).attach(_descriptionField);
    column->addWidget(_descriptionField);
    connect(_descriptionField, &QPlainTextEdit::textChanged, this, [this] {
        // The height follows every change, fills included, so the field grows and shrinks with its
        // text.
        fitDescription();
        if (!_filling) {
            _state.description = _descriptionField->toPlainText();
            if (onEdited) {
                onEdited();
            }
        }
    });
}

bool GroupHeaderWidget::eventFilter(QObject* watched, QEvent* event) {
    // A left-button release on the avatar box is consumed as a tap. Other events, and releases
    // when no callback is set, go on to the default handling.
    if (watched == _avatarBox && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && onAvatarTapped) {
        onAvatarTapped();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void GroupHeaderWidget::fitDescription() {
    // At least two lines tall plus 20 pixels; for example, 5 lines at a 17-pixel spacing give
    // 5*17+20 = 105 pixels. The scroll bar is off, so the height must cover all the text.
    const int lines = std::max(2, _descriptionField->document()->lineCount());
    const int lineHeight = _descriptionField->fontMetrics().lineSpacing();
    _descriptionField->setFixedHeight(lines * lineHeight + 20);
}

void GroupHeaderWidget::refresh(const QString& avatar, int memberCount, bool editing, bool uploading) {
    // Address and base name are joined by a newline, so a rename without a new picture still
    // rebuilds the avatar, which is given the name.
    const QString avatarKey = avatar + QLatin1Char('\n') + _state.baseName();
    if (_avatar == nullptr || avatarKey != _avatarShown) {
        _avatarShown = avatarKey;
        // The avatar is replaced rather than updated; _avatar is null only before the first
        // refresh.
        delete _avatar;
        AvatarOptions options;
        options.radius = kAvatarRadius;
        options.isGroup = true;
        options.viewAvatar = false;
        options.fontSize = 36;
        _avatar = new GeneralAvatar(avatar, _seed, _state.baseName(), options, _avatarBox);
        _avatar->setObjectName(QStringLiteral("groupHeaderAvatarImage"));
        // The image lets mouse events through to the box and is lowered under the cover and the
        // badge.
        _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        _avatar->setGeometry(_avatarBox->rect());
        _avatar->show();
        _avatar->lower();
    }
    _camera->setVisible(editing);
    _uploading->setVisible(uploading);
    // Raised after any rebuild, so the cover and badge stay above a new image, with the badge on
    // top.
    _uploading->raise();
    _camera->raise();

    // Every programmatic text write up to the reset below happens under this flag, so the change
    // handlers ignore it.
    _filling = true;
    _name->setText(_state.name);
    _name->setVisible(!editing);
    _nameField->setVisible(editing);
    // Written only when different, so a refresh while the user types does not reset the caret or
    // selection.
    if (_nameField->text() != _state.name) {
        _nameField->setText(_state.name);
    }
    _members->setText(l10n().membersCount(memberCount));
    const QString loaded = _state.loadedDescription();
    _description->setText(loaded);
    // The label shows the loaded description, not the edited text, and hides when that is empty so
    // no blank gap appears.
    _description->setVisible(!editing && !loaded.isEmpty());
    _descriptionField->setVisible(editing);
    if (_descriptionField->toPlainText() != _state.description) {
        _descriptionField->setPlainText(_state.description);
    }
    _filling = false;
    // Fitted once more for the case where no text was written and the field only became visible.
    fitDescription();
}
