/*
 * Builds the about page: a header with the logo, the name, a tappable version and a platform pill,
 * then cards for the build details, the encryption note, the contact address and three web links,
 * and a footer. rebuildCards throws every card away and makes it again. It runs at construction,
 * on each theme change and, through refresh(), on a language change, so nothing is updated in
 * place. Copy buttons and the contact row put a value on the clipboard and show a notice; tapping
 * the version feeds a tap counter that can open the debug page.
 */
#include "pages/settings/about_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QSysInfo>
#include <QVBoxLayout>

#include "common/global.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_system.h"
#include "pages/settings/debug_page.h"
#include "pages/settings/settings_frame.h"
#include "pages/shell/client_meta.h"
#include "pages/shell/shell_services.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/focus_ring.h"
#include "widgets/logo_mark.h"
#include "widgets/settings/settings_glyphs.h"
#include "widgets/settings/settings_rows.h"

Q_LOGGING_CATEGORY(lcAbout, "corvane.settings.about")

namespace {

// Makes a label at a pixel size (any fraction is cut off) and a weight, with its text coloured
// through the palette's WindowText.
QLabel* text(const QString& value, qreal size, const QColor& color, QWidget* parent, int weight = 400) {
    auto* label = new QLabel(value, parent);
    QFont f = label->font();
    f.setPixelSize(static_cast<int>(size));
    f.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// A rounded box in a fill (and an optional outline) behind its children.
class Box : public QWidget {
public:
    Box(QColor fill, QColor outline, qreal radius, QWidget* parent)
        : QWidget(parent), _fill(fill), _outline(outline), _radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An invalid outline colour means no outline. The half-pixel inset keeps a 1 px pen on
        // pixel centres inside the widget, instead of half clipped at its edges.
        p.setPen(_outline.isValid() ? QPen(_outline, 1) : Qt::NoPen);
        p.setBrush(_fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), _radius, _radius);
    }

private:
    QColor _fill, _outline;
    qreal _radius;
};

// A row that runs its action on a click.
class TapRow : public QWidget {
public:
    TapRow(std::function<void()> action, QWidget* parent) : QWidget(parent), _action(std::move(action)) {
        setCursor(Qt::PointingHandCursor);
        FocusRing::tapTarget(this, [this] {
            if (_action) {
                _action();
            }
        });
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Runs only when the button is released inside the row, so a press that is dragged off the
        // row is dropped.
        if (rect().contains(e->position().toPoint()) && _action) {
            _action();
        }
    }

private:
    std::function<void()> _action;
};

class DividerLine : public QWidget {
public:
    explicit DividerLine(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // A 1 px line in the theme's outlineVariant, inset 16 px from both sides; the colour is
        // read at each paint.
        p.fillRect(rect().adjusted(16, 0, -16, 0), Theme::of(this).outlineVariant);
    }
};

// The version text: a tap counts towards the debug page.
class VersionLabel : public QLabel {
public:
    VersionLabel(std::function<void()> tapped, QWidget* parent) : QLabel(parent), _tapped(std::move(tapped)) {
        setCursor(Qt::PointingHandCursor);
        FocusRing::tapTarget(
            this, [this] { _tapped(); }, 6);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // As with TapRow, a tap counts only when it is released inside the label.
        if (rect().contains(e->position().toPoint())) {
            _tapped();
        }
    }

private:
    std::function<void()> _tapped;
};

}  // namespace

AboutPage::AboutPage(QWidget* parent)
    : QWidget(parent), _taps(clock ? clock : std::function<QDateTime()>(&QDateTime::currentDateTime)) {
    setObjectName(QStringLiteral("aboutPage"));
    const auto frame = SettingsFrame::build(this, l10n().aboutCorvane());
    _appBar = frame.appBar;
    frame.column->setContentsMargins(20, 32, 20, 32);
    // The cards live in their own widget and layout, so rebuildCards can empty and refill
    // _cardColumn while the frame, the app bar and the trailing stretch stay in place.
    _cards = new QWidget(frame.body);
    _cardColumn = new QVBoxLayout(_cards);
    _cardColumn->setContentsMargins(0, 0, 0, 0);
    _cardColumn->setSpacing(0);
    frame.column->addWidget(_cards);
    frame.column->addStretch();
    rebuildCards();
    connect(Theme::instance(), &Theme::changed, this, &AboutPage::rebuildCards);
}

