/*
 * Seeds the fake core with a one-to-one peer and a group, each holding three text messages, and
 * gives tests helpers to open either chat page, open the composer's attachment sheet, and read
 * what the sheet offers. openPrivate and openGroup push the page, show the window and wait until
 * the page has loaded its peer or group info, and they store the page in `page`. openSheet clicks
 * that page's attach button, so one of the open helpers must run first. groupInfo shapes the
 * core's group reply for a given role and slow-mode interval.
 */
#pragma once

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QStringList>

#include "attachment_fixture.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/group_chat_page.h"
#include "pages/chat/image_send_preview_sheet.h"
#include "pages/chat/private_chat_page.h"

// A group's page info as the core answers it, for a member of `role` under `slowMode` seconds.
inline QJsonObject groupInfo(const QString& role, int slowMode) {
    // slowMode becomes slow_mode_interval. The group is always active with two members, and the
    // caller is always a joined member of `role`.
    return {{"group_info", QJsonObject{{"local_group_id", "g1"},
                                       {"name", "Climbers"},
                                       {"status", "active"},
                                       {"slow_mode_interval", slowMode},
                                       {"member_count", 2}}},
            {"my_member_info", QJsonObject{{"role", role}, {"status", "joined"}}},
            {"pending_request_count", 0}};
}

// The chat window with a peer "Pat" and the group "Climbers", each holding a short history, and
// the attachment sheet and picture preview at hand.
class AttachmentTest : public ::testing::Test, public AttachmentFixture {
protected:
    AttachmentTest() {
        UserSimpleInfo peer;
        peer.userId = "peer";
        peer.nickname = "Pat";
        core->users.insert("peer", peer);
        // makeHistory stores the three messages newest first, with timestamps 3000, 2000 and 1000.
        core->store.insert("peer", makeHistory("peer", "peer", 3));
        // The group starts as an ordinary member with no slow mode. A test can insert a different
        // groupInfo for "g1" before opening the group.
        core->groupPageInfo.insert("g1", groupInfo("member", 0));
        core->store.insert("g1", makeHistory("g1", "ann", 3, "G"));
    }
    // The clipboard is cleared so that a copy made in one test is never read by the next.
    ~AttachmentTest() override { QGuiApplication::clipboard()->clear(); }

    ChatPageBase* openPrivate() {
        auto* p = new PrivateChatPage("peer", "Pat");
        page = p;
        navigator->push(p);
        show();
        // The wait's result is not checked. drainEvents then lets the page finish handling what
        // arrived.
        testing_support::spinUntil([&] { return p->peerInfo().has_value(); });
        testing_support::drainEvents();
        return p;
    }
    GroupChatPage* openGroup() {
        auto* g = new GroupChatPage("g1", "Climbers");
        page = g;
        navigator->push(g);
        show();
        testing_support::spinUntil([&] { return g->groupPageInfo().has_value(); });
        testing_support::drainEvents();
        return g;
    }
    QStringList sheetEntries() const {
        QStringList names;
        if (QWidget* sheet = shown("attachmentSheet")) {
            for (QObject* child : sheet->children()) {
                // Only direct children whose object names start with "attach" are listed, in
                // children() order.
                if (auto* w = qobject_cast<QWidget*>(child); w && w->objectName().startsWith("attach")) {
                    names.append(w->objectName());
                }
            }
        }
        return names;
    }
    void openSheet() {
        // `page` is set only by openPrivate or openGroup, so one of them must run before this.
        page->composer()->attachButton()->click();
        ASSERT_TRUE(testing_support::spinUntil([&] { return shown("attachmentSheet") != nullptr; }));
    }
    // Asset sends are the async calls recorded under "net.startSendAsset".
    QList<FakeHandler::Call> assetSends() const { return core->asyncCallsOf("net.startSendAsset"); }
    ImageSendPreviewSheet* previewSheet() const {
        return qobject_cast<ImageSendPreviewSheet*>(shown("imageSendPreviewSheet"));
    }
    ChatPageBase* page = nullptr;
};
