// Renders the poll screens and the poll card with a fake core into PNG files, in both themes and
// both layouts, for looking at them: polls_gallery <output folder>.
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>

#include "pages/chat/bubble/message_bubble.h"
#include "pages/polls/create_poll_page.h"
#include "pages/polls/group_poll_list_page.h"
#include "pages/polls/poll_detail_page.h"
#include "pages/polls/poll_import_dialog.h"
#include "poll_test_window.h"
#include "theme/theme.h"
#include "ui/date_picker_dialog.h"
#include "ui/filled_text_field.h"
#include "ui/modal_dialog.h"
#include "ui/time_picker_dialog.h"

namespace {

// Options shared by every poll the gallery draws, both in the chat column and behind the fake
// poll.getDetail.
const QStringList kOptions{"A. Noodle bar on the corner", "B. Tacos", "C. Salad place with the long queue",
                           "D. Stay in"};

// Builds the gallery's usual poll. By default it passes an empty mine, an empty status, a close
// time of 0 and "public". The counts give option A 3 votes, B 4 and D 1, which add up to the total
// of 8 passed next; C gets no entry.
QJsonObject poll(const QJsonArray& mine = {}, const QString& status = {}, qint64 close = 0,
                 const QString& mode = "public") {
    return pollJson(kOptions, {{"0", 3}, {"1", 4}, {"3", 1}}, 8, mine, status, close, mode);
}

// Wraps a poll object as a sent group message from u-owner in chat g-1, one hour (3 600 000 ms)
// old, with content {"poll": p}. The id becomes clientMessageId, which the card tests show is sent
// as poll_id.
Message pollMessage(const QJsonObject& p, const QString& id) {
    Message m;
    m.chatId = "g-1";
    m.chatType = "G";
    m.senderId = "u-owner";
    m.clientMessageId = id;
    m.contentType = "poll";
    m.status = "sent";
    m.timestamp = QDateTime::currentMSecsSinceEpoch() - 3600000;
    m.content = QString::fromUtf8(QJsonDocument(QJsonObject{{"poll", p}}).toJson(QJsonDocument::Compact));
    return m;
}

// Scripts the fake core that each gallery window gets. Poll details are chosen by poll id, there
// are twenty voters and a three-row poll list, and the synchronous calls answer names. now is read
// once, when fill runs, so every detail fetched later is timed from the same instant.
void fill(PollsFakeCore& core) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The poll_id picks the variant. "closed" is closed with a close time one day ahead. "anon" is
    // anonymous with own vote {1} and closes in three days. Any other id, such as "open", gets own
    // vote {1} and closes in six hours.
    core.answers["poll.getDetail"] = [now](const QJsonObject& b) {
        const QString id = b.value("poll_id").toString();
        if (id == "closed") {
            return PollsFakeCore::ok(poll({}, "closed", now + 86400000));
        }
        if (id == "anon") {
            return PollsFakeCore::ok(poll({1}, {}, now + 3 * 86400000LL, "anonymous"));
        }
        return PollsFakeCore::ok(poll({1}, {}, now + 6 * 3600000));
    };
    // Twenty voters with the same vote_time, whatever option is asked for; the request body is
    // ignored.
    core.answers["poll.getVoters"] = [](const QJsonObject&) {
        QJsonArray rows;
        for (int i = 0; i < 20; ++i) {
            rows.append(QJsonObject{{"voter_id", QStringLiteral("u-voter-%1").arg(i)}, {"vote_time", 1}});
        }
        return PollsFakeCore::ok(rows);
    };
    // Every group gets three rows except "empty", which gets none for the poll_list_empty shot.
    // The rows' client_message_ids are the ids poll.getDetail tells apart, and the second row has
    // no creator_id.
    core.answers["storage.pollList"] = [](const QJsonObject& b) {
        if (b.value("local_group_id").toString() == "empty") {
            return PollsFakeCore::ok(QJsonArray{});
        }
        return PollsFakeCore::ok(QJsonArray{
            QJsonObject{{"sender_id", "u-owner"}, {"client_message_id", "open"}, {"creator_id", "u-owner"}},
            QJsonObject{{"sender_id", "9xQvT3mZpR8kL2"}, {"client_message_id", "closed"}},
            QJsonObject{{"sender_id", "u-owner"}, {"client_message_id", "anon"}, {"creator_id", "u-owner"}}});
    };
    // Display names are picked from a fixed list by hashing the id, so one id gets the same name
    // each time it is asked. Only u-owner has user info, with the nickname Olga. Every other
    // method or id is refused.
    core.onSync = [](const QString& method, const QString& id) {
        if (method == "user.getDisplayName") {
            static const QStringList names{"Ann", "Bob", "Cid Moreau", "Dee", "Eli Okafor"};
            return PollsFakeCore::ok(names[qHash(id) % names.size()]);
        }
        if (method == "storage.getUserSimpleInfo" && id == "u-owner") {
            return PollsFakeCore::ok(
                QJsonObject{{"user_id", id}, {"nickname", "Olga"}, {"avatar_url", ""}, {"remark", ""}});
        }
        return PollsFakeCore::refused("unknown");
    };
}