void AboutPage::rebuildCards() {
    // Made afresh at every build, as plain views of the theme and the catalogue.
    while (QLayoutItem* item = _cardColumn->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto& t = Theme::of(this);
    const auto& l = l10n();
    QWidget* host = _cards;
    // Returns a slot that copies its captured value to the clipboard and shows the catalogue's
    // "copied" notice; each row gets its own copy of the value.
    auto copyAction = [this](const QString& value) {
        return [this, value] {
            QGuiApplication::clipboard()->setText(value);
            ShellServices::current().showInfo(this, l10n().copied());
        };
    };

    // Header.
    auto* header = new QWidget(host);
    auto* hv = new QVBoxLayout(header);
    hv->setContentsMargins(0, 0, 0, 0);
    hv->setSpacing(0);
    hv->addWidget(new LogoMark(88, header), 0, Qt::AlignHCenter);
    hv->addSpacing(16);
    auto* name = text(QStringLiteral("Corvane"), 26, t.onSurface, header, 700);
    QFont nf = name->font();
    nf.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    name->setFont(nf);
    hv->addWidget(name, 0, Qt::AlignHCenter);
    hv->addSpacing(4);
    // _version always points at the newest label; the label from the previous build is already
    // queued for deletion.
    auto* version = new VersionLabel([this] { _onVersionTap(); }, header);
    version->setObjectName(QStringLiteral("aboutVersion"));
    version->setText(QStringLiteral("v") + Global::appVersion);
    QFont vf = version->font();
    vf.setPixelSize(16);
    version->setFont(vf);
    QPalette vp = version->palette();
    vp.setColor(QPalette::WindowText, t.onSurfaceVariant);
    version->setPalette(vp);
    _version = version;
    hv->addWidget(version, 0, Qt::AlignHCenter);
    hv->addSpacing(10);
    auto* pill = new Box(t.inputFill, QColor(), 20, header);
    auto* pl = new QHBoxLayout(pill);
    pl->setContentsMargins(12, 4, 12, 4);
    // The platform pill text is fixed rather than taken from the catalogue, and uses extra letter
    // spacing.
    auto* platform = text(QStringLiteral("LINUX"), 11, t.onSurfaceVariant, pill, 600);
    QFont pf = platform->font();
    pf.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    platform->setFont(pf);
    pl->addWidget(platform);
    hv->addWidget(pill, 0, Qt::AlignHCenter);
    _cardColumn->addWidget(header);
    _cardColumn->addSpacing(32);

    // Build information.
    auto infoCard = [&](QWidget* parent) {
        auto* card = new Box(t.card.color, QColor(), 12, parent);
        auto* v = new QVBoxLayout(card);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        return card;
    };
    auto* build = infoCard(host);
    build->setObjectName(QStringLiteral("buildInfoCard"));
    // The core commit falls back to a dash when the call fails, returns nothing or returns an
    // empty string, or throws. A throw is logged and the page still builds.
    QString core = QStringLiteral("—");
    try {
        const RespData<QString> reply = CoreApi::System::goBuildCommit();
        if (reply.ok() && reply.data && !reply.data->isEmpty()) {
            core = *reply.data;
        }
    } catch (const std::exception& e) {
        qCWarning(lcAbout) << "cannot read the core's build:" << e.what();
    }
    const QString clientCommit = ClientMeta::current(Global::appVersion, QString()).gitCommit;
    struct Info {
        QString label, value;
        bool mono;
        bool copy;
    };
    // These labels are fixed English texts and also form object names such as "info_Core" and
    // "copy_Client". Mono rows use a monospaced font. Copy rows get a copy button, and the core
    // row gets one only when a real commit was read.
    const QList<Info> rows = {
        {QStringLiteral("Version"), Global::appVersion, false, false},
        {QStringLiteral("Client"), clientCommit, true, true},
        {QStringLiteral("Core"), core, true, core != QStringLiteral("—")},
        {QStringLiteral("Built"), SettingsRules::formatBuildTime(buildStamp()), false, false},
        {QStringLiteral("Platform"), QStringLiteral("Linux"), false, false},
        {QStringLiteral("OS"), QSysInfo::prettyProductName(), false, false},
        {QStringLiteral("Arch"), SettingsRules::archLabel(QSysInfo::currentCpuArchitecture()), false, false},
    };
    // A divider goes before every row except the first, so seven rows get six dividers.
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            build->layout()->addWidget(new DividerLine(build));
        }
        const Info& info = rows[i];
        auto* row = new QWidget(build);
        row->setObjectName(QStringLiteral("info_") + info.label);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 13, 12, 13);
        h->setSpacing(8);
        auto* label = text(info.label, 13, t.onSurfaceVariant, row);
        label->setFixedWidth(64);
        h->addWidget(label);
        auto* value = text(info.value, 13, t.onSurface, row);
        value->setObjectName(QStringLiteral("infoValue"));
        if (info.mono) {
            QFont mono = monospaced(QFont());
            mono.setPixelSize(13);
            value->setFont(mono);
        }
        // Values wrap rather than widen the card, while the label column stays at 64 px.
        value->setWordWrap(true);
        h->addWidget(value, 1);
        if (info.copy) {
            auto* copy = new SettingsGlyphButton(SettingsGlyph::Copy, 15, row);
            copy->setObjectName(QStringLiteral("copy_") + info.label);
            connect(copy, &QAbstractButton::clicked, this, copyAction(info.value));
            h->addWidget(copy);
        }
        build->layout()->addWidget(row);
    }
    _cardColumn->addWidget(build);
    _cardColumn->addSpacing(12);

    // The encryption note.
    auto* badge = new Box(withAlpha(t.status.success, 0.08), withAlpha(t.status.success, 0.25), 12, host);
    auto* bh = new QHBoxLayout(badge);
    bh->setContentsMargins(16, 14, 16, 14);
    bh->setSpacing(12);
    bh->addWidget(new SettingsGlyphView(SettingsGlyph::Lock, 18, t.status.success, badge));
    auto* note = text(l.e2eProtectedHint(), 13, t.onSurface, badge);
    note->setWordWrap(true);
    bh->addWidget(note, 1);
    _cardColumn->addWidget(badge);
    _cardColumn->addSpacing(12);

    // Contact.
    auto* contact = infoCard(host);
    // A click anywhere in the contact row copies the address shown in it.
    auto* mail = new TapRow(copyAction(QString::fromLatin1(kContactAddress)), contact);
    mail->setObjectName(QStringLiteral("contactRow"));
    auto* mh = new QHBoxLayout(mail);
    mh->setContentsMargins(16, 14, 16, 14);
    mh->setSpacing(12);
    mh->addWidget(new SettingsGlyphView(SettingsGlyph::Mail, 18, t.onSurfaceVariant, mail));
    mh->addWidget(text(QString::fromLatin1(kContactAddress), 14, t.onSurface, mail), 1);
    mh->addWidget(new SettingsGlyphView(SettingsGlyph::Copy, 15, t.onSurfaceVariant, mail));
    contact->layout()->addWidget(mail);
    _cardColumn->addWidget(contact);
    _cardColumn->addSpacing(12);

    // Links.
    auto* links = infoCard(host);
    // Each tile holds a glyph, a catalogue title, an address and an object name. The privacy and
    // terms pages are appended to the site address.
    const QList<std::tuple<SettingsGlyph, QString, QString, const char*>> tiles = {
        {SettingsGlyph::Shield, l.officialWebsite(), QString::fromLatin1(kSite), "websiteLink"},
        {SettingsGlyph::Privacy, l.privacyPolicy(), QString::fromLatin1(kSite) + "privacy.html",
         "privacyLink"},
        {SettingsGlyph::Document, l.termsOfService(), QString::fromLatin1(kSite) + "terms.html",
         "termsLink"}};
    for (int i = 0; i < tiles.size(); ++i) {
        const auto& [glyph, title, address, objectName] = tiles[i];
        if (i > 0) {
            links->layout()->addWidget(new DividerLine(links));
        }
        // The structured binding is copied into a named QString before it is captured, and each
        // tile's action keeps its own copy.
        const QString target = address;
        auto* tile = new TapRow([target] { SettingsFrame::openHttps(target); }, links);
        tile->setObjectName(QString::fromLatin1(objectName));
        auto* th = new QHBoxLayout(tile);
        th->setContentsMargins(16, 14, 16, 14);
        th->setSpacing(12);
        th->addWidget(new SettingsGlyphView(glyph, 18, t.onSurfaceVariant, tile));
        th->addWidget(text(title, 14, t.onSurface, tile), 1);
        th->addWidget(new SettingsGlyphView(SettingsGlyph::OpenInNew, 15, t.onSurfaceVariant, tile));
        links->layout()->addWidget(tile);
    }
    _cardColumn->addWidget(links);
    _cardColumn->addSpacing(24);

    // The year is taken from the current date at each rebuild.
    auto* footer =
        text(QStringLiteral("© %1 Corvane").arg(QDate::currentDate().year()), 12, t.onSurfaceVariant, host);
    _cardColumn->addWidget(footer, 0, Qt::AlignHCenter);
}

// Retitles the app bar, which rebuildCards leaves alone, then rebuilds the cards in the new
// language.
void AboutPage::refresh() {
    _appBar->setTitle(l10n().aboutCorvane());
    rebuildCards();
}

void AboutPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // Handles the language change before passing the event on to QWidget.
        refresh();
    }
    QWidget::changeEvent(event);
}

void AboutPage::_onVersionTap() {
    int remaining = 0;
    // The counter decides the outcome. remaining is read only for a hint, where it gives how many
    // more taps open the debug page.
    switch (_taps.tap(&remaining)) {
        case SettingsRules::TapCounter::Outcome::Open:
            // Open pushes a newly made debug page through the shell services.
            ShellServices::current().pushPage(this, [] { return new DebugPage(); });
            break;
        case SettingsRules::TapCounter::Outcome::Hint:
            ShellServices::current().showInfo(
                this, QString::number(remaining) + QStringLiteral(" taps to debug mode"));
            break;
        case SettingsRules::TapCounter::Outcome::Nothing:
            break;
    }
}
