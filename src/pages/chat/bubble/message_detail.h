#pragma once

#include <QFont>
#include <QJsonObject>
#include <QString>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

// What the core library knows about one message: its times, its delivery, its content signature and
// its identifiers, as "storage.getMessageDetail" answers.
struct MessageDetail {
    QString senderId;
    QString chatId;
    QString clientMessageId;
    QString serverMessageId;
    QString chatType;
    QString contentType;
    qint64 timestamp = 0;
    qint64 deliveredAt = 0;
    qint64 serverTs = 0;
    qint64 fileSize = 0;
    qint64 width = 0;
    qint64 height = 0;
    qint64 videoDuration = 0;
    qint64 voiceDuration = 0;
    QString fingerprint;
    bool valid = false;

    // Absent and null members read as empty; the three times may be any number (the integer part is
    // taken); a member of another type raises RecordError.
    static MessageDetail fromJson(const QJsonObject& json);
};

namespace MessageDetailFormat {

// Local "yyyy-MM-dd  HH:mm:ss"; "—" for 0 or a time that cannot be converted.
QString detailTime(qint64 ms);
// Whole seconds as "mm:ss" below an hour, else "HH:mm:ss".
QString detailDuration(qint64 ms);
QString messageTypeLabel(const QString& contentType);
// The text cut in the middle around "..." until it fits `width` on one line, never fewer than 4
// UTF-16 units on each side.
QString fitToWidth(const QString& text, const QFont& font, int width);

}  // namespace MessageDetailFormat

// The sheet's content: the credential header, the times, the fingerprint with the signature state,
// the expandable identifiers and the encryption footer. `windowWidth` sets the identifiers' room.
class MessageDetailSheet : public QWidget {
    Q_OBJECT

public:
    MessageDetailSheet(MessageDetail detail, bool isMe, int windowWidth, int windowHeight = 800,
                       QWidget* parent = nullptr);

    const MessageDetail& detail() const { return _detail; }
    // The label and shown value of every row of the sheet, in order (the More Info rows included).
    QList<QPair<QString, QString>> rows() const;
    QString signatureText() const;
    void setMoreInfoExpanded(bool expanded);
    bool moreInfoExpanded() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addInfoRow(QVBoxLayout* into, const QString& label, const QString& value, bool monospace,
                    bool copyable, const QColor& valueColor = {});

    void fitHeight();
    // Takes the window's height now, so a window that shrinks while the sheet is open keeps it inside.
    void fitToWindow();

    MessageDetail _detail;
    int _valueWidth;
    int _maxHeight = 600;
    QList<QLabel*> _labels;
    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;
    QWidget* _moreInfo = nullptr;
    QWidget* _watchedWindow = nullptr;
    QList<QPair<QString, QString>> _rows;
    QString _signatureText;
};
