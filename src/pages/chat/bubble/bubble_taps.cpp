/*
 * Turns a press on a chat row into one Tap value without touching a widget. tapAt walks the row's
 * geometry parts in a fixed order and returns the first part whose rectangle holds the point. The
 * small helpers fill a Tap with its payload: the burn time, the user or the address. singleTap
 * answers once the double-tap wait has run out, longPress picks the menu or multi-select, and
 * dragStartsAt says whether a press may drag content out. The caller carries out the returned
 * action.
 */
#include "pages/chat/bubble/bubble_taps.h"

#include <QPointF>

#include "pages/chat/bubble/link_preview_cards.h"
#include "widgets/media/drag_out.h"

using namespace BubbleRules;

namespace BubbleTaps {

namespace {

Tap act(Action action) {
    Tap tap;
    tap.action = action;
    return tap;
}

Tap burnRead(const Message& m) {
    Tap tap = act(Action::markBurnRead);
    tap.burnTtl = effectiveBurnTtl(m);
    return tap;
}

Tap openUser(const QString& userId, const QString& name) {
    Tap tap = act(Action::openUser);
    tap.userId = userId;
    tap.name = name;
    return tap;
}

Tap openUrl(const QString& url) {
    Tap tap = act(Action::openUrl);
    tap.url = url;
    return tap;
}

// "downloading" does nothing; "none" or "failed" asks for the download again. Any other status
// opens the file when the message has a file id, and otherwise does nothing.
Tap fileTap(const Message& m) {
    const QString& status = m.assetStatus;
    if (status == QLatin1String("downloading")) {
        return act(Action::none);
    }
    if (status == QLatin1String("none") || status == QLatin1String("failed")) {
        return act(Action::downloadAgain);
    }
    return act(m.assetFileId.isEmpty() ? Action::none : Action::openFile);
}

}  // namespace

Tap tapAt(const BubbleGeometry& g, const Message& m, const MessageContent& content, const QPoint& pos,
          const Views& views) {
    // System rows and compact burn covers are settled before any part: a system row opens the
    // details wherever it is tapped, and a compact cover reacts only on the cover itself.
    switch (g.mode) {
        case BubbleGeometry::Mode::System:
            return act(Action::messageDetail);
        case BubbleGeometry::Mode::CompactCover:
            return g.cover.contains(pos) ? burnRead(m) : act(Action::none);
        default:
            break;
    }
    // The status mark comes before the time line; on a failed message it opens the failure sheet
    // instead of the details.
    if (g.statusMark.contains(pos)) {
        return act(m.status == QLatin1String("failed") ? Action::failureSheet : Action::messageDetail);
    }
    if (g.timeLine.united(g.signatureMark).contains(pos)) {
        return act(Action::messageDetail);
    }
    // A gone row reacts only on the status mark and the time line, both checked above.
    if (g.mode == BubbleGeometry::Mode::Gone) {
        return act(Action::none);
    }
    if (!g.cover.isNull() && g.cover.contains(pos)) {
        // A video cover comes off without a report, because the video counts itself once played;
        // any other covered kind reports the reading with its burn time.
        return kindOf(m) == Kind::Video ? act(Action::revealBurnVideo) : burnRead(m);
    }
    if (g.quote.contains(pos)) {
        return act(Action::quote);
    }
    for (int i = 0; i < g.chips.size(); ++i) {
        if (g.chips[i].contains(pos)) {
            Tap tap = act(Action::reaction);
            tap.emoji = g.chipData[i].emoji;
            return tap;
        }
    }
    if (g.expandLink.contains(pos)) {
        return act(Action::toggleExpand);
    }
    if (g.body.layout) {
        // linkAt takes a point relative to the body text, so the row point is shifted by
        // bodyOrigin first.
        if (const auto link = g.body.linkAt(QPointF(pos - g.bodyOrigin))) {
            return openUrl(link->url);
        }
    }
    if (g.linkCard.contains(pos) && content.linkPreview) {
        // The address as the text itself spells it, never one only the preview names.
        if (const auto address = LinkPreviewBubbleCard::trustedAddress(content.text, *content.linkPreview)) {
            return openUrl(*address);
        }
        // A card whose address the text does not contain does nothing, rather than falling through
        // to the bubble's own tap.
        return act(Action::none);
    }
    // From here on, a point outside the bubble does nothing.
    if (!g.bubble.contains(pos)) {
        return act(Action::none);
    }
    const bool onContent = g.content.contains(pos);
    if (g.kind == Kind::File && onContent) {
        return fileTap(m);
    }
    if (g.kind == Kind::Contact && content.contact && onContent) {
        // The whole card stands for the user, not only its avatar.
        return openUser(content.contact->userId, content.contact->nickname);
    }
    if (g.kind == Kind::Image && onContent) {
        // A burn picture shown in full counts as read when opened; it is only ever opened alone and
        // protected.
        Tap tap = act(Action::none);
        // For example, an ordinary picture shown in full in a chat that pages its pictures opens
        // the gallery. A burn picture shown in full goes to the picture view's own tap (when there
        // is a view) and also carries alsoMarkBurnRead with its burn time.
        if (views.pictureShown && views.opensGallery && !isBurn(m)) {
            tap.action = Action::openGallery;
        } else if (views.imageView) {
            tap.action = Action::imageView;
        }
        if (views.pictureShown && isBurn(m)) {
            tap.alsoMarkBurnRead = true;
            tap.burnTtl = effectiveBurnTtl(m);
        }
        return tap;
    }
    if (g.kind == Kind::Video && onContent && views.videoShown) {
        return act(Action::videoView);
    }
    // Only the play button's strip of the voice content plays or pauses: with content.left() at 20
    // and voiceControl at 40, x from 20 to 59 hits it.
    if (g.kind == Kind::Voice && views.voiceControl > 0 && onContent &&
        pos.x() < g.content.left() + views.voiceControl) {
        return act(Action::voiceControl);
    }
    // Every other tap on a row with a double-tap action waits; rows without one are settled at
    // once through singleTap.
    if (hasDoubleTapAction(m)) {
        // Wait out the double-click interval: a second tap opens the text instead.
        return act(Action::awaitDoubleTap);
    }
    return singleTap(m);
}

Tap singleTap(const Message& m) {
    // A burn message other than a video reports its reading; otherwise only a text opens the menu
    // and every other kind does nothing.
    const int ttl = effectiveBurnTtl(m);
    if (ttl >= 1) {
        // A burn video counts itself once played.
        return kindOf(m) == Kind::Video ? act(Action::none) : burnRead(m);
    }
    return act(kindOf(m) == Kind::Text ? Action::menu : Action::none);
}

Tap longPress(const BubbleGeometry& g, const Message& m) {
    // Rows that have no menu (system, compact cover, gone or burn) start multi-select instead.
    if (kindOf(m) == Kind::System || g.mode == BubbleGeometry::Mode::CompactCover || isGone(m) || isBurn(m)) {
        return act(Action::multiSelect);
    }
    return act(Action::menu);
}

bool hasDoubleTapAction(const Message& m) {
    return !isGone(m) && !isBurn(m) && kindOf(m) != Kind::Contact && kindOf(m) != Kind::System;
}

bool dragStartsAt(const BubbleGeometry& g, const Message& m, const QPoint& pressPos) {
    // The press must land on the content area, and DragOut must accept the message.
    return g.content.contains(pressPos) && DragOut::isDraggable(m);
}

}  // namespace BubbleTaps
