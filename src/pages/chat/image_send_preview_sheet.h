#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class CheckBox;
class Button;

// One picked picture and whether it goes uncompressed.
struct ImageSendItem {
    QString path;
    bool original = false;
};

// The picked pictures before they are sent: a strip of thumbnails that can be removed or opened full
// screen, one "Original" switch for all of them and the send button. Each picture then goes as its own
// image message. The group passes its slow-mode gate and record; the private chat passes neither.
class ImageSendPreviewSheet : public QWidget {
    Q_OBJECT

public:
    using SendCheck = std::function<bool()>;
    using AfterSent = std::function<QCoro::Task<>()>;

    ImageSendPreviewSheet(QStringList files, QString chatType, QString chatId, SendCheck sendCheck = {},
                          AfterSent afterSent = {}, QWidget* parent = nullptr);
    ~ImageSendPreviewSheet() override;

    // Opens the sheet over `context` (nothing when `files` is empty) and sends when the user says so.
    static QCoro::Task<> show(QWidget* context, QStringList files, QString chatType, QString chatId,
                              SendCheck sendCheck = {}, AfterSent afterSent = {});

    const QList<ImageSendItem>& items() const { return _items; }
    bool allOriginal() const { return _allOriginal; }
    // Decoded thumbnails by path (filled as the decodes come back).
    const QHash<QString, QImage>& thumbnails() const { return _thumbnails; }
    QAbstractButton* sendButton() const;
    QAbstractButton* closeButton() const;
    CheckBox* originalBox() const { return _originalBox; }

    void _toggleAllOriginal(std::optional<bool> value);
    void _removeAt(int index);
    // The thumbnail's width: pictures are decoded this wide, never at their full size.
    static constexpr int kDecodeWidth = 400;
    // Decodes one picture `kDecodeWidth` wide and upright (EXIF); a null image when it cannot.
    static QImage decodeThumbnail(const QString& path);

    // Sends the items in order in the background, each once the core answered the one before (a
    // refusal shows its message and the next still goes), so the messages come in the order picked;
    // nothing when `sendCheck` says no; `afterSent` once the sends have started.
    static QCoro::Task<> _sendAll(QPointer<QWidget> context, QString chatType, QString chatId,
                                  QList<ImageSendItem> items, SendCheck sendCheck, AfterSent afterSent);

signals:
    void thumbnailsChanged();

private:
    void refresh();
    void startDecodes();

    QList<ImageSendItem> _items;
    bool _allOriginal = false;
    const QString _chatType;
    const QString _chatId;
    SendCheck _sendCheck;
    AfterSent _afterSent;
    QHash<QString, QImage> _thumbnails;
    // What the send button took, read by show() after the sheet has gone.
    std::shared_ptr<QList<ImageSendItem>> _chosen;
    QLabel* _header;
    QAbstractButton* _close;
    QWidget* _strip;
    QHBoxLayout* _stripRow;
    CheckBox* _originalBox;
    Button* _send;
};
