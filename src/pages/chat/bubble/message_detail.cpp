/*
 * Parses a message's detail record from JSON and shows it as a scrollable sheet: a header, the
 * sent and delivered times, the content fingerprint with its verification state, a collapsible
 * section of ids and media facts, and a footer. fromJson() reads the record through JsonReader,
 * with the three timestamps going through anyNumber(). The MessageDetailFormat helpers turn
 * milliseconds, durations, type names and overlong values into display text. The constructor
 * builds every row through addInfoRow(), which records the label and shown text for rows(). It
 * then gives all labels one width and caps the sheet's height to a share of the window. That cap
 * is refit on show, on window resize and whenever the extra section opens or closes.
 */
#include "pages/chat/bubble/message_detail.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>

#include "l10n/current_localizations.h"
#include "models/json_reader.h"
#include "models/json_text.h"
#include "models/record_error.h"
#include "models/text_format.h"
#include "pages/chat/bubble/bubble_layout.h"
#include "pages/chat/bubble/bubble_paint.h"
#include "pages/chat/bubble/bubble_widgets.h"
#include "theme/theme.h"
#include "ui/focus_ring.h"
#include "ui/plain_text.h"
#include "ui/styled_label.h"
#include "util/toast.h"

namespace {

// A missing or null key reads as 0. Any value JsonText::numberOf() accepts is truncated toward
// zero, so 1712.9 gives 1712 and -3.7 gives -3. Anything else throws a RecordError that names the
// key.
qint64 anyNumber(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        return 0;
    }
    const std::optional<double> number = JsonText::numberOf(v);
    if (!number) {
        throw RecordError(QStringLiteral("MessageDetail"), QString::fromLatin1(key),
                          QStringLiteral("must be a number"));
    }
    return static_cast<qint64>(std::trunc(*number));
}

QFont monoFont(int px) {
    QFont f = monospaced(QFont());
    f.setPixelSize(px);
    return f;
}

// The style is rebuilt from the theme tokens each time StyledLabel asks. The color is chosen by
// the given function rather than fixed at build time.
StyledLabel* label(const QString& text, int px, int weight, std::function<QColor(const ThemeTokens&)> color,
                   QWidget* parent) {
    return new StyledLabel(
        text,
        [px, weight, color](const ThemeTokens& t) {
            TextStyle s;
            s.size = px;
            s.weight = weight;
            s.color = color(t);
            return s;
        },
        parent);
}

// A wrapped text of at most `maxLines` lines, the last one cut with an ellipsis.
class CappedText : public QWidget {
public:
    // The height-for-width policy makes layouts ask heightForWidth(), so the label grows to the
    // lines it wraps into, up to the cap.
    CappedText(QString text, int maxLines, StyledLabel::StylePick pick, QWidget* parent)
        : QWidget(parent), _text(std::move(text)), _maxLines(maxLines), _pick(std::move(pick)) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QString text() const { return _text; }
    // The lines drawn at the present width.
    int shownLines() const { return block(width()).shownLines; }
    bool hasHeightForWidth() const override { return true; }
    // The height is the text block's shown height, rounded up so a fractional last line is not
    // clipped.
    int heightForWidth(int w) const override { return static_cast<int>(std::ceil(block(w).shownHeight)); }
    QSize sizeHint() const override {
        // Before the first layout the width may still be small, so the hint measures at no less
        // than 200 px.
        const int w = std::max(width(), 200);
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {40, heightForWidth(std::max(width(), 40))}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        const TextStyle s = _pick(Theme::of(this));
        p.setPen(s.color);
        BubblePaint::drawWrapped(p, rect(), _text, s.font(), _maxLines);
    }

private:
    // The width is clamped to 1 so that a zero or negative width never reaches TextBlock::make().
    // The font comes from the style picked for the current theme.
    TextBlock block(int w) const {
        return TextBlock::make(_text, _pick(Theme::of(this)).font(), std::max(w, 1), _maxLines);
    }

    QString _text;
    int _maxLines;
    StyledLabel::StylePick _pick;
};

