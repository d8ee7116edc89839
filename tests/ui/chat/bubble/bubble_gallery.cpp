// Renders the message bubble in every kind and state, and its sheets, into PNG files in both themes:
// bubble_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "await_task.h"
#include "bubble_samples.h"
#include "common/global.h"
#include "fake_handler.h"
#include "l10n/current_localizations.h"
#include "pages/chat/bubble/bubble_dialogs.h"
#include "pages/chat/bubble/bubble_services.h"
#include "pages/chat/bubble/burn_registry.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/bubble/message_detail.h"
#include "theme/theme.h"
#include "ui/modal_route.h"
#include "ui/navigator.h"
#include "ui/overlay.h"

using namespace bubble_samples;

namespace {

// A fixed instant in milliseconds. Every sample timestamp is placed relative to it, and main()
// makes the bubble's clock return it, so the images come out the same on every run.
const qint64 kNow = QDateTime(QDate(2026, 12, 15), QTime(14, 30)).toMSecsSinceEpoch();
constexpr qint64 kMin = 60000;

// One gallery row. The defaults allow brace rows such as {m}, {m, true} for a group row, and {m,
// false, true} for a highlighted row. `replyTo` is passed to the bubble as the quoted message.
struct Row {
    Message message;
    bool group = false;
    bool highlighted = false;
    std::optional<Message> replyTo = std::nullopt;
};

// renderColumn treats a row as ours only when senderId equals kMe, so this alone moves a message
// to our side.
Message own(Message m) {
    m.senderId = kMe;
    return m;
}

// The default of 0 also clears any earlier deliveredAt, so the status can be changed without
// keeping a stale delivery time.
Message status(Message m, const char* s, qint64 delivered = 0) {
    m.status = QString::fromLatin1(s);
    m.deliveredAt = delivered;
    return m;
}

// The asset status replaces the "done" that message() sets. The asset id is "f-" plus the name, so
// each file row gets its own id.
Message file(const QString& name, qint64 size, const char* assetStatus, const QString& sender = kPeer) {
    Message m = message(
        "file",
        QJsonObject{{"file", QJsonObject{{"file_name", name}, {"file_size", size}, {"file_ext", ".x"}}}},
        kNow - 3 * kMin, sender);
    m.assetStatus = QString::fromLatin1(assetStatus);
    m.assetFileId = QStringLiteral("f-") + name;
    return m;
}

// Builds the rows in display order. renderColumn calls this once per column, so the ids and
// default client ids keep rising across calls.
QList<Row> rows() {
    QList<Row> out;
    const Message hello =
        text("Hello! Are we still on for Saturday's hike? The forecast says sun.", kNow - 20 * kMin);
    out.append({hello});
    out.append({status(own(text("Yes, I'll bring the stove.", kNow - 19 * kMin)), "sent", kNow)});
    // Both places carry the quoted message: makeReply writes it into the metadata, and the row's
    // replyTo field gives the same message to the bubble.
    Message reply = own(text("And the map, too — see https://example.test/trail", kNow - 18 * kMin));
    makeReply(reply, hello, QStringLiteral("Sam"));
    out.append({status(reply, "sent"), false, false, hello});
    Message quote = text("Perfect, thanks!", kNow - 17 * kMin);
    // A reply to the reply, with quote text. Its reactions give the first emoji two users (kMe and
    // kPeer) and the second emoji one user.
    makeReply(quote, reply, QStringLiteral("Robin"), QStringLiteral("the map"));
    setReactions(quote, {{QStringLiteral("👍"), {kMe, kPeer}}, {QStringLiteral("🎉"), {kPeer}}});
    out.append({quote});
    out.append({text(QStringLiteral("😂"), kNow - 16 * kMin)});
    // 2 × 86400000 ms places this message two days before kNow, unlike the rows around it, which
    // are minutes apart.
    out.append({text(longText(12), kNow - 2 * 86400000LL)});
    Message link = message(
        "text",
        QJsonObject{{"text", "Trail notes: https://example.test/trail"},
                    {"link_preview",
                     QJsonObject{{"url", "https://example.test/trail"},
                                 {"title", "Ridge loop, 14 km"},
                                 {"description", "A day loop over the ridge with two huts and a lake."},
                                 {"site_name", "example.test"}}}},
        kNow - 15 * kMin);
    out.append({link});
    out.append({file(QStringLiteral("route-plan.pdf"), 482133, "done")});
    out.append({file(QStringLiteral("photos-from-last-time.zip"), 0, "downloading")});
    out.append({file(QStringLiteral("budget.xlsx"), 0, "none")});
    out.append(
        {status(own(file(QStringLiteral("a-very-long-file-name-that-wraps-onto-two-lines-of-the-row.txt"),
                         1200, "failed", kMe)),
                "sent")});
    Message card = message("contact",
                           QJsonObject{{"contact", QJsonObject{{"user_id", "u-7QxZt3mV9kL2aBcDeF"},
                                                               {"nickname", "Mia Okafor"}}}},
                           kNow - 14 * kMin);
    out.append({card});
    Message image = message("image", QJsonObject{{"image", QJsonObject{{"width", 1600}, {"height", 1200}}}},
                            kNow - 13 * kMin);
    image.assetFileId = QStringLiteral("img");
    out.append({image});
    // A copy of the image row. It keeps the same id and asset id and changes only the asset
    // status.
    Message loading = image;
    loading.assetStatus = QStringLiteral("downloading");
    out.append({loading});
    Message video = message(
        "video",
        QJsonObject{
            {"video",
             QJsonObject{{"duration", 83000}, {"file_size", 5242880}, {"width", 1280}, {"height", 720}}}},
        kNow - 12 * kMin);
    video.assetFileId = QStringLiteral("vid");
    out.append({video});
    Message voice = message("voice", QJsonObject{{"voice", QJsonObject{{"duration", 14}}}}, kNow - 11 * kMin);
    voice.assetFileId = QStringLiteral("voc");
    out.append({voice});
    Message poll = message(
        "poll",
        QJsonObject{
            {"poll", QJsonObject{{"title", "Where do we meet?"},
                                 {"options", QJsonArray::fromStringList({"Station", "Trailhead", "Café"})}}}},
        kNow - 10 * kMin);
    // The second field set to true marks this as a group row.
    out.append({poll, true});
    Message system = message(
        "system",
        QJsonObject{{"system_message_payload",
                     QJsonObject{{"plain_text", "Sam joined the group"}, {"l10n_key", "msgGroupCreated"}}}},
        kNow - 10 * kMin);
    out.append({system});
    out.append({text("Who brings the first-aid kit?", kNow - 9 * kMin), true});
    out.append({status(own(text("I will.", kNow - 8 * kMin)), "sending"), true});
    out.append({status(own(text("Sorry, wrong chat", kNow - 7 * kMin)), "recalled")});
    out.append({status(text("gone", kNow - 7 * kMin), "burned")});
    // Has a burn_ttl but no burn_expire_at in its metadata.
    out.append({message("text", QJsonObject{{"text", "for your eyes"}, {"burn_ttl", 10}}, kNow - 6 * kMin)});
    Message burnPic = message("image", QJsonObject{{"burn_ttl", 5}}, kNow - 6 * kMin);
    burnPic.assetFileId = QStringLiteral("bp");
    out.append({burnPic});
    Message opened =
        message("text", QJsonObject{{"text", "This one burns soon"}, {"burn_ttl", 30}}, kNow - 5 * kMin);
    // The expiry is 12400 ms after kNow, which is 12.4 s on the fixed clock.
    opened.metadata = QStringLiteral(R"({"burn_expire_at":%1})").arg(kNow + 12400);
    out.append({opened});
    out.append({status(
        own(message("text", QJsonObject{{"text", "My burn message"}, {"burn_ttl", 30}}, kNow - 5 * kMin)),
        "sent")});
    out.append({status(own(text("Typo fixed now", kNow - 4 * kMin)), "edited", kNow)});
    out.append({status(own(text("This one did not go out", kNow - 3 * kMin)), "failed")});
    out.append({text("The message you searched for", kNow - 2 * kMin), false, true});
    out.append({message("location", QJsonObject{{"text", "📍 Trailhead car park"}}, kNow - kMin)});
    // The fourth argument, "tampered", becomes the clientMessageId. main's fake handler looks for
    // that word in the request arguments.
    Message tampered = text("A message whose signature failed", kNow - kMin, kPeer, "tampered");
    out.append({tampered});
    return out;
}

// Pending events are processed before the grab so that queued layout and paint work appears in the
// PNG.
void save(QWidget& w, const QString& dir, const QString& name) {
    testing_support::drainEvents();
    w.grab().save(dir + "/" + name + ".png");
}

// A column of every row at `width`, in a window `windowWidth` wide.
void renderColumn(const QString& dir, const QString& name, int width, int windowWidth, int panelWidth) {
    // A fresh top-level window for each column. Its children are destroyed with it when the
    // function returns.
    QWidget window;
    window.setAutoFillBackground(true);
    auto* col = new QVBoxLayout(&window);
    col->setContentsMargins(0, 8, 0, 8);
    col->setSpacing(0);
    for (const Row& r : rows()) {
        auto* b = new MessageBubble(&window);
        MessageBubbleParams p;
        p.message = r.message;
        // Each row shows the same sender name. isMe is worked out from the sender, not stored in
        // the row.
        p.isMe = r.message.senderId == kMe;
        p.isGroup = r.group;
        p.senderName = QStringLiteral("Sam Reyes");
        p.isHighlighted = r.highlighted;
        p.replyToMessage = r.replyTo;
        p.windowWidth = windowWidth;
        p.panelWidth = panelWidth;
        b->setParams(p);
        // The height is fixed to heightForWidth(width) before showing, so the layout can size the
        // window from its children.
        b->setFixedHeight(b->heightForWidth(width));
        col->addWidget(b);
    }
    // Fixing the window width makes the layout give every bubble exactly `width`. Example: the
    // panel column is 380 px wide but passes windowWidth 1600.
    window.setFixedWidth(width);
    window.adjustSize();
    window.show();
    testing_support::drainEvents();
    // The rows learnt their final width; lay them out again for it.
    for (auto* b : window.findChildren<MessageBubble*>()) {
        b->setFixedHeight(b->heightForWidth(width));
    }
    window.adjustSize();
    save(window, dir, name);
}

// The top modal route's content on `window`, or nullptr.
QWidget* topRoute(QWidget& window) {
    // Walks every overlay entry and keeps the last one that is a visible ModalRoute, so later
    // entries win.
    QWidget* found = nullptr;
    for (QWidget* entry : Overlay::of(&window)->entries()) {
        auto* route = qobject_cast<ModalRoute*>(entry);
        if (route != nullptr && !route->isHidden()) {
            found = route;
        }
    }
    return found;
}

// Events are drained after closing so the next sheet opens with no route left over.
void closeTop(QWidget& window) {
    if (auto* route = qobject_cast<ModalRoute*>(topRoute(window))) {
        route->close();
    }
    testing_support::drainEvents();
}

// The action sheet, the failure sheet, the details sheet and the edit dialog over a chat-sized window.
void renderSheets(const QString& dir, const QString& suffix) {
    QWidget window;
    // A chat-sized window with a Navigator page. Sheets open through the window's overlay, and
    // both closeTop and topRoute search that overlay.
    window.resize(900, 760);
    auto* navigator = new Navigator(&window);
    navigator->setGeometry(window.rect());
    auto* page = new QWidget();
    page->setAutoFillBackground(true);
    navigator->push(page);
    auto* bubble = new MessageBubble(page);
    MessageBubbleParams p;
    p.message = own(text("Can you send me the route?", kNow - kMin));
    p.isMe = true;
    // A callback is given here, even though it does nothing.
    p.onEnterMultiSelect = [] {};
    p.windowWidth = 900;
    bubble->setParams(p);
    bubble->setGeometry(0, 20, 900, bubble->heightForWidth(900));
    window.show();
    testing_support::drainEvents();
    bubble->showMessageMenu();
    testing_support::drainEvents();
    // Waits 350 ms of real time, not just queued events, before the grab.
    QTest::qWait(350);
    save(window, dir, "sheet_menu" + suffix);
    closeTop(window);

    p.message = status(own(text("This one did not go out", kNow - kMin)), "failed");
    // The failure sheet is drawn from a message whose status is "failed" and whose metadata
    // carries an asset failed_err string.
    p.message.metadata = QStringLiteral(R"({"asset":{"failed_err":"relay refused: recipient unknown"}})");
    bubble->setParams(p);
    bubble->showFailureSheet();
    testing_support::drainEvents();
    QTest::qWait(350);
    save(window, dir, "sheet_failure" + suffix);
    closeTop(window);

    // The client id "tampered" makes the fake storage.getMessageDetail reply with valid set to
    // false. isMe is also cleared for this sender.
    p.message = text("A message whose signature failed", kNow - kMin, kPeer, "tampered");
    p.isMe = false;
    bubble->setParams(p);
    bubble->showMessageDetail();
    testing_support::drainEvents();
    // The "more info" part is expanded when the sheet is found. If the lookup fails, the grab goes
    // ahead without it.
    if (auto* sheet = window.findChild<MessageDetailSheet*>()) {
        sheet->setMoreInfoExpanded(true);
    }
    QTest::qWait(350);
    save(window, dir, "sheet_details" + suffix);
    closeTop(window);

    p.message = own(text("Can you send me the route?", kNow - kMin));
    p.isMe = true;
    bubble->setParams(p);
    bubble->showMessageMenu();
    testing_support::drainEvents();
    // Opens the edit dialog by finding the menu row whose text matches the localized edit label
    // and emitting its activated signal, just as a tap would.
    if (auto* menu = window.findChild<MessageMenu*>()) {
        for (SheetRow* row : menu->rowWidgets()) {
            if (row->text() == l10n().editMessage()) {
                emit row->activated();
            }
        }
    }
    testing_support::drainEvents();
    QTest::qWait(350);
    save(window, dir, "dialog_edit" + suffix);
    closeTop(window);
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is built, so that no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/bubble_gallery");
    QDir().mkpath(dir);
    auto core = std::make_shared<FakeHandler>();
    // A fake core. storage.getMessageDetail gets a fixed detail whose valid flag depends on the
    // arguments; every other method gets a bare code 0.
    core->onSync = [](const QString& method, const QString& args) {
        if (method == QLatin1String("storage.getMessageDetail")) {
            const bool tampered = args.contains(QLatin1String("tampered"));
            return QJsonObject{
                {"code", 0},
                {"data", QJsonObject{{"fingerprint", "3f9a 0c21 77be 41d0 9e6b 22aa 5c3d 8f10"},
                                     {"valid", !tampered},
                                     {"sender_id", kPeer},
                                     {"chat_id", kPeer},
                                     {"client_message_id", "c-0190a7b2-7f3e-7d11-9a3b-5e6f7a8b9c0d"},
                                     {"server_message_id", "s-88412"},
                                     {"chat_type", "P"},
                                     {"content_type", "text"},
                                     {"timestamp", static_cast<double>(kNow - kMin)},
                                     {"server_ts", static_cast<double>(kNow - kMin + 80)}}}};
        }
        return QJsonObject{{"code", 0}};
    };
    installHandler(core);
    // Makes kMe the current user, so messages sent by kMe count as ours.
    Global::currentUserId = kMe;
    BubbleServices::current().now = [] { return QDateTime::fromMSecsSinceEpoch(kNow); };
    // Renders everything in light mode first, then dark. Each pass draws three columns: 600 px
    // wide in a 600 px window, 860 px in a 1200 px window, and a 380 px panel in a 1600 px window.
    for (bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        const QString suffix = dark ? "_dark" : "_light";
        renderColumn(dir, "bubbles_600" + suffix, 600, 600, 0);
        renderColumn(dir, "bubbles_1200" + suffix, 860, 1200, 0);
        renderColumn(dir, "bubbles_panel" + suffix, 380, 1600, 380);
        renderSheets(dir, suffix);
    }
    return 0;
}