// A chat-like column of poll bubbles in the card's states.
QWidget* chatOfPolls() {
    // One now for all five messages, so their close times count from the same instant.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto* page = new QWidget();
    page->setAutoFillBackground(true);
    auto* scroll = new QScrollArea(page);
    // widgetResizable lets the content column take the viewport's width; the scroll area itself
    // fills the page through the layout added at the end.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    auto* c = new QVBoxLayout(content);
    // Five card states in order: no votes and closing in 26 hours, voted and closing in 6 hours,
    // closed, a minute past its close time, and a message without a poll.
    const QList<Message> messages{
        pollMessage(pollJson(kOptions, {}, 0, {}, {}, now + 26 * 3600000LL), "fresh"),
        pollMessage(poll({1}, {}, now + 6 * 3600000), "voted"),
        pollMessage(poll({}, "closed", now + 86400000), "closed"),
        pollMessage(poll({}, {}, now - 60000), "expired"), [] {
            // The empty poll is built first, and then its content is replaced by JSON with no
            // "poll" key. The card test expects such a bubble to hold a card without a poll at a
            // height of 40.
            Message m = pollMessage({}, "loading");
            m.content = "{\"text\":\"poll\"}";
            return m;
        }()};
    for (const Message& m : messages) {
        auto* b = new MessageBubble(content);
        MessageBubbleParams p;
        p.message = m;
        p.isGroup = true;
        p.senderName = QStringLiteral("Olga");
        b->setParams(p);
        c->addWidget(b);
    }
    // The stretch keeps the bubbles at the top when the column is shorter than the viewport.
    c->addStretch(1);
    scroll->setWidget(content);
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(scroll);
    return page;
}

using Make = std::function<QWidget*(PollTestWindow&)>;

