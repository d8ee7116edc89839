/*
 * Shows one poll in full from a PollDetailState. loadDetail fetches the poll once, toggleOption
 * expands or collapses an option, and loadVoters pages in the voter ids of an option. Each state
 * change calls refresh, which rebuilds the whole scroll content from the summary, chips and voter
 * section, then swaps it in at the same scroll position. Until a poll arrives, the stack shows the
 * spinner, or the refusal view when the core gave a reason. Voter names are read from the core
 * library and cached in _names.
 */
#include "pages/polls/poll_detail_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <cmath>

#include "l10n/current_localizations.h"
#include "libso/core_api_misc.h"
#include "libso/handler_async.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/spinner.h"
#include "ui/state_view.h"
#include "ui/styled_label.h"
#include "util/time_format.h"
#include "util/toast.h"
#include "widgets/general_avatar.h"
#include "widgets/polls/poll_card_model.h"
#include "widgets/polls/poll_glyphs.h"
#include "widgets/polls/poll_icon_button.h"
#include "widgets/polls/poll_services.h"

namespace {

// Every text built here is plain and wrapping. Callers that need a single line turn wrapping off
// afterwards.
StyledLabel* text(QWidget* parent, const QString& s, std::function<TextStyle(const ThemeTokens&)> pick) {
    auto* l = new StyledLabel(s, std::move(pick), parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

TextStyle secondary(const ThemeTokens& t) {
    TextStyle s = t.bodyMedium;
    s.color = t.onSurfaceVariant;
    return s;
}

// The share of one option: a 6 px bar on a faint track.
class ShareBar : public QWidget {
public:
    ShareBar(double value, bool own, QWidget* parent) : QWidget(parent), _value(value), _own(own) {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor track = t.outline;
        track.setAlphaF(0.2);
        p.setBrush(track);
        p.drawRoundedRect(rect(), 3, 3);
        QColor bar = t.primary;
        // Options the user voted for get the full primary colour, the others a faded one.
        if (!_own) {
            bar.setAlphaF(0.4);
        }
        p.setBrush(bar);
        // The value is clamped to 0..1 and rounded: a share of 0.333 on a 300 px bar fills 100 px.
        // A zero width draws only the track.
        const int w = static_cast<int>(std::round(width() * std::clamp(_value, 0.0, 1.0)));
        if (w > 0) {
            p.drawRoundedRect(QRect(0, 0, w, height()), 3, 3);
        }
    }

private:
    double _value;
    bool _own;
};

// An option's chip: its text and count, with a check in front for an own vote.
class OptionChip : public QAbstractButton {
public:
    OptionChip(const QString& label, bool own, bool selected, QWidget* parent)
        : QAbstractButton(parent), _own(own), _selected(selected) {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        FocusRing::track(this);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font(Theme::of(this)));
        // The width is the text plus 12 px padding on each side, plus 20 px for the check when
        // own. The height is the font height plus 14 px.
        return {fm.horizontalAdvance(text()) + 24 + (_own ? 20 : 0), fm.height() + 14};
    }

protected:
    // sizeHint and paintEvent both use this font, so the measured and drawn text match. It is
    // bolder for an own vote.
    QFont font(const ThemeTokens& t) const {
        QFont f = t.labelLarge.font();
        f.setWeight(_own ? QFont::DemiBold : QFont::Normal);
        return f;
    }
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the 0.5 px outline inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(_selected ? Qt::NoPen : QPen(t.outline, 0.5));
        p.setBrush(_selected ? t.primaryContainer : t.surface);
        p.drawRoundedRect(r, 8, 8);
        int x = 12;
        if (_own) {
            PollGlyphs::paint(p, PollGlyph::CheckCircle, QRectF(x, (height() - 16) / 2.0, 16, 16), t.primary);
            x += 20;
        }
        p.setFont(font(t));
        p.setPen(_selected ? t.onPrimaryContainer : t.onSurface);
        p.drawText(QRect(x, 0, width() - x - 12, height()), Qt::AlignVCenter | Qt::TextSingleLine, text());
        FocusRing::paint(p, this, 8);
    }

private:
    bool _own;
    bool _selected;
};

// The option chips in a row that wraps: each chip at its own width, 8 px apart, a new line where the
// next one does not fit; a chip wider than the row takes the row's width.
class ChipRow : public QWidget {
public:
    static constexpr int kSpacing = 8;

