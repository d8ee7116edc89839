// The contact screens' rules without pixels: paging with generations, the selector, request ages and
// prekey waits, budgets, the share order and arguments, and QR codes read back from rendered images.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>

#include <unistd.h>

#include "await_task.h"
#include "l10n/current_localizations.h"
#include "models/friend_request.h"
#include "pages/contacts/contact_rules.h"
#include "pages/contacts/paged_user_list.h"
#include "pages/contacts/share_plan.h"
#include "platform/share_receiver.h"
#include "util/mixed_length_formatter.h"
#include "util/paste_classifier.h"
#include "util/qr_code.h"
#include "widgets/contacts/contact_selector_state.h"

namespace {

// Builds count users whose ids and names carry consecutive numbers starting at from, with the last
// two fields empty; users(2, 500) gives u500 and u501, so a test can tell which page the rows came
// from.
QList<UserSimpleInfo> users(int count, int from = 0) {
    QList<UserSimpleInfo> out;
    for (int i = from; i < from + count; ++i) {
        out.append({QStringLiteral("u%1").arg(i), QStringLiteral("User %1").arg(i), {}, {}});
    }
    return out;
}

// A successful reply carrying rows, with code and message left at their defaults.
RespData<QList<UserSimpleInfo>> ok(QList<UserSimpleInfo> rows) {
    RespData<QList<UserSimpleInfo>> r;
    r.data = std::move(rows);
    return r;
}

// A failed reply: code 500 and a message, with no rows.
RespData<QList<UserSimpleInfo>> failure(const QString& message) {
    RespData<QList<UserSimpleInfo>> r;
    r.code = 500;
    r.message = message;
    return r;
}

// A page that comes back shorter than asked ends the list. For a total of 500 in pages of 500, the
// first full page prompts a second at offset 500, which gets nothing, so two requests; 1200 takes
// 500, 500 and then 200, so three; an empty list stops after one.
TEST(PagedUserList, PagesEndWhenAReplyIsShort) {
    const struct {
        int total;
        int pageSize;
        int requests;  // pages asked for until the end
    } cases[] = {{0, 500, 1}, {500, 500, 2}, {501, 500, 2}, {200, 200, 2}, {1200, 500, 3}};
    for (const auto& c : cases) {
        // The second argument is the limit a search asks for (checked at 455); here it is never
        // reached.
        PagedUserList list(c.pageSize, 10000);
        auto request = list.beginReset();
        int asked = 0;
        while (true) {
            ++asked;
            // The fake server answers with the rows it has left from the offset, clamped to zero
            // and the limit; for a total of 1200, offset 1000 and limit 500 that is 200.
            const int n = std::max(0, std::min(request.limit, c.total - request.offset));
            EXPECT_EQ(list.apply(request, ok(users(n, request.offset))), PagedUserList::Outcome::Applied);
            const auto next = list.beginNextPage();
            if (!next) {
                break;
            }
            request = *next;
        }
        EXPECT_EQ(asked, c.requests) << c.total;
        EXPECT_EQ(list.users().size(), c.total);
        EXPECT_FALSE(list.hasMore());
        EXPECT_FALSE(list.showsMoreRow());
    }
}

// Each reset starts a new generation, and a reply to an older one is reported Stale and not
// applied, even when it arrives after the newer reply.
TEST(PagedUserList, NewerResetsWinAndStaleRepliesAreDropped) {
    PagedUserList list(500, 10000);
    const auto first = list.beginReset();
    list.setQuery("an");
    // A search asks for its whole limit in one request and carries the query.
    const auto search = list.beginReset();  // typed while the first load ran: searched, not ignored
    EXPECT_EQ(search.limit, 10000);
    EXPECT_EQ(search.query, "an");
    EXPECT_EQ(list.apply(search, ok(users(3))), PagedUserList::Outcome::Applied);
    EXPECT_EQ(list.apply(first, ok(users(500))), PagedUserList::Outcome::Stale);
    EXPECT_EQ(list.users().size(), 3);
    EXPECT_FALSE(list.beginNextPage()) << "a search is one page";

    // A next page asked for before a reset never lands on the reset list.
    list.setQuery("");
    // A full reset reply of 500 rows makes the list ask for a next page at offset 500.
    const auto reset = list.beginReset();
    list.apply(reset, ok(users(500)));
    const auto page = list.beginNextPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->offset, 500);
    // A reset begun while that page is out makes the page's reply stale.
    const auto again = list.beginReset();
    EXPECT_EQ(list.apply(page.value(), ok(users(500, 500))), PagedUserList::Outcome::Stale);
    list.apply(again, ok(users(2)));
    // The reset's two rows replace everything that was loaded before.
    EXPECT_EQ(list.users(), users(2));
}

