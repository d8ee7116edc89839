#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "models/message.h"

class QDrag;
class QMimeData;
class QPixmap;
class QWidget;

// Dragging a chat's pictures, videos and files out of the window. A file URL carries no name of its
// own and the core keeps each file under its bare id, so the files are staged first under the names a
// user expects: copies (clones where the filesystem shares blocks copy-on-write, see StagedCopy) in a
// private "drag" folder of the cache, which the next drag and the next start empty. Never links: a
// program that writes into a dropped file in place would change the chat's own.
namespace DragOut {

struct Item {
    QString path;  // the core's local file
    QString name;  // the suggested name, one safe path component
    bool operator==(const Item&) const = default;
};

// An image, video or file that is downloaded, neither recalled nor burned, and does not burn.
bool isDraggable(const Message& message);
// The file's own name for a file message (made safe), else "corvane_yyyyMMdd_HHmmss" in local time
// with the message's extension.
QString dragFileName(const Message& message);
// The item for the message, or none when it is not draggable or its file is not on this device.
std::optional<Item> itemFor(const Message& message);
// What a drag started on `own` carries: its item first, then the items of the other selected messages
// in their order when two or more are selected and `own` is one of them; otherwise its item alone.
QList<Item> itemsFor(const Message& own, const std::optional<QList<Message>>& selected);

// The private folder the files are staged in ("" without a cache folder).
QString stagingDir();
// Removes what an earlier drag staged (start-up calls this).
void clearStaging();
// Empties `dir`, then places a copy of every item in it under its name (duplicates numbered) and
// returns the file URLs in the items' order; items that cannot be staged are left out. A large file's
// URL may name its copy a moment before the copy is complete and appears there.
QList<QUrl> stage(const QString& dir, const QList<Item>& items);

// The drag data for the staged files: their URLs and nothing else.
QMimeData* mimeDataFor(const QList<QUrl>& urls);

// Stages the items of a drag started on `own` and runs the drag from `source` with the copy operation
// only, marked as internal while it runs; `selected` (none outside multi-select) is the choice as it
// stands when the drag starts. False when nothing could be dragged.
bool start(QWidget* source, const Message& own, const std::optional<QList<Message>>& selected,
           const QPixmap& image);

// Tests replace what runs the drag (QDrag::exec blocks on a real desktop); nullptr restores it.
using Runner = std::function<Qt::DropAction(QDrag*, Qt::DropActions)>;
void setRunnerForTest(Runner runner);

}  // namespace DragOut