    explicit ChipRow(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void addChip(QWidget* chip) {
        // Reparenting puts the chip's geometry in this widget's coordinates. updateGeometry makes
        // the layout ask heightForWidth again.
        chip->setParent(this);
        _chips.append(chip);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override {
        int w = 0;
        for (const QWidget* chip : _chips) {
            w += (w > 0 ? kSpacing : 0) + chip->sizeHint().width();
        }
        // The preferred width puts all chips on one line, so its height is a single line's.
        return {w, heightForWidth(std::max(w, 1))};
    }
    // The minimum height follows the current width, so the parent layout reserves room for every
    // wrapped line.
    QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(width(), 1))}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place(width(), true);
    }

private:
    // Lays the chips out at `width` (moving them when `apply`); the height they take.
    int place(int width, bool apply) const {
        int x = 0;
        int y = 0;
        int lineHeight = 0;
        for (QWidget* chip : _chips) {
            const QSize hint = chip->sizeHint();
            // A chip is never wider than the row. max with 1 keeps a zero width from giving a zero
            // or negative chip width.
            const int w = std::min(hint.width(), std::max(width, 1));
            // A line wraps only when something is already on it, so an overly wide chip still sits
            // alone on a fresh line. Example: at width 200, chips of 90, 90 and 90 go to x 0 and
            // 98, and the third wraps since 196 + 90 > 200.
            if (x > 0 && x + w > width) {
                x = 0;
                y += lineHeight + kSpacing;
                lineHeight = 0;
            }
            if (apply) {
                chip->setGeometry(x, y, w, hint.height());
            }
            x += w + kSpacing;
            lineHeight = std::max(lineHeight, hint.height());
        }
        // An empty row takes no height. Otherwise the last line's height is added to its top.
        return _chips.isEmpty() ? 0 : y + lineHeight;
    }

    QList<QWidget*> _chips;
};

// A voter: avatar and name, the whole row a tap target.
class VoterRow : public QAbstractButton {
public:
    VoterRow(const QString& id, const QString& name, QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        FocusRing::track(this);
        setText(name);
        setFixedHeight(40);
        AvatarOptions options;
        options.radius = 14;
        options.fontSize = 12;
        options.viewAvatar = false;
        // A tap on the avatar clicks the row, so both reach the same handler.
        options.onTap = [this] { click(); };
        // No avatar URL is passed; the avatar gets only the id and name.
        QWidget* avatar = generalAvatar(this, QString(), id, name, options);
        avatar->setGeometry(4, 6, 28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        if (underMouse()) {
            QColor hover = t.onSurface;
            hover.setAlphaF(0.05);
            p.fillRect(rect(), hover);
        }
        p.setFont(t.bodyLarge.font());
        p.setPen(t.onSurface);
        // The name starts at 42 px, right of the 28 px avatar placed at x 4, and is elided to fit.
        const QRect r(42, 0, width() - 46, height());
        p.drawText(r, Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(t.bodyLarge.font()).elidedText(text(), Qt::ElideRight, r.width()));
        FocusRing::paint(p, this, 8);
    }
};

}  // namespace