// The fingerprint, selectable, in the monospace face with letter spacing 0.5 and line height 1.65;
// as tall as its lines at the width it is given, never scrolling itself.
class FingerprintView : public QTextEdit {
public:
    static constexpr qreal kLineHeight = 1.65;

    FingerprintView(const QString& text, QWidget* parent) : QTextEdit(parent) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
        QFont f = monoFont(13);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        setFont(f);
        document()->setDefaultFont(f);
        document()->setDocumentMargin(0);
        setPlainText(text);
        QTextBlockFormat format;
        // Proportional line height is given in percent, so 1.65 becomes 165.
        format.setLineHeight(kLineHeight * 100, QTextBlockFormat::ProportionalHeight);
        // This runs after setPlainText() because setting the text replaces the document's blocks.
        // Selecting the whole document applies the line height to every block.
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        cursor.mergeBlockFormat(format);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override {
        // A clone is measured so that setting a text width does not disturb the layout of the
        // document on screen.
        std::unique_ptr<QTextDocument> copy(document()->clone());
        copy->setTextWidth(std::max(w, 1));
        return static_cast<int>(std::ceil(copy->size().height()));
    }
    QSize sizeHint() const override {
        const int w = std::max(width(), 120);
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {40, heightForWidth(std::max(width(), 40))}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        // Only a width change alters the wrapped height, so only then is the layout asked to query
        // heightForWidth() again.
        if (event->oldSize().width() != event->size().width()) {
            updateGeometry();
        }
    }
};

// How long a copy's confirmation stays.
constexpr int kCopiedMs = 1000;

}  // namespace

// Text, integer and boolean fields go through JsonReader. The three timestamps use anyNumber(),
// which accepts a missing or null value as 0.
MessageDetail MessageDetail::fromJson(const QJsonObject& json) {
    const JsonReader r("MessageDetail", json);
    MessageDetail d;
    d.senderId = r.text("sender_id");
    d.chatId = r.text("chat_id");
    d.clientMessageId = r.text("client_message_id");
    d.serverMessageId = r.text("server_message_id");
    d.chatType = r.text("chat_type");
    d.contentType = r.text("content_type");
    d.timestamp = anyNumber(json, "timestamp");
    d.deliveredAt = anyNumber(json, "delivered_at");
    d.serverTs = anyNumber(json, "server_ts");
    d.fileSize = r.int64("file_size");
    d.width = r.int64("width");
    d.height = r.int64("height");
    d.videoDuration = r.int64("video_duration");
    d.voiceDuration = r.int64("voice_duration");
    d.fingerprint = r.text("fingerprint");
    d.valid = r.boolean("valid");
    return d;
}

namespace MessageDetailFormat {

// 0 means no time and shows a dash, as does a value QDateTime cannot represent. Otherwise the time
// is shown in local time with two spaces between date and clock.
QString detailTime(qint64 ms) {
    if (ms == 0) {
        return QStringLiteral("—");
    }
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    if (!t.isValid()) {
        return QStringLiteral("—");
    }
    return t.toString(QStringLiteral("yyyy-MM-dd  HH:mm:ss"));
}

// Negative input counts as 0 and milliseconds are truncated to whole seconds. Hours appear only
// from 3600 s on: 75 500 ms gives "01:15", and 3 725 000 ms gives 3725 s, which is "01:02:05".
QString detailDuration(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    const QString mmss = two((seconds / 60) % 60) + QLatin1Char(':') + two(seconds % 60);
    return seconds < 3600 ? mmss : two(seconds / 3600) + QLatin1Char(':') + mmss;
}

// Known content types map to localized names, with "poll" using the create-poll string. Any other
// type is shown as it arrived.
QString messageTypeLabel(const QString& type) {
    const AppLocalizations& l = l10n();
    if (type == QLatin1String("image")) {
        return l.typeImage();
    }
    if (type == QLatin1String("video")) {
        return l.typeVideo();
    }
    if (type == QLatin1String("voice")) {
        return l.typeVoice();
    }
    if (type == QLatin1String("file")) {
        return l.typeFile();
    }
    if (type == QLatin1String("text")) {
        return l.typeText();
    }
    if (type == QLatin1String("system")) {
        return l.typeSystem();
    }
    if (type == QLatin1String("contact")) {
        return l.contactCard();
    }
    if (type == QLatin1String("poll")) {
        return l.createPoll();
    }
    return type;
}

// Shortens from the middle: both ends are kept and the middle is replaced by "...". The start
// keeps half of the text on each side, then drops one character from each side per step until the
// result fits. For a 20-character text that is too wide, it tries 10+10, then 9+9, down to 5+5. If
// none fits, it ends at the first four and last four characters, even when that result is still
// too wide.
QString fitToWidth(const QString& text, const QFont& font, int width) {
    const QFontMetrics fm(font);
    if (text.isEmpty() || fm.horizontalAdvance(text) <= width) {
        return text;
    }
    qsizetype n = text.size() / 2;
    qsizetype m = text.size() - n;
    while (n > 4 && m > 4) {
        const QString candidate = text.left(n) + QStringLiteral("...") + text.right(m);
        if (fm.horizontalAdvance(candidate) <= width) {
            return candidate;
        }
        --n;
        --m;
    }
    return text.left(4) + QStringLiteral("...") + text.right(4);
}

}  // namespace MessageDetailFormat