// Renders one screen twice, narrow then wide, each time in a fresh window with a freshly filled
// core. It saves files such as dir/create_empty_narrow_light.png and
// dir/create_empty_wide_light.png. make builds the page that is pushed; the optional after runs
// once that page has settled, and then it gets extra settling before the grab.
void shoot(const QString& dir, const QString& name, const QString& suffix, const Make& make,
           const std::function<void(PollTestWindow&, QWidget*)>& after = {}) {
    for (const bool wide : {false, true}) {
        PollTestWindow w(QStringLiteral("u-owner"));
        w.now = QDateTime::currentMSecsSinceEpoch();
        fill(*w.core);
        const QSize size = wide ? QSize(1280, 800) : QSize(420, 820);
        w.window.resize(size);
        // The wide layout shows screens in the right panel: the navigator takes the window's right part.
        w.navigator->setGeometry(wide ? QRect(380, 0, size.width() - 380, size.height())
                                      : QRect(QPoint(), size));
        QWidget* page = make(w);
        w.navigator->push(page);
        w.settle();
        // qWait keeps processing events for 150 ms, so timers started by the push can fire before
        // the grab.
        QTest::qWait(150);
        if (after) {
            after(w, page);
            w.settle();
            // A longer 300 ms wait after the callback gives whatever it opened time to show.
            QTest::qWait(300);
        }
        w.settle();
        // grab renders the window's widgets into a pixmap; save takes the PNG format from the file
        // suffix.
        w.window.grab().save(dir + "/" + name + (wide ? "_wide" : "_narrow") + suffix + ".png");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The platform has to be chosen before QApplication is built, because the plugin is loaded in
    // its constructor; offscreen lets the gallery run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Without an argument the images go to /tmp/polls_gallery. mkpath creates the folder and any
    // missing parents, and succeeds if the folder already exists.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/polls_gallery");
    QDir().mkpath(dir);
    // The theme is set before the ten shots of each pass, so 10 shots, 2 layouts and 2 themes give
    // 40 files.
    for (const bool dark : {false, true}) {
        Theme::setMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
        const QString s = dark ? "_dark" : "_light";
        shoot(dir, "cards_in_chat", s, [](PollTestWindow&) { return chatOfPolls(); });
        shoot(dir, "create_empty", s, [](PollTestWindow&) { return new CreatePollPage("g-1"); });
        shoot(dir, "create_filled", s, [](PollTestWindow&) {
            auto* p = new CreatePollPage("g-1");
            // The form is filled from pasted text: a title line, a paragraph after the blank line,
            // and four dash lines, in the shape the import tests parse.
            p->importText(
                "Team lunch on Friday?\n\nPick one; we book at noon.\n\n- Noodles\n- Tacos\n- Salad\n- Stay "
                "in");
            // A custom close time two days ahead replaces the one-day default that the create test
            // checks.
            p->setCustomCloseTime(QDateTime::currentDateTime().addDays(2));
            return p;
        });
        shoot(
            dir, "create_import_dialog", s, [](PollTestWindow&) { return new CreatePollPage("g-1"); },
            [](PollTestWindow&, QWidget* page) {
                // Nothing awaits the import's result. The settling and waiting in shoot after this
                // callback give the dialog, prefilled with this text, time to show before the
                // grab.
                auto t = askPollImport(page, "Where to?\n\nA. Beach\nB. Hills");
                Q_UNUSED(t);
            });
        shoot(
            dir, "date_picker", s, [](PollTestWindow&) { return new CreatePollPage("g-1"); },
            [](PollTestWindow&, QWidget* page) {
                const QDate today = QDate::currentDate();
                // Passes tomorrow, today and today plus 90 days with the two button labels; as
                // with the import dialog, t is left unawaited.
                auto t = DatePickerDialog::show(
                    page, {today.addDays(1), today, today.addDays(90), "Cancel", "Confirm"});
                Q_UNUSED(t);
            });
        shoot(
            dir, "time_picker", s, [](PollTestWindow&) { return new CreatePollPage("g-1"); },
            [](PollTestWindow&, QWidget* page) {
                // Passes 9:05 and 9:06 with the two button labels; t is left unawaited.
                auto t = TimePickerDialog::show(page, {QTime(9, 5), QTime(9, 6), "Cancel", "Confirm"});
                Q_UNUSED(t);
            });
        // "open" takes fill's default detail branch. Expanding option B, which has 4 votes, asks
        // poll.getVoters, and the fake answers with its twenty rows.
        shoot(
            dir, "detail_voters", s, [](PollTestWindow&) { return new PollDetailPage("u-owner", "open"); },
            [](PollTestWindow&, QWidget* page) { static_cast<PollDetailPage*>(page)->toggleOption(1); });
        // "anon" takes fill's anonymous branch, so expanding option A asks for no voters; the
        // detail tests check this.
        shoot(
            dir, "detail_anonymous_closed", s,
            [](PollTestWindow&) { return new PollDetailPage("u-owner", "anon"); },
            [](PollTestWindow&, QWidget* page) { static_cast<PollDetailPage*>(page)->toggleOption(0); });
        // g-1 gets fill's three rows, and each card then loads its own poll from poll.getDetail.
        shoot(dir, "poll_list", s, [](PollTestWindow&) { return new GroupPollListPage("g-1"); });
        shoot(dir, "poll_list_empty", s, [](PollTestWindow&) { return new GroupPollListPage("empty"); });
    }
    return 0;
}