PollDetailPage::PollDetailPage(QString senderId, QString pollId, QWidget* parent)
    : QWidget(parent), _senderId(std::move(senderId)), _pollId(std::move(pollId)) {
    setObjectName(QStringLiteral("pollDetailPage"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new AppBar(l10n().pollDetail(), this));
    auto* body = new QWidget(this);
    _stack = new QStackedLayout(body);
    auto* loadingBox = new QWidget(body);
    auto* lc = new QVBoxLayout(loadingBox);
    auto* spinner = new Spinner(32, 3, loadingBox);
    spinner->setObjectName(QStringLiteral("pollDetailLoading"));
    lc->addWidget(spinner, 0, Qt::AlignCenter);
    _stack->addWidget(loadingBox);
    _scroll = new QScrollArea(body);
    // No Tab stop of its own: Tab goes to the controls inside, and the area scrolls to show them.
    _scroll->setFocusPolicy(Qt::NoFocus);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _stack->addWidget(_scroll);
    // Slots: 0 spinner, 1 scroll content, 2 refusal view. refresh picks by these indexes.
    _refusalView = StateView::error(QString(), QString(), body);
    _refusalView->setObjectName(QStringLiteral("pollDetailRefusal"));
    _stack->addWidget(_refusalView);
    column->addWidget(body, 1);
    runDetached(loadDetail(), "poll detail load");
}

QCoro::Task<> PollDetailPage::loadDetail() {
    QPointer<PollDetailPage> self(this);
    RespData<PollContent> reply;
    try {
        reply = co_await CoreApi::Poll::getDetail(_senderId, _pollId);
    } catch (const std::exception&) {
        co_return;  // the indicator stays, as for a refusal
    }
    if (!self) {
        co_return;
    }
    // A reply with HandlerAsync::kClientFailureCode never counts as a refusal, whatever its
    // message.
    if (!reply.ok() && reply.code != HandlerAsync::kClientFailureCode && !reply.message.isEmpty()) {
        // The core said why it will not show the poll (its group is gone, the user left it): that is
        // told. A failure without its words (no answer in time, nothing readable) keeps the indicator.
        _refusal = reply.message;
        refresh();
        co_return;
    }
    if (!reply.ok() || !reply.data) {
        co_return;
    }
    // Setting poll moves refresh off the indicator paths and into building content.
    _state.poll = *reply.data;
    refresh();
}

void PollDetailPage::toggleOption(int option) {
    // toggle updates the expansion first, so this refresh shows the open chip and section before
    // the voter load starts.
    const bool load = _state.toggle(option);
    refresh();
    if (load) {
        runDetached(loadVoters(option, 0), "poll voters");
    }
}

QCoro::Task<> PollDetailPage::loadVoters(int option, int offset) {
    // An anonymous poll, or a page already in flight for this option, ends here without a request.
    if (_state.anonymous() || !_state.beginLoad(option)) {
        co_return;
    }
    // This refresh shows the spinner that the voter section draws while loading.
    refresh();
    QPointer<PollDetailPage> self(this);
    RespData<QJsonArray> reply;
    try {
        reply = co_await CoreApi::Poll::getVoters(_senderId, _pollId, option, offset);
    } catch (const std::exception& e) {
        // A throw becomes a failed reply with code -1 and readable text, so it takes the same
        // failure path below.
        reply.code = -1;
        reply.message = ServiceTexts::errorText(e);
    }
    if (!self) {
        co_return;
    }
    if (!reply.ok() || !reply.data) {
        // Nothing stored: the spinner goes now, and Load More or expanding again retries.
        _state.failLoad(option);
        refresh();
        showError(this, pollFailureText(reply.code, reply.message));
        co_return;
    }
    QStringList ids;
    for (const QJsonValue& row : *reply.data) {
        // A row without a string voter_id adds an empty id.
        ids.append(row.toObject().value(QLatin1String("voter_id")).toString());
    }
    // Offset 0 replaces the held list and any other offset appends. Load More passes the held
    // count, so after one full page of 20 the next page starts at offset 20.
    _state.finishLoad(option, offset, ids);
    refresh();
}

QString PollDetailPage::voterName(const QString& voterId) {
    const auto held = _names.constFind(voterId);
    if (held != _names.constEnd()) {
        return *held;
    }
    // The id is the default, kept when the read fails, throws or gives an empty name. That
    // fallback is cached too, so it is not retried.
    QString name = voterId;
    try {
        const RespData<QString> reply = CoreApi::User::getDisplayName(voterId);
        if (reply.data && !reply.data->isEmpty()) {
            name = *reply.data;
        }
    } catch (const std::exception&) {
        // The id stands in for a name the core library cannot give.
    }
    _names.insert(voterId, name);
    return name;
}

void PollDetailPage::refresh() {
    // Without a poll, an empty _refusal shows the spinner and a refusal shows its message in slot
    // 2.
    if (!_state.poll) {
        _refusalView->setMessage(_refusal);
        _stack->setCurrentIndex(_refusal.isEmpty() ? 0 : 2);
        return;
    }
    // The position is read before the content is replaced, so the rebuilt page keeps the user's
    // place.
    const int scrollAt = _scroll->verticalScrollBar() ? _scroll->verticalScrollBar()->value() : 0;
    // The content is built anew on every call rather than patched.
    auto* content = new QWidget();
    auto* c = new QVBoxLayout(content);
    c->setContentsMargins(16, 16, 16, 24);
    c->setSpacing(16);
    c->addWidget(buildSummary(content));
    c->addWidget(buildChips(content));
    if (_state.expandedOption) {
        c->addWidget(buildVoters(content, *_state.expandedOption));
    }
    c->addStretch(1);
    // The old content may hold the chip or button whose click got here: it goes after the click.
    if (QWidget* old = _scroll->takeWidget()) {
        // Hiding at once keeps the old content off screen while it waits for deletion.
        old->hide();
        old->deleteLater();
    }
    _scroll->setWidget(content);
    _scroll->verticalScrollBar()->setValue(scrollAt);
    _stack->setCurrentIndex(1);
}

QWidget* PollDetailPage::buildSummary(QWidget* parent) {
    const PollContent& poll = *_state.poll;
    const AppLocalizations& l = l10n();
    auto* box = new OutlinedBox(parent, 12);
    box->setObjectName(QStringLiteral("pollSummary"));
    auto* c = new QVBoxLayout(box);
    c->setContentsMargins(16, 14, 16, 14);
    c->setSpacing(8);
    c->addWidget(text(box, poll.title, [](const ThemeTokens& t) {
        TextStyle s = t.titleMedium;
        s.weight = 700;
        return s;
    }));
    if (!poll.description.isEmpty()) {
        c->addWidget(text(box, poll.description, secondary));
    }
    auto* meta = text(box,
                      (_state.anonymous() ? l.anonymous() : l.publicVote()) + QStringLiteral("   ") +
                          l.votesCount(poll.totalVotes),
                      secondary);
    meta->setObjectName(QStringLiteral("pollMode"));
    c->addWidget(meta);
    // A closeTime of 0 or less shows no close line.
    if (poll.closeTime > 0) {
        c->addWidget(
            text(box, l.closeTime() + QStringLiteral(": ") + formatTimestamp(poll.closeTime), secondary));
    }
    if (poll.isClosed()) {
        c->addWidget(text(box, l.pollClosed(), [](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.color = t.error;
            return s;
        }));
    }
    for (int i = 0; i < poll.options.size(); ++i) {
        const bool own = _state.own(i);
        c->addWidget(text(box, poll.options[i], [own](const ThemeTokens& t) {
            TextStyle s = t.bodyLarge;
            s.weight = own ? 600 : 400;
            return s;
        }));
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        row->addWidget(new ShareBar(_state.share(i), own, box), 1);
        // The percent label comes from PollCardModel::percentOf, while the bar uses share; both
        // are given the same count and total.
        const int percent = PollCardModel::percentOf(_state.count(i), poll.totalVotes);
        auto* pct = text(box, QString::number(percent) + QLatin1Char('%'), secondary);
        pct->setWordWrap(false);
        // The fixed 44 px width keeps the bars of all options the same length.
        pct->setFixedWidth(44);
        pct->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(pct);
        c->addLayout(row);
    }
    return box;
}

QWidget* PollDetailPage::buildChips(QWidget* parent) {
    const PollContent& poll = *_state.poll;
    auto* host = new ChipRow(parent);
    host->setObjectName(QStringLiteral("optionChips"));
    for (int i = 0; i < poll.options.size(); ++i) {
        const QString label =
            poll.options[i] + QStringLiteral("  (") + QString::number(_state.count(i)) + QLatin1Char(')');
        // The chip of the expanded option is drawn selected.
        auto* chip = new OptionChip(label, _state.own(i), _state.expandedOption == i, host);
        chip->setObjectName(QStringLiteral("optionChip%1").arg(i));
        // The index is captured by value, so each chip toggles its own option.
        connect(chip, &QAbstractButton::clicked, this, [this, i] { toggleOption(i); });
        host->addChip(chip);
    }
    return host;
}

QWidget* PollDetailPage::buildVoters(QWidget* parent, int option) {
    const AppLocalizations& l = l10n();
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("voterSection"));
    auto* c = new QVBoxLayout(section);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(4);
    // An anonymous poll shows only a note; its voters are never listed.
    if (_state.anonymous()) {
        auto* note = text(section, l.anonymous(), secondary);
        note->setObjectName(QStringLiteral("votersAnonymous"));
        c->addWidget(note);
        return section;
    }
    // value() gives an empty title for an option index outside the list.
    c->addWidget(text(section, _state.poll->options.value(option), [](const ThemeTokens& t) {
        TextStyle s = t.bodyLarge;
        s.weight = 600;
        return s;
    }));
    // held is empty both before the first page arrives and when the option never loaded
    // successfully.
    const QStringList held = _state.voters.value(option);
    const bool loading = _state.isLoading(option);
    if (held.isEmpty() && loading) {
        auto* spinner = new Spinner(24, 2.5, section);
        spinner->setObjectName(QStringLiteral("votersLoading"));
        c->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (!held.isEmpty()) {
        for (const QString& id : held) {
            // The first sight of a voter may call the core library here, in the middle of the
            // build.
            const QString name = voterName(id);
            auto* row = new VoterRow(id, name, section);
            row->setObjectName(QStringLiteral("voterRow"));
            connect(row, &QAbstractButton::clicked, this, [this, id, name] {
                if (PollServices::current().openUser) {
                    PollServices::current().openUser(this, id, name);
                }
            });
            c->addWidget(row);
        }
        // The footer shows while more pages exist or one is loading: a small spinner during the
        // load, otherwise a Load More button.
        if (_state.hasMore.value(option, false) || loading) {
            if (loading) {
                auto* spinner = new Spinner(18, 2, section);
                spinner->setObjectName(QStringLiteral("loadMoreSpinner"));
                c->addWidget(spinner, 0, Qt::AlignHCenter);
            } else {
                auto* more = new Button(l.loadMore(), Button::Kind::Text, section);
                more->setObjectName(QStringLiteral("loadMore"));
                // The offset is the held count when the button was built, e.g. 20 after one full
                // page.
                const int offset = static_cast<int>(held.size());
                connect(more, &QAbstractButton::clicked, this,
                        [this, option, offset] { runDetached(loadVoters(option, offset), "poll voters"); });
                c->addWidget(more, 0, Qt::AlignHCenter);
            }
        }
    } else {
        // This is reached with no voters held and nothing loading: a zero-vote option, or one
        // whose load failed.
        c->addWidget(text(section, l.votesCount(0), secondary));
    }
    return section;
}
