/*
 * The FAQ page: a tinted header with a shield, followed by thirteen expandable question tiles in
 * the fixed order given by faqItems(). The constructor builds one tile and one answer label per
 * item. refresh() reads the items again and matches them to tiles by index, which is how a
 * language change renews every text.
 */
#include "pages/settings/faq_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "pages/settings/settings_frame.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/expandable_tile.h"
#include "widgets/settings/settings_glyphs.h"

namespace {

struct FaqItem {
    SettingsGlyph icon;
    QString question;
    QString answer;
};

// Read from the current localization on each call. The order is what ties each entry to its tile
// in refresh().
QList<FaqItem> faqItems() {
    const auto& l = l10n();
    return {
        {SettingsGlyph::Lock, l.faqE2eeQuestion(), l.faqE2eeAnswer()},
        {SettingsGlyph::Server, l.faqServerStoresQuestion(), l.faqServerStoresAnswer()},
        {SettingsGlyph::Storage, l.faqLocalStorageQuestion(), l.faqLocalStorageAnswer()},
        {SettingsGlyph::NoAccount, l.faqNoPhoneNumberQuestion(), l.faqNoPhoneNumberAnswer()},
        {SettingsGlyph::Key, l.faqRecoveryPhraseQuestion(), l.faqRecoveryPhraseAnswer()},
        {SettingsGlyph::PaperClip, l.faqFileProtectionQuestion(), l.faqFileProtectionAnswer()},
        {SettingsGlyph::Send, l.faqMessageJourneyQuestion(), l.faqMessageJourneyAnswer()},
        {SettingsGlyph::Phone, l.faqLostDeviceQuestion(), l.faqLostDeviceAnswer()},
        {SettingsGlyph::Privacy, l.faqSpamRegistrationQuestion(), l.faqSpamRegistrationAnswer()},
        {SettingsGlyph::Shield, l.faqCourtOrderQuestion(), l.faqCourtOrderAnswer()},
        {SettingsGlyph::Update, l.faqForwardSecrecyQuestion(), l.faqForwardSecrecyAnswer()},
        {SettingsGlyph::EyeOff, l.faqServerDecryptQuestion(), l.faqServerDecryptAnswer()},
        {SettingsGlyph::DoubleCheck, l.faqCheckmarksQuestion(), l.faqCheckmarksAnswer()},
    };
}

// The box above the questions, in the primary colour.
class HeaderBox : public QWidget {
public:
    explicit HeaderBox(QWidget* parent) : QWidget(parent) {}

protected:
    // Fill at 8% and a 1 px border at 15% of the primary colour. The rectangle is inset by half a
    // pixel, so the border falls on whole pixels inside the widget.
    void paintEvent(QPaintEvent*) override {
        const auto& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = t.primary;
        fill.setAlphaF(0.08);
        QColor border = t.primary;
        border.setAlphaF(0.15);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

}  // namespace

FaqPage::FaqPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("faqPage"));
    const auto& t = Theme::of(this);
    const auto frame = SettingsFrame::build(this, l10n().faqAndSecurity());
    _appBar = frame.appBar;
    frame.column->setContentsMargins(16, 12, 16, 24);
    auto* header = new HeaderBox(frame.body);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(new SettingsGlyphView(SettingsGlyph::Shield, 28, t.primary, header));
    _header = new QLabel(header);
    _header->setObjectName(QStringLiteral("faqHeader"));
    _header->setWordWrap(true);
    QFont hf = t.bodyMedium.font();
    hf.setPixelSize(14);
    hf.setWeight(QFont::DemiBold);
    _header->setFont(hf);
    row->addWidget(_header, 1);
    frame.column->addWidget(header);
    frame.column->addSpacing(16);

    for (const FaqItem& item : faqItems()) {
        auto* answer = new QLabel();
        answer->setObjectName(QStringLiteral("faqAnswer"));
        // Plain text: line breaks kept, nothing read as markup.
        answer->setTextFormat(Qt::PlainText);
        answer->setWordWrap(true);
        answer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        answer->setFont(t.bodySmall.font());
        const SettingsGlyph icon = item.icon;
        // The glyph is captured by value and drawn on each paint in whatever colour the tile
        // passes in.
        auto* tile = new ExpandableTile(
            [icon](QPainter& p, const QRectF& box, const QColor& color) { paintGlyph(p, icon, box, color); },
            item.question, answer, frame.body);
        tile->setObjectName(QStringLiteral("faqTile"));
        frame.column->addWidget(tile);
        frame.column->addSpacing(8);
        _tiles.append(tile);
        _answers.append(answer);
    }
    frame.column->addSpacing(24);
    frame.column->addStretch();
    refresh();
}

void FaqPage::refresh() {
    const auto& t = Theme::of(this);
    _appBar->setTitle(l10n().faqAndSecurity());
    _header->setText(l10n().faqHeader());
    QPalette hp = _header->palette();
    hp.setColor(QPalette::WindowText, t.primary);
    _header->setPalette(hp);
    // Indexes items in step with _tiles; both come from the same thirteen-entry list, so their
    // counts match.
    const QList<FaqItem> items = faqItems();
    for (int i = 0; i < _tiles.size(); ++i) {
        _tiles[i]->setTitle(items[i].question);
        _answers[i]->setText(items[i].answer);
        // The answer colour is set together with the text on each refresh.
        QPalette ap = _answers[i]->palette();
        ap.setColor(QPalette::WindowText, t.onSurfaceVariant);
        _answers[i]->setPalette(ap);
    }
}

void FaqPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
    QWidget::changeEvent(event);
}
