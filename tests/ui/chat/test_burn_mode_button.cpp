/*
 * Checks the chat's burn button against the per-chat value stored under KvKey::chatBurnTtlKey in
 * the fake core. One test covers how the button and its sheet look for each stored value; the
 * other checks that each pick writes exactly one kv.set under this chat's key. open() pushes a
 * private chat with the peer and waits for its info. sheet() finds the visible modal route holding
 * burnSheet, and burnWrites() counts the writes for the peer's key.
 */
#include <gtest/gtest.h>

#include <QJsonValue>
#include <QTest>

#include "chat_window.h"
#include "pages/chat/burn_mode_button.h"
#include "pages/chat/private_chat_page.h"
#include "theme/theme.h"
#include "ui/list_tile.h"
#include "ui/modal_route.h"

using testing_support::drainEvents;
using testing_support::spinUntil;

namespace {

class BurnModeButtonTest : public ::testing::Test, public ChatWindowFixture {
protected:
    // Puts the peer Pat with three messages of history in the fake core. The burn entry for the
    // peer is left to each test.
    BurnModeButtonTest() {
        UserSimpleInfo peer;
        peer.userId = "peer";
        peer.nickname = "Pat";
        core->users.insert("peer", peer);
        core->store.insert("peer", makeHistory("peer", "peer", 3));
    }
    // Waits for the peer's info and drains events, so the button reflects what the core holds
    // before anything is checked.
    void open() {
        page = new PrivateChatPage("peer", "Pat", {}, {});
        navigator->push(page);
        show();
        spinUntil([&] { return page->peerInfo().has_value(); });
        drainEvents();
    }
    // The open burn sheet's content, or nullptr.
    QWidget* sheet() const {
        // Overlay::of takes a non-const widget, hence the const_cast. A route that is still
        // present but hidden counts as closed, so the wait after Escape ends as soon as the sheet
        // is hidden.
        for (QWidget* entry : Overlay::of(const_cast<QWidget*>(&window))->entries()) {
            auto* route = qobject_cast<ModalRoute*>(entry);
            QWidget* content = route ? route->findChild<QWidget*>("burnSheet") : nullptr;
            if (content != nullptr && !route->isHidden()) {
                return content;
            }
        }
        return nullptr;
    }
    // Counts kv.set calls whose body key is this chat's burn key; writes under any other key are
    // not counted.
    int burnWrites() const {
        int n = 0;
        for (const auto& c : core->asyncCallsOf("kv.set")) {
            n += c.body().value("key").toString() == KvKey::chatBurnTtlKey("peer") ? 1 : 0;
        }
        return n;
    }
    PrivateChatPage* page = nullptr;
};

struct StoredCase {
    const char* name;
    // std::nullopt means the kv entry is removed and not written at all.
    std::optional<int> stored;
    bool on;
    const char* caption;
    const char* markedTile;  // "" for none
};

TEST_F(BurnModeButtonTest, TheButtonAndTheSheetShowTheStoredTime) {
    // 0 and a missing entry both leave the button off with burnChoice0 marked. 20 turns the button
    // on but matches no tile, so nothing is marked.
    const StoredCase cases[] = {
        {"absent", std::nullopt, false, "", "burnChoice0"},
        {"off", 0, false, "", "burnChoice0"},
        {"oneMinute", 60, true, "60s", "burnChoice60"},
        {"notOffered", 20, true, "20s", ""},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each round so one case's stored value does not carry into the next.
        core->kv.remove(KvKey::chatBurnTtlKey("peer"));
        if (c.stored) {
            core->kv.insert(KvKey::chatBurnTtlKey("peer"), *c.stored);
        }
        open();
        BurnModeButton* button = page->burnButton();
        EXPECT_EQ(button->isOn(), c.on);
        EXPECT_EQ(button->actionIcon(), c.on ? ActionIcon::Fire : ActionIcon::FireOutline);
        EXPECT_EQ(button->caption(), QString::fromUtf8(c.caption));
        // When on, the fire and its seconds are deep orange, never the capsules' warning orange.
        const QImage look = button->grab().toImage();
        bool deepOrange = false;
        bool warningOrange = false;
        for (int y = 0; y < look.height(); ++y) {
            for (int x = 0; x < look.width(); ++x) {
                const QRgb px = look.pixel(x, y);
                deepOrange = deepOrange || px == 0xFFFF5722;
                warningOrange = warningOrange || px == Theme::of(button).status.warning.rgba();
            }
        }
        EXPECT_EQ(deepOrange, c.on);
        EXPECT_FALSE(warningOrange);
        button->click();
        ASSERT_TRUE(spinUntil([&] { return sheet() != nullptr; }));
        QStringList marked;
        for (auto* tile : sheet()->findChildren<ListTile*>()) {
            if (tile->findChild<QWidget*>("burnChoiceMark")) {
                marked.append(tile->objectName());
            }
        }
        EXPECT_EQ(marked, *c.markedTile ? QStringList{c.markedTile} : QStringList{});
        QTest::keyClick(sheet(), Qt::Key_Escape);
        spinUntil([&] { return sheet() == nullptr; });
        EXPECT_EQ(burnWrites(), 0) << "dismissing changes nothing";
        // Closes the page so the next case opens a fresh one that reads the stored value again.
        close(page);
    }
}

TEST_F(BurnModeButtonTest, PickingStoresTheSecondsUnderThisChatEvenOff) {
    open();
    struct Pick {
        const char* tile;
        int stored;
        const char* caption;
    };
    // 60 is picked twice to show that a repeated pick still writes, then 0 turns burn off with a
    // write rather than a delete.
    const Pick picks[] = {{"burnChoice60", 60, "60s"}, {"burnChoice60", 60, "60s"}, {"burnChoice0", 0, ""}};
    int writes = 0;
    for (const Pick& p : picks) {
        SCOPED_TRACE(p.tile);
        page->burnButton()->click();
        ASSERT_TRUE(spinUntil([&] { return sheet() != nullptr; }));
        ASSERT_TRUE(press(p.tile));
        // Each pick must add exactly one write under this chat's key; writes counts them across
        // rounds.
        ASSERT_TRUE(spinUntil([&] { return burnWrites() == writes + 1; }));
        ++writes;
        spinUntil([&] { return sheet() == nullptr; });
        drainEvents();
        // Stored without a time-to-live, and 0 is written, not deleted.
        EXPECT_EQ(core->kv.value(KvKey::chatBurnTtlKey("peer")), QJsonValue(p.stored));
        EXPECT_EQ(page->burnButton()->caption(), QString::fromUtf8(p.caption));
    }
    EXPECT_EQ(core->asyncCount("kv.del"), 0);
    // Nothing is written under another chat's key.
    EXPECT_FALSE(core->kv.contains(KvKey::chatBurnTtlKey("other")));
}

}  // namespace
