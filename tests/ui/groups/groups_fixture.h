#pragma once

#include <QAbstractButton>
#include <QJsonArray>
#include <QListView>
#include <QRect>
#include <QTest>

#include <utility>

#include "poll_test_window.h"

// The group screens' fake core is the poll screens' (answers from a table, a later turn of the event
// loop); these build what the group methods answer.
inline QJsonObject groupPageInfoJson(const QString& role, int slowMode = 0, int pending = 0,
                                     const QString& name = QStringLiteral("Hikers"),
                                     const QString& description = QStringLiteral("Weekend trails")) {
    return {{"group_info", QJsonObject{{"local_group_id", "g1"},
                                       {"name", name},
                                       {"description", description},
                                       {"avatar", ""},
                                       {"member_count", 12},
                                       {"status", "active"},
                                       {"slow_mode_interval", slowMode}}},
            {"my_member_info", QJsonObject{{"role", role}, {"status", "joined"}}},
            {"pending_request_count", pending}};
}

inline QJsonObject memberJson(const QString& id, const QString& name,
                              const QString& role = QStringLiteral("member")) {
    return {{"user_id", id}, {"nickname", name}, {"avatar_url", ""}, {"group_nickname", ""}, {"role", role}};
}

// Clicks the visible button called `name` anywhere in the window; false when there is none.
inline bool clickNamed(PollTestWindow& w, const QString& name) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (QAbstractButton* b : top->findChildren<QAbstractButton*>(name)) {
            if (b->isVisible() && b->isEnabled()) {
                b->click();
                w.settle();
                return true;
            }
        }
    }
    return false;
}

// A click in the middle of the band `rows` on `page`, delivered to whatever lies under it there.
inline void clickOnPage(PollTestWindow& w, QWidget* page, std::pair<int, int> rows) {
    const QPoint at(page->width() / 2, (rows.first + rows.second) / 2);
    QWidget* target = page->childAt(at);
    if (target == nullptr) {
        return;  // nothing there to click: the caller's own checks of what changed then fail
    }
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(page, at));
    w.settle();
}
