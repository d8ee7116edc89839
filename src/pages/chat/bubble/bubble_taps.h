#pragma once

#include <QPoint>
#include <QString>

#include "models/message.h"
#include "pages/chat/bubble/bubble_layout.h"

// Which part of a row a tap, a long press or a drag lands on and what it does, without any widget:
// the bubble hands in the row's geometry and what its media views show, and carries the answer out.
// The order of the checks is the whole rule: a part drawn over another wins the tap.
namespace BubbleTaps {

// What the bubble's media views show at the moment of the tap.
struct Views {
    bool imageView = false;     // a picture view is there
    bool pictureShown = false;  // ... and shows the picture itself (not a placeholder)
    bool videoShown = false;    // a video view is there and visible
    int voiceControl = 0;       // a voice view is there: the width of its play button from its left
    bool opensGallery = false;  // the chat pages its pictures for this one
};

enum class Action {
    none,
    messageDetail,
    failureSheet,
    markBurnRead,     // `burnTtl` starts running
    revealBurnVideo,  // the cover comes off a burn video, which counts itself once played
    quote,            // jumps to the replied-to message
    reaction,         // toggles `emoji`
    toggleExpand,     // a long text expands or collapses
    openUrl,          // `url`, still to be checked for its scheme
    downloadAgain,
    openFile,
    openUser,     // `userId` with `name`
    openGallery,  // the chat's pictures, from this one
    imageView,    // the picture view's own tap (a placeholder retries, a burn picture opens alone)
    videoView,
    voiceControl,    // play or pause
    awaitDoubleTap,  // the tap counts once no second one follows: then singleTap()
    menu,
    multiSelect,
};

struct Tap {
    Action action = Action::none;
    int burnTtl = 0;
    // An image tap on a burn picture shown in full counts it as read too.
    bool alsoMarkBurnRead = false;
    QString emoji;
    QString url;
    QString userId;
    QString name;
    bool operator==(const Tap&) const = default;
};

// A tap (a press and release without a hold or a drag) at `pos`.
Tap tapAt(const BubbleGeometry& g, const Message& m, const MessageContent& content, const QPoint& pos,
          const Views& views);
// A tap on the bubble itself that no second tap followed.
Tap singleTap(const Message& m);
// A long press, the secondary click or the menu key: the menu, or multi-select for a row that has no
// menu.
Tap longPress(const BubbleGeometry& g, const Message& m);
// A second tap on the same row opens its text for selecting; a row without text waits for nothing.
bool hasDoubleTapAction(const Message& m);
// A press at `pressPos` may drag the content out (the picture, video or file, with the other chosen
// messages).
bool dragStartsAt(const BubbleGeometry& g, const Message& m, const QPoint& pressPos);

}  // namespace BubbleTaps
