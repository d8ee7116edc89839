#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

struct ClipboardImage;
class FileDropTarget;
struct PastedPicture;
class QMimeData;
class QWidget;

// What a chat screen sends besides text: the attachment sheet and where each entry leads (photos,
// video, file, poll in a group, contact card, drawing), pasted and inserted pictures, and the files
// dropped or pasted onto the chat. Both chat screens own one; the group hands it its slow-mode gate
// and record, which hold back pasted and picked pictures but never dropped files.
class ChatAttachments : public QObject {
    Q_OBJECT

public:
    using SendCheck = std::function<bool()>;
    using AfterSent = std::function<QCoro::Task<>()>;

    // `page` is the chat screen; its whole body takes dropped files.
    ChatAttachments(QWidget* page, QString chatType, QString chatId);

    void setSlowModeGate(SendCheck sendCheck, AfterSent afterSent);
    // The chat's text input and its message list: a press on the list's empty space takes the input's
    // focus (a press on a message is the message's, and one anywhere else leaves it alone).
    void setInput(QWidget* input, QWidget* messageList);
    bool isGroup() const { return _chatType == QLatin1String("G"); }
    FileDropTarget* dropTarget() const { return _dropTarget; }

    // The sheet of entries, in order; each entry closes the sheet before it acts.
    QCoro::Task<> _showAttachmentMenu();
    // Up to 6 picked photos into the preview sheet (more are cut to the first 6).
    QCoro::Task<> _pickPhotos();
    // The drawing board; a drawing that comes back is written to a private file and sent.
    QCoro::Task<> _openDrawing();
    // A picture in `data` (the clipboard's when null): the gate, the confirmation, the byte send.
    // Reads the data before it returns, so the caller may drop it right after.
    void _onDesktopPasteImage(const QMimeData* data = nullptr);
    // Image bytes the field received without text, labelled by their MIME type: like any pasted
    // picture they are shown for confirmation first, and a picture that cannot be shown is not sent.
    void _onKeyboardImageInserted(const QString& mimeType, const QByteArray& bytes);
    // Local files pasted into the field: the slow-mode gate, at most 6, a confirmation of their names,
    // then the drop target's rules and sends.
    void _onFilesPasted(const QStringList& paths);

    // Where a drawing is written: the private temporary folder of the cache (0700), created on demand.
    static QString drawingFolder();
    // Writes `png` to a new file there (never over an existing one), mode 0600; its path, or empty
    // with the system's reason in `why` when it gave one.
    static QString writeDrawing(const QByteArray& png, QString* why = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> sendImageBytes(QByteArray bytes, QString ext);
    // The confirmation opens at once while the bytes to send are made on a worker.
    QCoro::Task<> sendPastedPicture(PastedPicture picture);
    // The same for inserted bytes, which go as they came when their type is one that travels as is.
    QCoro::Task<> sendInsertedPicture(QString mimeType, QByteArray bytes, PastedPicture picture);
    // Shows `picture` for confirmation; once confirmed, sends what `encoding` made of it.
    QCoro::Task<> confirmThenSend(PastedPicture picture, QFuture<std::optional<ClipboardImage>> encoding);
    QCoro::Task<> sendPastedFiles(QStringList paths);

    QPointer<QWidget> _page;
    const QString _chatType;
    const QString _chatId;
    SendCheck _sendCheck;
    AfterSent _afterSent;
    FileDropTarget* _dropTarget;
    QPointer<QWidget> _input;
    QPointer<QWidget> _messageList;
};
