#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QWidget;

// Lets the user drop files from the desktop onto an open chat: an overlay invites the drop while an
// outside drag with local files hovers, and each dropped file goes to the core as a picture, a video or
// a file. Drags that started inside the client (a file dragged out of a bubble) are never taken. It
// watches the chat's body widget, so the body keeps its own layout; the sends outlive the chat.
class FileDropTarget : public QObject {
    Q_OBJECT

public:
    FileDropTarget(QWidget* body, QString chatType, QString chatId);

    bool isDragging() const { return _dragging; }
    QWidget* overlay() const { return _overlay; }

    enum class FileClass { Picture, Video, Other };
    // By the path's extension, compared lower-cased; no extension is another file.
    static FileClass classify(const QString& path);

    // Sends `paths` one after the other, each fully before the next: more than 6 sends nothing and
    // tells so; what is not a regular file once links are resolved is skipped silently; a file above
    // 100 MiB is skipped with a capsule. The files are never read here, only looked at. Capsules go to
    // `context` while it lives.
    static QCoro::Task<> sendFiles(QPointer<QWidget> context, QString chatType, QString chatId,
                                   QStringList paths);
    // The drop's or the paste's files into this chat.
    void _handleDrop(const QStringList& paths);

    static constexpr int kMaxFilesPerDrop = 6;
    static constexpr qint64 kMaxFileBytes = 104'857'600;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setDragging(bool dragging);

    QWidget* _body;
    QWidget* _overlay;
    const QString _chatType;
    const QString _chatId;
    bool _dragging = false;
};
