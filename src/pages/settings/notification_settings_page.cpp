/*
 * Builds the notification screen from a table of eight switch specs. Each spec pairs a row with a
 * store getter, a store setter, a text supplier, a master dependency and a section index into four
 * cards. The constructor creates the rows, wraps each card in a titled section, reads every stored
 * flag into Switch::value, and then calls refresh(). refresh() retranslates the titles, sets each
 * switch from its cached value and greys the dependent rows through applyMaster(). A toggle runs
 * change() detached: the cached value moves first, the setter is awaited, and a refused write
 * restores the old value.
 */
#include "pages/settings/notification_settings_page.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/kv_accessors.h"
#include "pages/settings/settings_frame.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "widgets/settings/settings_glyphs.h"
#include "widgets/settings/settings_rows.h"

Q_LOGGING_CATEGORY(lcNotificationPage, "corvane.settings.notifications")

NotificationSettingsPage::NotificationSettingsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("notificationSettingsPage"));
    const auto& t = Theme::of(this);
    const auto frame = SettingsFrame::build(this, l10n().notifications());
    _appBar = frame.appBar;
    using Texts = std::function<std::pair<QString, QString>()>;
    // One table entry. read and write are plain function pointers to the store accessors, and
    // section indexes into the headers and cards below.
    struct Spec {
        SettingsGlyph glyph;
        const char* name;
        bool (*read)();
        QCoro::Task<RespStatus> (*write)(bool);
        Texts texts;
        bool dependsOnMaster;
        int section;
    };
    // The order of this table is the order of _switches and of the index passed to change(). The
    // master switch must stay first, because applyMaster() reads entry 0.
    const QList<Spec> specs = {
        {SettingsGlyph::Bell, "notificationsEnabledRow", &getNotificationsEnabled, &setNotificationsEnabled,
         [] {
             return std::pair{l10n().enableNotifications(), l10n().enableNotificationsHint()};
         },
         false, 0},
        {SettingsGlyph::Person, "privateNotificationsRow", &getPrivateNotifications, &setPrivateNotifications,
         [] {
             return std::pair{l10n().privateChatNotifications(), l10n().privateNotificationsHint()};
         },
         true, 1},
        {SettingsGlyph::Group, "groupNotificationsRow", &getGroupNotifications, &setGroupNotifications,
         [] {
             return std::pair{l10n().groupNotificationsLabel(), l10n().groupNotificationsHint()};
         },
         true, 1},
        {SettingsGlyph::Speaker, "notificationSoundRow", &getNotificationSound, &setNotificationSound,
         [] {
             return std::pair{l10n().notificationSoundLabel(), l10n().playSoundForNotifications()};
         },
         true, 2},
        {SettingsGlyph::Vibration, "notificationVibrationRow", &getNotificationVibration,
         &setNotificationVibration,
         [] {
             return std::pair{l10n().vibration(), l10n().vibrateForNotifications()};
         },
         true, 2},
        {SettingsGlyph::Eye, "notificationPreviewRow", &getNotificationPreview, &setNotificationPreview,
         [] {
             return std::pair{l10n().messagePreview(), l10n().showMessageContent()};
         },
         true, 2},
        {SettingsGlyph::Ringing, "callRingtoneRow", &getCallRingtone, &setCallRingtone,
         [] {
             return std::pair{l10n().ringtone(), l10n().playSoundOnIncomingCalls()};
         },
         false, 3},
        {SettingsGlyph::Vibration, "callVibrationRow", &getCallVibration, &setCallVibration,
         [] {
             return std::pair{l10n().vibration(), l10n().vibrateOnIncomingCalls()};
         },
         false, 3},
    };
    // Four section titles, one per card; sections 0 and 2 both use the general notifications
    // title. Every spec's section must therefore be 0 to 3 so that cards[spec.section] exists.
    const QList<std::function<QString()>> headers = {
        [] { return l10n().notifications(); }, [] { return l10n().messageNotifications(); },
        [] { return l10n().notifications(); }, [] { return l10n().callNotifications(); }};
    QList<SettingsCard*> cards;
    for (int i = 0; i < headers.size(); ++i) {
        cards.append(new SettingsCard(frame.body));
    }
    for (const Spec& spec : specs) {
        auto* row = new SwitchRow(spec.glyph, t.primary, QString(), QString(), cards[spec.section]);
        row->setObjectName(QString::fromLatin1(spec.name));
        // The index is taken before the append below, so it equals the position this row's Switch
        // will occupy in _switches.
        const int index = static_cast<int>(_switches.size());
        connect(row, &SwitchRow::switched, this,
                [this, index](bool on) { runDetached(change(index, on), "notification switch"); });
        cards[spec.section]->addRow(row);
        // The Switch starts with value true and keeps that default if the read below throws.
        _switches.append({row, spec.read, spec.write, spec.texts, spec.dependsOnMaster, true});
    }
    for (int i = 0; i < headers.size(); ++i) {
        QWidget* box = SettingsFrame::section(frame.body, headers[i](), cards[i]);
        _sections.append({box, headers[i]});
        frame.column->addWidget(box);
    }
    frame.column->addStretch();
    for (Switch& s : _switches) {
        // A failed read leaves the flag at true and only logs a warning, so the screen still
        // opens.
        try {
            s.value = s.read();
        } catch (const std::exception& e) {
            qCWarning(lcNotificationPage) << "cannot read a notification flag:" << e.what();
        }
    }
    refresh();
}

void NotificationSettingsPage::refresh() {
    _appBar->setTitle(l10n().notifications());
    // Section titles are recomputed from the stored suppliers, so a language change retitles them
    // without rebuilding the cards.
    for (const auto& [box, title] : _sections) {
        SettingsFrame::retitle(box, title());
    }
    for (Switch& s : _switches) {
        const auto [title, subtitle] = s.texts();
        s.row->setTexts(title, subtitle);
        s.row->setOn(s.value);
    }
    applyMaster();
}

void NotificationSettingsPage::applyMaster() {
    // When the list is empty, value(0) gives a default Switch whose value is true. The master
    // state only enables or greys rows; the rows' own values stay untouched.
    const bool master = _switches.value(0).value;
    for (Switch& s : _switches) {
        if (s.dependsOnMaster) {
            s.row->setActive(master);
        }
    }
}

void NotificationSettingsPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
    QWidget::changeEvent(event);
}

QCoro::Task<> NotificationSettingsPage::change(int index, bool on) {
    QPointer<NotificationSettingsPage> self(this);
    // before is kept so that a refused write can restore the cached value.
    const bool before = _switches[index].value;
    _switches[index].value = on;
    // Runs at once so that toggling the master greys or ungreys the dependent rows before the
    // store answers.
    applyMaster();
    const bool ok = co_await SettingsFrame::reportWrite(this, _switches[index].write(on));
    // The failure path calls refresh() rather than setOn alone, so the master greying also follows
    // the restored value.
    if (!ok && self) {
        // The store keeps the old value; so does the switch.
        self->_switches[index].value = before;
        self->refresh();
    }
}