using namespace MessageDetailFormat;

// Values are cut to 52 % of the window width, but never below 80 px: a 1000 px window gives 520,
// and a 100 px window gives 80. It is set in the initializer because addInfoRow() reads it.
MessageDetailSheet::MessageDetailSheet(MessageDetail detail, bool isMe, int windowWidth, int windowHeight,
                                       QWidget* parent)
    : QWidget(parent), _detail(std::move(detail)), _valueWidth(std::max(80, windowWidth * 52 / 100)) {
    setObjectName(QStringLiteral("messageDetailSheet"));
    const AppLocalizations& l = l10n();
    const auto secondary = [](const ThemeTokens& t) { return t.onSurfaceVariant; };
    const auto text = [](const ThemeTokens& t) { return t.onSurface; };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    // No Tab stop of its own: Tab goes to the controls inside, and the area scrolls to show them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 6, 20, 12);
    header->setSpacing(8);
    header->addWidget(new GlyphView(
        BubbleGlyph::Shield, 18, [](const ThemeTokens& t) { return t.primary; }, body));
    header->addWidget(label(l.messageCredential(), 16, 600, text, body));
    header->addStretch();
    col->addLayout(header);
    auto divider = [&]() {
        auto* line = new QFrame(body);
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: palette(mid); border: none;"));
        col->addWidget(line);
    };
    divider();

    // Times.
    auto* times = new QVBoxLayout();
    times->setContentsMargins(20, 14, 20, 4);
    times->setSpacing(0);
    // The sent time prefers the server timestamp and falls back to the client's own timestamp when
    // that is 0.
    addInfoRow(times, l.sentTime(), detailTime(_detail.serverTs > 0 ? _detail.serverTs : _detail.timestamp),
               false, false);
    // The delivered row appears only for chat type "P". For own messages it shows the delivery
    // time or a waiting notice; for received messages it shows the server time, in the success
    // color.
    if (_detail.chatType == QLatin1String("P")) {
        QString delivered;
        if (isMe) {
            delivered = _detail.deliveredAt > 0 ? detailTime(_detail.deliveredAt) : l.waitingForDelivery();
        } else {
            delivered = detailTime(_detail.serverTs);
        }
        addInfoRow(times, l.delivered(), delivered, false, false, Theme::of(this).status.success);
    }
    col->addLayout(times);

    // Signature.
    auto* sig = new QVBoxLayout();
    sig->setContentsMargins(20, 10, 20, 0);
    sig->setSpacing(0);
    auto* sigTitle = new QHBoxLayout();
    sigTitle->setSpacing(4);
    sigTitle->addWidget(new GlyphView(BubbleGlyph::Fingerprint, 14, secondary, body));
    sigTitle->addWidget(label(l.messageFingerprint(), 12, 500, text, body));
    sigTitle->addStretch();
    sig->addLayout(sigTitle);
    sig->addSpacing(6);
    auto* box = new QFrame(body);
    box->setObjectName(QStringLiteral("fingerprintBox"));
    const ThemeTokens& tk = Theme::of(this);
    // The box colors are read from the theme once, when the sheet is built.
    box->setStyleSheet(
        QStringLiteral("#fingerprintBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(tk.inputFill.name(QColor::HexArgb), tk.outlineVariant.name(QColor::HexArgb)));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 10, 8, 10);
    // Without a fingerprint the box shows a dash and a notice, and no copy button is added.
    const bool hasPrint = !_detail.fingerprint.isEmpty();
    QWidget* print = nullptr;
    if (hasPrint) {
        // A text view, for the 1.65 line height a label cannot give; it grows with its lines.
        auto* view = new FingerprintView(_detail.fingerprint, box);
        print = view;
    } else {
        auto* none = new QLabel(QStringLiteral("—  ") + l10n().noSignatureNotice(), box);
        none->setTextFormat(Qt::PlainText);
        none->setWordWrap(true);
        none->setFont(BubbleLayout::font(font(), 13));
        none->setStyleSheet(QStringLiteral("color: %1;").arg(tk.onSurfaceVariant.name()));
        print = none;
    }
    print->setObjectName(QStringLiteral("fingerprint"));
    boxRow->addWidget(print, 1);
    if (hasPrint) {
        auto* copy = new GlyphButton(
            BubbleGlyph::Copy, 16,
            [this] {
                // Line breaks in the fingerprint become spaces, so the clipboard holds a single
                // line.
                QString one = _detail.fingerprint;
                one.replace(QLatin1Char('\n'), QLatin1Char(' '));
                QApplication::clipboard()->setText(one);
                showSnackBar(this, l10n().fingerprintCopied(), kCopiedMs);
            },
            box);
        copy->setObjectName(QStringLiteral("copyFingerprint"));
        boxRow->addWidget(copy, 0, Qt::AlignTop);
    }
    sig->addWidget(box);
    sig->addSpacing(8);
    // The signature state, from the core library's verification.
    BubbleGlyph stateGlyph = BubbleGlyph::Block;
    std::function<QColor(const ThemeTokens&)> stateColor = secondary;
    int stateWeight = 400;
    if (!hasPrint) {
        _signatureText = l.noContentSignature();
    } else if (_detail.valid) {
        _signatureText = l.autoVerifiedSender();
        stateGlyph = BubbleGlyph::CheckCircle;
        stateColor = [](const ThemeTokens& t) { return t.status.success; };
    } else {
        _signatureText = l.signatureInvalid();
        stateGlyph = BubbleGlyph::ErrorOutline;
        stateColor = [](const ThemeTokens& t) { return t.error; };
        stateWeight = 600;
    }
    auto* state = new QHBoxLayout();
    state->setSpacing(5);
    auto* stateIcon = new GlyphView(stateGlyph, 13, stateColor, body);
    stateIcon->setObjectName(QStringLiteral("signatureStateIcon"));
    state->addWidget(stateIcon, 0, Qt::AlignTop);
    auto* stateLabel = new CappedText(
        _signatureText, 4,
        [stateWeight, stateColor](const ThemeTokens& t) {
            TextStyle s;
            s.size = 12;
            s.weight = stateWeight;
            s.color = stateColor(t);
            return s;
        },
        body);
    stateLabel->setObjectName(QStringLiteral("signatureState"));
    state->addWidget(stateLabel, 1);
    sig->addLayout(state);
    sig->addSpacing(14);
    col->addLayout(sig);
    divider();

    // More info, collapsed at first.
    auto* toggle = new QWidget(body);
    toggle->setObjectName(QStringLiteral("moreInfoToggle"));
    toggle->setCursor(Qt::PointingHandCursor);
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(20, 12, 20, 12);
    toggleRow->setSpacing(8);
    toggleRow->addWidget(label(QStringLiteral("ⓘ"), 16, 400, secondary, toggle));
    toggleRow->addWidget(label(l.moreInfo(), 13, 500, text, toggle));
    toggleRow->addStretch();
    col->addWidget(toggle);
    _moreInfo = new QWidget(body);
    auto* more = new QVBoxLayout(_moreInfo);
    more->setContentsMargins(20, 0, 20, 14);
    more->setSpacing(0);
    // "P" and "G" get localized names; any other chat type is shown raw.
    const QString chatTypeText = _detail.chatType == QLatin1String("P")   ? l.privateChat()
                                 : _detail.chatType == QLatin1String("G") ? l.groupChat()
                                                                          : _detail.chatType;
    addInfoRow(more, l.chatType(), chatTypeText, false, false);
    addInfoRow(more, l.messageType(), messageTypeLabel(_detail.contentType), false, false);
    if (_detail.fileSize > 0) {
        addInfoRow(more, l.fileSize(), formatFileSize(_detail.fileSize), false, false);
    }
    const QString dims =
        QString::number(_detail.width) + QStringLiteral(" × ") + QString::number(_detail.height);
    // Dimensions are shown only for images and videos with both sides positive.
    if (_detail.contentType == QLatin1String("image") && _detail.width > 0 && _detail.height > 0) {
        addInfoRow(more, l.imageSize(), dims, false, false);
    }
    if (_detail.contentType == QLatin1String("video") && _detail.width > 0 && _detail.height > 0) {
        addInfoRow(more, l.videoSize(), dims, false, false);
    }
    if (_detail.contentType == QLatin1String("video") && _detail.videoDuration > 0) {
        addInfoRow(more, l.videoDuration(), detailDuration(_detail.videoDuration), false, false);
    }
    if (_detail.contentType == QLatin1String("voice") && _detail.voiceDuration > 0) {
        addInfoRow(more, l.voiceDuration(), detailDuration(_detail.voiceDuration), false, false);
    }
    if (_detail.serverTs > 0) {
        addInfoRow(more, l.serverTime(), detailTime(_detail.serverTs), false, false);
    }
    addInfoRow(more, l.sender(), _detail.senderId, true, true);
    addInfoRow(more, l.chatId(), _detail.chatId, true, true);
    addInfoRow(more, l.messageId(), _detail.clientMessageId, true, true);
    if (!_detail.serverMessageId.isEmpty()) {
        addInfoRow(more, l.serverId(), _detail.serverMessageId, true, true);
    }
    _moreInfo->hide();
    col->addWidget(_moreInfo);
    // Watches the toggle row and flips the extra section on a mouse release. It consumes that
    // release and lets every other event through. It is parented to the sheet, which owns it.
    struct Toggler : QObject {
        MessageDetailSheet* sheet;
        explicit Toggler(MessageDetailSheet* s) : QObject(s), sheet(s) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonRelease) {
                sheet->setMoreInfoExpanded(!sheet->moreInfoExpanded());
                return true;
            }
            return false;
        }
    };
    toggle->installEventFilter(new Toggler(this));
    // The keyboard opens it as the click does: a Tab stop that Space and Return press.
    FocusRing::tapTarget(
        toggle, [this] { setMoreInfoExpanded(!moreInfoExpanded()); }, 8);

    // Footer.
    auto* footer = new QFrame(body);
    footer->setObjectName(QStringLiteral("detailFooter"));
    QColor band = tk.primaryContainer;
    band.setAlphaF(0.3);
    footer->setStyleSheet(
        QStringLiteral("#detailFooter { background: %1; }").arg(band.name(QColor::HexArgb)));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 12, 16, 12);
    footerRow->setSpacing(5);
    footerRow->addStretch();
    footerRow->addWidget(new GlyphView(BubbleGlyph::Lock, 13, secondary, footer));
    footerRow->addWidget(label(l.e2eReadableOnlyByParticipants(), 11, 400, secondary, footer));
    footerRow->addStretch();
    // The stretch pushes the footer to the bottom when the scroll area is taller than the content.
    col->addStretch();
    col->addWidget(footer);

    // Labels share one column: 80 px, or the widest label when a translation needs more.
    int labelWidth = 80;
    // This must come after every addInfoRow() call, since those calls fill _labels. All labels
    // take the widest hint plus 8 px: a widest hint of 95 gives 103 for every label.
    for (QLabel* l : _labels) {
        labelWidth = std::max(labelWidth, l->sizeHint().width() + 8);
    }
    for (QLabel* l : _labels) {
        l->setFixedWidth(labelWidth);
    }
    // The sheet takes what it needs, at most 88 % of the window, and scrolls beyond.
    _scroll = scroll;
    _body = body;
    // The cap is 88 % of the window height minus 40 px, and at least 200: an 800 px window gives
    // 664, and a 250 px window gives 200.
    _maxHeight = std::max(200, windowHeight * 88 / 100 - 40);
    fitHeight();
}