// A failed page leaves the rows and hasMore as they were, so the next call retries the same
// offset. A refresh asks for every row loaded so far in one request (200 + 50 = 250) and keeps the
// old rows until its reply.
TEST(PagedUserList, FailuresKeepRowsAndRefreshKeepsThemUntilTheReply) {
    PagedUserList list(200);
    list.apply(list.beginReset(), ok(users(200)));
    auto page = list.beginNextPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(list.apply(*page, failure("Service timeout")), PagedUserList::Outcome::Failed);
    EXPECT_EQ(list.users().size(), 200);
    EXPECT_TRUE(list.hasMore());
    page = list.beginNextPage();
    ASSERT_TRUE(page) << "the same page is tried again";
    EXPECT_EQ(page->offset, 200);
    list.apply(*page, ok(users(50, 200)));

    const auto refresh = list.beginRefresh();
    EXPECT_EQ(refresh.limit, 250);
    EXPECT_EQ(list.users().size(), 250) << "rows stay while the refresh runs";
    // 249 rows against a limit of 250 is short, so the refreshed list has no more pages.
    list.apply(refresh, ok(users(249)));
    EXPECT_EQ(list.users().size(), 249);
    EXPECT_FALSE(list.hasMore());

    // Removing two loaded users moves the offset for the next page from 249 to 247.
    list.remove({"u0", "u5"});
    EXPECT_EQ(list.offset(), 247);
}

// The constructor's flag lets groups be listed and chosen; with false, toggling a group does
// nothing (534 to 538). Chips follow the order of choosing (ann, g1, bob), with keys prefixed U_
// or G_ and labels taken from the name.
TEST(ContactSelectorState, OneTargetPerUserAndChipsFollowTheOrderChosen) {
    ContactSelectData data;
    data.recentContacts = {{"ann", "Ann", {}, {}}, {"cid", "Cid", {}, "Boss"}};
    data.allFriends = {{"ann", "Ann", {}, {}}, {"bob", "BOB", {}, {}}, {"x-ob", "Zed", {}, {}}};
    data.groups = {{"s1", "g1", "Hikers", {}, {}, 3, {}}};
    ContactSelectorState s(true);
    s.setData(data);
    s.toggleUser("ann");
    s.toggleGroup("g1");
    s.toggleUser("bob");
    EXPECT_EQ(s.selectedUserIds(), (QStringList{"ann", "bob"}));
    EXPECT_EQ(s.selectedGroupIds(), QStringList{"g1"});
    const auto chips = s.chips();
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips[0].key, "U_ann");
    EXPECT_EQ(chips[1].label, "Hikers");
    EXPECT_EQ(chips[2].label, "BOB");
    // ann is in both the recent and the friends list, yet toggling it again clears the single
    // selection.
    s.toggleUser("ann");  // from the other list: the same target
    EXPECT_EQ(s.selectedUserIds(), QStringList{"bob"});

    // "ob" finds bob through its name BOB and x-ob through its id.
    s.applyFilter("ob");
    QStringList found;
    for (const auto& u : s.filteredFriends()) {
        found.append(u.userId);
    }
    EXPECT_EQ(found, (QStringList{"bob", "x-ob"}));
    s.applyFilter("OB");  // "OB" lower-cased finds names; ids are compared as stored
    EXPECT_EQ(s.filteredFriends().size(), 2);
    // "boss" matches Cid's fourth field in the recent list; no group matches.
    s.applyFilter("boss");
    EXPECT_EQ(s.filteredRecent().size(), 1);
    EXPECT_TRUE(s.filteredGroups().isEmpty());
    // The chips are removed by key while the filter hides both targets.
    s.removeChip("U_bob");
    s.removeChip("G_g1");
    EXPECT_TRUE(s.chips().isEmpty()) << "a hidden target's chip still removes it";

    ContactSelectorState noGroups(false);
    noGroups.setData(data);
    noGroups.toggleGroup("g1");
    EXPECT_TRUE(noGroups.filteredGroups().isEmpty());
    EXPECT_TRUE(noGroups.selectedGroupIds().isEmpty());
}

