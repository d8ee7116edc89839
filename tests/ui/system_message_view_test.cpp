/*
 * Tests SystemMessageView, which turns a system-message payload (a catalogue key, a list of
 * argument elements and a fallback plain text) into label text split into spans, some of them
 * tappable. The tests check the template text for every key in English and Spanish, how spans form
 * at the {n} marks, what the label really draws, when plain text wins over a template, that other
 * people's text is escaped, and what tapping an element does. The helpers element() and payload()
 * build the inputs. The SystemMessageTaps fixture shows a real window and swaps the static user
 * opener for a recorder, so taps can be seen without any navigation.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include "l10n/app_locale.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/locale_resolution.h"
#include "texts_by_language.h"
#include "ui/modal_route.h"
#include "ui/motion.h"
#include "widgets/system_message_view.h"

namespace {

// One row per catalogue key, holding its expected English and Spanish wording; the first test
// picks a column through a pointer to member.
struct TemplateCase {
    const char* key;
    const char16_t* english;
    const char16_t* spanish;
};

// The 23 templates as the catalogue must hold them.
const TemplateCase kTemplates[] = {
    {"msgGroupCreated", u"{0} created the group", u"{0} creó el grupo"},
    {"msgGroupMemberLeft", u"{0} left the group", u"{0} salió del grupo"},
    {"msgGroupDisbanded", u"{0} disbanded the group", u"{0} disolvió el grupo"},
    {"msgGroupAvatarChanged", u"{0} changed the group avatar", u"{0} cambió la imagen del grupo"},
    {"msgGroupDescriptionUpdated", u"{0} updated the group description",
     u"{0} actualizó la descripción del grupo"},
    {"msgGroupNameChanged", u"{0} changed the group name to {1}", u"{0} cambió el nombre del grupo a {1}"},
    {"msgSlowModeDisabled", u"{0} turned off slow mode", u"{0} desactivó el modo lento"},
    {"msgSlowModeEnabledSeconds", u"{0} enabled slow mode ({1} seconds per message)",
     u"{0} activó el modo lento ({1} segundos por mensaje)"},
    {"msgSlowModeEnabledMinutes", u"{0} enabled slow mode ({1} minutes per message)",
     u"{0} activó el modo lento ({1} minutos por mensaje)"},
    {"msgMembersRemoved", u"{0} removed {1} from the group", u"{0} eliminó a {1} del grupo"},
    {"msgAdminPromoted", u"{0} promoted {1} to admin", u"{0} ascendió a {1} como administrador"},
    {"msgAdminRevoked", u"{0} revoked {1}'s admin role", u"{0} revocó el rol de administrador de {1}"},
    {"msgMemberInvited", u"{0} invited {1} to the group", u"{0} invitó a {1} al grupo"},
    {"msgMemberJoinedViaLink", u"{0} joined via {1}'s invite link",
     u"{0} se unió al grupo mediante el enlace de {1}"},
    {"msgMemberJoined", u"{0} joined the group", u"{0} se unió al grupo"},
    {"msgFriendRequestAccepted", u"{0} accepted {1}'s friend request",
     u"{0} aceptó la solicitud de amistad de {1}"},
    {"msgToastRemovedMembersTitle", u"Removed Members", u"Miembros eliminados"},
    {"msgCallStartedVoice", u"{0} started a voice call", u"{0} inició una llamada de voz"},
    {"msgCallStartedVideo", u"{0} started a video call", u"{0} inició una videollamada"},
    {"msgCallDeclined", u"Call was declined", u"Llamada rechazada"},
    {"msgCallEnded", u"Call ended · {0}", u"Llamada finalizada · {0}"},
    {"msgCallBusy", u"The other party is busy", u"La otra parte está ocupada"},
    {"msgCallNotFriend", u"You can only call friends", u"Solo puedes llamar a amigos"},
};

// The meta is set whenever an id is given, even an empty QString, so "Bob" with QString() below
// carries a meta with an empty id; only an omitted id leaves the meta unset.
SystemElementEntity element(const QString& type, const QString& text, std::optional<QString> userId = {}) {
    SystemElementEntity e;
    e.type = type;
    e.text = text;
    if (userId) {
        e.meta = SystemMeta{userId, std::nullopt};
    }
    return e;
}

// plain is the fallback text; the tests below show it used only when the key does not resolve to a
// template.
SystemMessagePayload payload(const QString& key, QList<SystemElementEntity> args = {},
                             const QString& plain = {}) {
    SystemMessagePayload p;
    p.l10nKey = key;
    p.args = std::move(args);
    p.plainText = plain;
    return p;
}

const AppLocalizations& english() {
    return localizationsForLocale(AppLocale(QStringLiteral("en")));
}

// Ann is a user with id u1 and Bob is a plain text element; {0} becomes Ann and {1} becomes Bob.
// For example "Call ended · {0}" must show "Call ended · Ann" with one tappable span, while "The
// other party is busy" shows no argument and has no tappable span. The "fallback" plain text is
// never shown because every key resolves.
TEST(SystemMessageView, RendersEveryTemplateInEnglishAndSpanishWithTheArgumentsInPlace) {
    const QList<SystemElementEntity> args = {
        element(QStringLiteral("user"), QStringLiteral("Ann"), QStringLiteral("u1")),
        element(QStringLiteral("text"), QStringLiteral("Bob"))};
    // pick is a pointer to the TemplateCase member (english or spanish) that matches the locale
    // being tested.
    for (const auto& [locale, pick] :
         {std::pair{"en", &TemplateCase::english}, std::pair{"es", &TemplateCase::spanish}}) {
        const AppLocalizations& l10n = localizationsForLocale(AppLocale(QString::fromLatin1(locale)));
        for (const TemplateCase& c : kTemplates) {
            const QString key = QString::fromLatin1(c.key);
            const QString text = QString::fromUtf16(c.*pick);
            EXPECT_EQ(SystemMessageView::resolveTemplate(l10n, key), text) << locale << " " << c.key;
            SystemMessageView view(payload(key, args, QStringLiteral("fallback")), l10n);
            QString expected = text;
            expected.replace(QStringLiteral("{0}"), QStringLiteral("Ann"))
                .replace(QStringLiteral("{1}"), QStringLiteral("Bob"));
            EXPECT_FALSE(view.showsPlainText()) << c.key;
            EXPECT_EQ(view.shownText(), expected) << locale << " " << c.key;
            // Only the user element is expected to be tappable, so the count is 1 exactly when the
            // template uses {0}.
            const int tappable = static_cast<int>(std::count_if(
                view.spans().begin(), view.spans().end(), [](const SystemSpan& s) { return s.tappable; }));
            EXPECT_EQ(tappable, text.contains(QStringLiteral("{0}")) ? 1 : 0) << c.key;
        }
    }
}

// Each mark splits the template. A template that starts or ends with a mark yields an empty span
// at that end, the user span keeps its argument index 0, and the text element gets -1 and is not
// tappable.
TEST(SystemMessageView, BuildsSpansAtEveryMarkAndDropsMarksWithoutAnArgument) {
    const auto user = element(QStringLiteral("user"), QStringLiteral("Ann"), QStringLiteral("u1"));
    const auto text = element(QStringLiteral("text"), QStringLiteral("Rocks"));
    EXPECT_EQ(
        SystemMessageView::buildArgSpans(QStringLiteral("{0} changed the group name to {1}"), {user, text}),
        (QList<SystemSpan>{{QString(), -1, false},
                           {QStringLiteral("Ann"), 0, true},
                           {QStringLiteral(" changed the group name to "), -1, false},
                           {QStringLiteral("Rocks"), -1, false},
                           {QString(), -1, false}}));
    // No arguments: the placeholder vanishes and the leading space stays.
    SystemMessageView joined(payload(QStringLiteral("msgMemberJoined")), english());
    // msgMemberJoined is "{0} joined the group" with no arguments given.
    EXPECT_EQ(joined.shownText(), QStringLiteral(" joined the group"));
    // An index far beyond the list shows nothing for it.
    EXPECT_EQ(SystemMessageView::buildArgSpans(QStringLiteral("a{99999999999999999999}b"), {user}).size(), 2);
}

// What the label draws, read from its own document, keeps every space and line break of the template
// and of the names: a template without its argument keeps its leading space.
TEST(SystemMessageView, TheLabelDrawsTheSpacesAndLineBreaksAsWritten) {
    // drawn is the plain text expected from the label's own laid-out document.
    struct Case {
        const char* name;
        SystemMessagePayload payload;
        QString drawn;
    };
    // Covers a missing argument, runs of spaces, a line break inside an argument, and an unknown
    // key that falls back to plain text.
    const Case cases[] = {
        {"no argument", payload(QStringLiteral("msgMemberJoined")), QStringLiteral(" joined the group")},
        {"spaces in a name",
         payload(QStringLiteral("msgGroupCreated"),
                 {element(QStringLiteral("user"), QStringLiteral("  Ann   Lee"))}),
         QStringLiteral("  Ann   Lee created the group")},
        {"line break in a name",
         payload(QStringLiteral("msgGroupNameChanged"),
                 {element(QStringLiteral("user"), QStringLiteral("Ann")),
                  element(QStringLiteral("text"), QStringLiteral("Up\nhill  club"))}),
         QStringLiteral("Ann changed the group name to Up\nhill  club")},
        {"plain text", payload(QStringLiteral("unknownKey"), {}, QStringLiteral("two  spaces\nand a line")),
         QStringLiteral("two  spaces\nand a line")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemMessageView view(c.payload, english());
        // A fixed size gives the label room to lay out before it is grabbed.
        view.resize(400, 60);
        // Painted once, as on screen: the label lays its text out into its document.
        view.grab();
        // Reading the QTextDocument the label created shows what is painted, which can differ from
        // the label's raw text.
        const auto* drawn = view.label()->findChild<QTextDocument*>();
        ASSERT_NE(drawn, nullptr);
        QString text = drawn->toPlainText();
        // A line break in the document's plain text comes back as QChar::LineSeparator, so it is
        // mapped to '\n' before comparing.
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        EXPECT_EQ(text, c.drawn);
    }
}

// Per these cases, a key that resolves ignores any plain text. An unknown key shows the plain text
// when it has one. An unknown key without plain text is itself used as the template ("somethingNew
// {0}" shows "somethingNew Ann"). An empty key shows empty text, and not in plain mode.
TEST(SystemMessageView, ChoosesBetweenTemplateAndPlainText) {
    struct Case {
        QString key;
        QString plain;
        QString shown;
        bool plainMode;
    };
    const Case cases[] = {
        {QStringLiteral("msgCallBusy"), QString(), QStringLiteral("The other party is busy"), false},
        {QStringLiteral("msgCallBusy"), QStringLiteral("busy!"), QStringLiteral("The other party is busy"),
         false},
        {QStringLiteral("somethingNew"), QStringLiteral("Plain words"), QStringLiteral("Plain words"), true},
        {QStringLiteral("somethingNew {0}"), QString(), QStringLiteral("somethingNew Ann"), false},
        {QString(), QString(), QString(), false},
    };
    for (const Case& c : cases) {
        SystemMessageView view(
            payload(c.key, {element(QStringLiteral("user"), QStringLiteral("Ann"))}, c.plain), english());
        EXPECT_EQ(view.shownText(), c.shown) << c.key.toStdString();
        EXPECT_EQ(view.showsPlainText(), c.plainMode) << c.key.toStdString();
    }
}

// The name holds markup and an ampersand. The label's text must carry them as entities (&lt; &gt;
// &amp;) and never as a raw tag.
TEST(SystemMessageView, EscapesTheTextsOfOtherPeople) {
    SystemMessageView view(
        payload(QStringLiteral("msgGroupCreated"),
                {element(QStringLiteral("user"), QStringLiteral("<img src=x>&"), QStringLiteral("u1"))}),
        english());
    EXPECT_TRUE(view.label()->text().contains(QStringLiteral("&lt;img src=x&gt;&amp;")));
    EXPECT_FALSE(view.label()->text().contains(QStringLiteral("<img")));
}

// The opener and Motion are static settings, so TearDown restores both so they do not leak into
// later tests.
class SystemMessageTaps : public ::testing::Test {
protected:
    void SetUp() override {
        // Makes dialogs appear with no animation, so a tap's dialog can be found right away.
        Motion::setInstant(true);
        // Records each opening as "id/name", so the test can see which taps opened a user and with
        // what.
        SystemMessageView::setUserOpener([this](QWidget*, const QString& id, const QString& name) {
            opened << id + QLatin1Char('/') + name;
        });
        window.resize(400, 400);
        window.show();
    }
    void TearDown() override {
        SystemMessageView::setUserOpener({});
        Motion::setInstant(false);
    }

    // Returns an empty string when no dialog title label is present in the window.
    QString dialogTitle() {
        auto* title = window.findChild<QLabel*>(QStringLiteral("dialogTitle"));
        return title != nullptr ? title->text() : QString();
    }

    QWidget window;
    QStringList opened;
};

// Tap 0 is a user with id u1, tap 1 a user whose meta holds an empty id, tap 2 an element of an
// unknown kind. Only the first may reach the opener, and none may open a modal dialog.
TEST_F(SystemMessageTaps, AUserOpensTheirDetailsOnlyWithAUserId) {
    auto* view = new SystemMessageView(
        payload(QStringLiteral("msgAdminPromoted"),
                {element(QStringLiteral("user"), QStringLiteral("Ann"), QStringLiteral("u1")),
                 element(QStringLiteral("user"), QStringLiteral("Bob"), QString()),
                 element(QStringLiteral("mystery"), QStringLiteral("?"))}),
        english(), &window);
    // Views parented to the window are deleted with it at the end of the test.
    view->onElementTap(0);
    view->onElementTap(1);
    view->onElementTap(2);
    EXPECT_EQ(opened, QStringList{QStringLiteral("u1/Ann")});
    EXPECT_EQ(window.findChild<ModalRoute*>(), nullptr);
    // The element of an unknown kind is still drawn tappable.
    EXPECT_TRUE(
        SystemMessageView::elementSpan(element(QStringLiteral("mystery"), QStringLiteral("?")), 2).tappable);
}

// The first notice names its title key, so its dialog is titled with that key's catalogue text.
// The second has neither title nor body meta.
TEST_F(SystemMessageTaps, ANoticeOpensADialogTitledByItsKeyOrANoticeTitleInItsLanguage) {
    SystemElementEntity withTitle = element(QStringLiteral("toast"), QStringLiteral("3 members"));
    withTitle.meta = SystemMeta{
        std::nullopt, ToastMeta{QStringLiteral("msgToastRemovedMembersTitle"), QStringLiteral("Ann, Bob")}};
    SystemElementEntity untitled = element(QStringLiteral("toast"), QStringLiteral("details"));
    untitled.meta = SystemMeta{std::nullopt, ToastMeta{std::nullopt, std::nullopt}};
    auto* view = new SystemMessageView(payload(QStringLiteral("msgMembersRemoved"), {withTitle, untitled}),
                                       english(), &window);

    view->onElementTap(0);
    EXPECT_EQ(dialogTitle(), QStringLiteral("Removed Members"));
    // The dialog is closed through its Confirm button, found by object name.
    auto* confirm = window.findChild<QPushButton*>(QStringLiteral("confirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), QStringLiteral("Confirm"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    // Runs pending deferred deletions so the closed dialog's route is really gone before findChild
    // checks for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.findChild<ModalRoute*>(), nullptr);

    // A notice without a title of its own is titled in the language of the view's catalogue.
    for (const LanguageTexts& row : textsByLanguage()) {
        SCOPED_TRACE(row.language);
        // The catalogue comes from a language setting, so the fallback title must follow that
        // language.
        auto* inLanguage = new SystemMessageView(
            payload(QStringLiteral("msgMembersRemoved"), {withTitle, untitled}),
            localizationsForLanguageSetting(QString::fromUtf8(row.language), {}), &window);
        // Taps the untitled notice at index 1.
        inLanguage->onElementTap(1);
        EXPECT_EQ(dialogTitle(), QString::fromUtf8(row.noticeTitle));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("confirm")), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // ASSERT stops the loop if a dialog is left open, since the next language would otherwise
        // read a stale title.
        ASSERT_EQ(window.findChild<ModalRoute*>(), nullptr);
    }
}

}  // namespace