// Refits only when the sheet sits inside another window. A top-level sheet keeps the cap computed
// in the constructor.
void MessageDetailSheet::fitToWindow() {
    if (QWidget* w = window(); w != nullptr && w != this) {
        _maxHeight = std::max(200, w->height() * 88 / 100 - 40);
        fitHeight();
    }
}

// Watches the window the sheet is shown in for resizes. If the sheet later shows in a different
// window, the filter moves there. The pointer is cleared when the watched window is destroyed.
void MessageDetailSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* w = window();
    if (w != _watchedWindow && w != this) {
        if (_watchedWindow != nullptr) {
            _watchedWindow->removeEventFilter(this);
        }
        _watchedWindow = w;
        w->installEventFilter(this);
        connect(w, &QObject::destroyed, this, [this] { _watchedWindow = nullptr; });
    }
    fitToWindow();
}

// Resizes of the watched window refit the cap. No event is consumed here.
bool MessageDetailSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _watchedWindow && event->type() == QEvent::Resize) {
        fitToWindow();
    }
    return QWidget::eventFilter(watched, event);
}

// The scroll area is as tall as the body wants, up to the cap; taller content scrolls.
void MessageDetailSheet::fitHeight() {
    _scroll->setFixedHeight(std::min(_body->sizeHint().height(), _maxHeight));
}