// Ages are floored to whole units (23 h 59 m reads 23 hours), and a time in the future reads just
// now. A rotation wait is what is left of 24 hours since creation: 18 h 57 m ago leaves 5 h 3 m; a
// creation time of zero, or one a full 24 hours back, gives no wait.
TEST(ContactRules, RequestAgesAndRotationWaits) {
    const qint64 now = 1'700'000'000'000;
    const struct {
        qint64 ago;
        QString text;
    } ages[] = {{59'000, l10n().justNow()},
                {60'000, l10n().minutesAgo(1)},
                {(23 * 60 + 59) * 60'000LL, l10n().hoursAgo(23)},
                {24 * 3600'000LL, l10n().daysAgo(1)},
                {-3600'000, l10n().justNow()}};
    for (const auto& a : ages) {
        EXPECT_EQ(ContactRules::relativeTime(now - a.ago, now, l10n()), a.text) << a.ago;
    }
    const struct {
        qint64 created;
        std::optional<QString> wait;
    } waits[] = {{0, std::nullopt},
                 {now - (23 * 60 + 30) * 60'000LL, QStringLiteral("0h 30m")},
                 {now - 24 * 3600'000LL, std::nullopt},
                 {now - (18 * 60 + 57) * 60'000LL, QStringLiteral("5h 3m")}};
    for (const auto& w : waits) {
        EXPECT_EQ(ContactRules::rotationWait(w.created, now), w.wait) << w.created;
    }
    // tooSoonRest returns the text after a leading too_soon: prefix, an empty string when nothing
    // follows, and nullopt when the prefix is not at the start.
    EXPECT_EQ(ContactRules::tooSoonRest("too_soon:3h 10m"), QStringLiteral("3h 10m"));
    EXPECT_EQ(ContactRules::tooSoonRest("too_soon:"), QString());
    EXPECT_EQ(ContactRules::tooSoonRest("soon: too_soon:1h"), std::nullopt);
    // The same instant given in seconds or in milliseconds gives the same date.
    EXPECT_EQ(ContactRules::registrationDate(1709769600), ContactRules::registrationDate(1709769600000));
    // An id of 17 characters stays whole; a longer one keeps its first eight and last eight
    // characters around three dots.
    EXPECT_EQ(ContactRules::shortenedId(QString(17, 'a')), QString(17, 'a'));
    EXPECT_EQ(ContactRules::shortenedId("abcdefgh-ZZ-ijklmnop"), "abcdefgh...ijklmnop");
}

// The trailing part of a request row depends on its status and on whether the sender is the given
// user.
TEST(ContactRules, RequestRowsByStatusAndDirection) {
    const struct {
        const char* status;
        const char* sender;
        ContactRules::RequestTrailing trailing;
    } cases[] = {{"pending", "peer", ContactRules::RequestTrailing::Answer},
                 {"pending", "me", ContactRules::RequestTrailing::AwaitingWithDelete},
                 {"rejected", "me", ContactRules::RequestTrailing::RejectedWithDelete},
                 {"rejected", "peer", ContactRules::RequestTrailing::Declined},
                 {"accepted", "me", ContactRules::RequestTrailing::Nothing},
                 {"ignored", "peer", ContactRules::RequestTrailing::Nothing}};
    for (const auto& c : cases) {
        FriendRequest r;
        r.status = c.status;
        r.senderId = c.sender;
        EXPECT_EQ(ContactRules::requestTrailing(r, "me"), c.trailing) << c.status << c.sender;
    }
}

// Each case types one character past what a budget holds. The nickname budget holds 18 of cjk, 54
// ASCII letters or 9 of emoji (18 UTF-16 units); the request message budget holds 64 of cjk or 192
// letters.
TEST(ContactRules, FieldBudgetsCutWhereTheyShould) {
    const QString cjk = QString::fromUtf8("\xe4\xbd\xa0");
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");  // two units above U+00FF
    const struct {
        int budget;
        QString typed;
        int kept;  // UTF-16 units
    } cases[] = {{ContactRules::kNicknameBudget, cjk.repeated(19), 18},
                 {ContactRules::kNicknameBudget, QString(55, 'a'), 54},
                 {ContactRules::kNicknameBudget, emoji.repeated(10), 18},
                 {ContactRules::kRequestMessageBudget, cjk.repeated(65), 64},
                 {ContactRules::kRequestMessageBudget, QString(193, 'a'), 192}};
    for (const auto& c : cases) {
        QLineEdit field;
        MixedLengthFormatter(c.budget).attach(&field);
        field.insert(c.typed);
        EXPECT_EQ(field.text().size(), c.kept) << c.budget;
        EXPECT_FALSE(field.text().back().isHighSurrogate()) << "never half an emoji";
    }
}

// Targets are P for users and G for groups. Here there are no files and two texts, and each item
// goes to every target before the next item starts.
TEST(SharePlan, FilesFirstThenEachTextToEveryTarget) {
    const auto targets = SharePlan::targets({"ann"}, {"g1"});
    const auto plan = SharePlan::shareOrder(0, 2, targets);
    QStringList order;
    for (const auto& s : plan) {
        order.append(QStringLiteral("%1>%2%3").arg(s.item).arg(s.target.chatType, s.target.chatId));
    }
    EXPECT_EQ(order, (QStringList{"0>Pann", "0>Gg1", "1>Pann", "1>Gg1"}));
    // With one file and one text, the file comes first.
    EXPECT_TRUE(SharePlan::shareOrder(1, 1, targets).first().file);
    // The first http or https address is returned, and an empty string when there is none.
    EXPECT_EQ(SharePlan::firstWebAddress("see https://a.test/x and http://b.test"), "https://a.test/x");
    EXPECT_EQ(SharePlan::firstWebAddress("no links"), QString());
    // A shared text previews the very link the same text typed into a chat would.
    for (const QString& text :
         {QStringLiteral("[https://a.test/x]"), QStringLiteral("\"https://a.test/q\" said"),
          QStringLiteral("HTTPS://A.test/<b>"), QStringLiteral("go to https://a.test/p?q=1#f now")}) {
        EXPECT_EQ(SharePlan::firstWebAddress(text), extractFirstUrl(text)) << text.toStdString();
    }
}

// Only existing, readable regular files are shared, with links resolved to their canonical path,
// alongside texts within the byte limit. The directory, the missing path, the unreadable file, the
// overlong text and the notes after --other are all dropped, which leaves five items.
TEST(ShareReceiver, ArgumentsYieldReadableRegularFilesAndBoundedTexts) {
    QTemporaryDir dir;
    const QString picture = dir.filePath("p.png");
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    const QString notes = dir.filePath("notes.txt");
    QFile(notes).open(QIODevice::WriteOnly);
    const QString unreadable = dir.filePath("secret.txt");
    {
        QFile f(unreadable);
        f.open(QIODevice::WriteOnly);
        f.setPermissions(QFileDevice::WriteOwner);
    }
    const QString link = dir.filePath("link.png");
    QFile::link(picture, link);
    // One ASCII character, so one byte, more than the text limit.
    const QString tooLong(ShareReceiver::kMaxTextBytes + 1, 'x');
    QStringList arguments{"corvane", "--share", picture, notes, dir.path(), dir.filePath("missing"), link};
    // Permissions do not bind the superuser, so the unreadable file is only tried as someone else.
    if (::geteuid() != 0) {
        // Index 5 places it just after the directory.
        arguments.insert(5, unreadable);
    }
    arguments << "--share-text"
              << "hello"
              << "--share-text"
              << "https://example.test/a"
              << "--share-text" << tooLong << "--other" << notes;
    const auto items = ShareReceiver::parseArguments(arguments);
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0], (SharedItem{QFileInfo(picture).canonicalFilePath(), SharedItem::Kind::Image}));
    EXPECT_EQ(items[1].kind, SharedItem::Kind::File);
    EXPECT_EQ(items[2].path, QFileInfo(picture).canonicalFilePath()) << "a link is followed to its file";
    EXPECT_EQ(items[3], (SharedItem{"hello", SharedItem::Kind::Text}));
    EXPECT_EQ(items[4].kind, SharedItem::Kind::Url);

    // Sixty texts are cut down to kMaxItems.
    QStringList many{"corvane"};
    for (int i = 0; i < 60; ++i) {
        many << "--share-text" << QString::number(i);
    }
    EXPECT_EQ(ShareReceiver::parseArguments(many).size(), ShareReceiver::kMaxItems);
    // A deep link on its own is not a share.
    EXPECT_FALSE(ShareReceiver::hasShareArguments({"corvane", "corvane://join?p=1"}));
    EXPECT_TRUE(ShareReceiver::hasShareArguments({"corvane", "--share-text", "x"}));
}

// A code drawn by the card, then put through what a camera or a photo does to it.
QImage onCard(const QImage& code, int width, int height, bool dark) {
    // The background is near-black or near-white like a themed card, and the code is centred with
    // the floor of the leftover; a 321 px wide canvas puts a 280 px code at x = 20.
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(dark ? QColor(0x12, 0x12, 0x12) : QColor(0xfa, 0xfa, 0xfa));
    QPainter p(&out);
    p.drawImage((width - code.width()) / 2, (height - code.height()) / 2, code);
    return out;
}

TEST(QrCode, RenderedCodesReadBack) {
    const QString user = QStringLiteral(R"({"type":"user","user_id":"7Hk2AbCdEfGhJkLmNpQrStUvWxYz1234567"})");
    const QString invite =
        QString::fromUtf8(R"({"link_id":"l1","server_group_id":"s1","name":"徒步俱乐部 🏔"})");
    const struct {
        QString text;
        int width, height;
        bool dark;
    } cases[] = {{user, 280, 280, false}, {invite, 281, 301, true}, {user, 333, 279 + 64, true}};
    for (const auto& c : cases) {
        // Each case's canvas is 40 px larger than its stated size, and each must decode both in
        // colour and as grayscale.
        const QImage code = QrCode::render(c.text, 280);
        // At least four white modules around the code.
        EXPECT_EQ(code.pixelColor(3, 140), QColor(Qt::white));
        const QImage image = onCard(code, c.width + 40, c.height + 40, c.dark);
        EXPECT_EQ(QrCode::decode(image), c.text) << c.width;
        EXPECT_EQ(QrCode::decode(image.convertToFormat(QImage::Format_Grayscale8)), c.text);
    }
    // 4000 of this character is more than one code can hold, so render throws.
    EXPECT_THROW(QrCode::render(QString(4000, QChar(0x4f60)), 280), QrCode::EncodeError);
}

TEST(QrCode, PicturesWithoutACodeGiveNone) {
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(QrCode::decode(blank), std::nullopt);
    EXPECT_EQ(QrCode::decode(QImage()), std::nullopt);
    // A black block over the middle of a valid code leaves nothing to decode.
    QImage corrupt = QrCode::render("hello", 280).convertToFormat(QImage::Format_RGB32);
    QPainter(&corrupt).fillRect(40, 40, 200, 120, Qt::black);
    EXPECT_EQ(QrCode::decode(corrupt), std::nullopt);

    QTemporaryDir dir;
    const QString garbage = dir.filePath("garbage.png");
    QFile f(garbage);
    f.open(QIODevice::WriteOnly);
    // A PNG signature followed by text that is not image data.
    f.write("\x89PNG\r\n\x1a\nnot really");
    f.close();
    // A picture whose header claims more pixels than a photo may have is not decoded at all.
    const QString huge = dir.filePath("huge.bmp");
    QFile h(huge);
    h.open(QIODevice::WriteOnly);
    // A little-endian BMP header for a 20000 by 20000 picture at 24 bits per pixel, which is 400
    // million pixels with no pixel data after it.
    QByteArray header(54, '\0');
    header[0] = 'B';
    header[1] = 'M';
    const auto put32 = [&header](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) {
            header[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
        }
    };
    put32(10, 54);
    put32(14, 40);
    put32(18, 20000);
    put32(22, 20000);
    header[26] = 1;
    header[28] = 24;
    h.write(header);
    h.close();
    const QStringList paths{garbage, huge, dir.filePath("missing.png")};
    for (const QString& path : paths) {
        // decodeFile runs asynchronously and is awaited; an unreadable image, an oversized header
        // and a missing file all give nullopt.
        EXPECT_EQ(testing_support::await(QrCode::decodeFile(path)), std::nullopt) << path.toStdString();
    }
}

}  // namespace