// Showing or hiding the section changes the body's size hint, so the height is refit.
void MessageDetailSheet::setMoreInfoExpanded(bool expanded) {
    _moreInfo->setVisible(expanded);
    fitHeight();
}

// isHidden() rather than isVisible() answers correctly even before the sheet itself is shown.
bool MessageDetailSheet::moreInfoExpanded() const {
    return !_moreInfo->isHidden();
}

QList<QPair<QString, QString>> MessageDetailSheet::rows() const {
    return _rows;
}

QString MessageDetailSheet::signatureText() const {
    return _signatureText;
}

// Each row is a label, a value cut to _valueWidth and an optional copy button. The copy button
// copies the full value, not the shortened one. rows() records the shown text.
void MessageDetailSheet::addInfoRow(QVBoxLayout* into, const QString& labelText, const QString& value,
                                    bool monospace, bool copyable, const QColor& valueColor) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 5, 0, 5);
    h->setSpacing(0);
    auto* name = label(
        labelText, 13, 400, [](const ThemeTokens& t) { return t.onSurfaceVariant; }, row);
    // 80 px is only the floor here; the constructor later sets one fixed width shared by all
    // labels.
    name->setMinimumWidth(80);
    _labels.append(name);
    h->addWidget(name, 0, Qt::AlignTop);
    const QFont valueFont = monospace ? monoFont(13) : BubbleLayout::font(font(), 13);
    const QString shown = fitToWidth(value, valueFont, _valueWidth);
    auto* v = new QLabel(shown, row);
    v->setTextFormat(Qt::PlainText);
    v->setFont(valueFont);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A tooltip carries the full value only when the shown text was shortened.
    v->setToolTip(shown == value ? QString() : PlainText::toolTip(value));
    if (valueColor.isValid()) {
        v->setStyleSheet(QStringLiteral("color: %1;").arg(valueColor.name()));
    }
    h->addWidget(v, 1);
    if (copyable) {
        h->addSpacing(6);
        auto* copy = new GlyphButton(
            BubbleGlyph::Copy, 14,
            [this, labelText, value] {
                QApplication::clipboard()->setText(value);
                showSnackBar(this, l10n().itemCopied(labelText), kCopiedMs);
            },
            row);
        h->addWidget(copy, 0, Qt::AlignVCenter);
    }
    into->addWidget(row);
    _rows.append({labelText, shown});
}
