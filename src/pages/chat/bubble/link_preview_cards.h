#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "models/link_preview.h"

class QLabel;

// Asks the core library for a local copy of a preview picture: at most one request per address at a
// time, and none for a minute after one failed, however often the cards are rebuilt.
class PreviewDownloadGate {
public:
    static constexpr qint64 kQuietAfterFailureMs = 60 * 1000;

    // `nowMs` is a monotonic clock in milliseconds; empty: the process's steady clock.
    explicit PreviewDownloadGate(std::function<qint64()> nowMs = {});

    // True when a request may go now; it then counts as in flight until finished().
    bool begin(const QString& url);
    void finished(const QString& url, bool ok);
    // The stored copy of `url` is no picture. When it is one this gate let through, the address counts
    // as failed, so a server that keeps sending something else is not asked again and again.
    void unusable(const QString& url);
    bool inFlight(const QString& url) const { return _inFlight.contains(url); }

    static PreviewDownloadGate& shared();
    void reset();

private:
    std::function<qint64()> _now;
    QSet<QString> _inFlight;
    QSet<QString> _copied;
    QHash<QString, qint64> _failedAt;
};

// Tells every preview picture on screen that a local copy of an address was stored, or that asking
// for one failed.
class PreviewCopies : public QObject {
    Q_OBJECT

public:
    static PreviewCopies& instance();

signals:
    void stored(const QString& url);
    void failed(const QString& url);
};

// The picture of a link preview: the local copy the core library stored under "previewImagePath:" +
// address when its file is there. Otherwise a local copy is asked for and the box waits for it, so the
// picture is downloaded once; the network image cache loads it only when no copy can be had (the
// request fails, or failed a moment ago). A picture that cannot be loaded leaves no box at all. The
// local copy is decoded off the GUI thread; its box stands empty until then.
class PreviewImage : public QWidget {
    Q_OBJECT

public:
    enum class Source { local, network, none };
    static constexpr int kLocalHeight = 150;
    static constexpr int kNetworkHeight = 120;

    PreviewImage(QString url, std::optional<int> width, std::optional<int> height, QWidget* parent = nullptr);

    // Reads the store again: the local copy when its file exists, else the network picture and a
    // request for a copy (within the gate's limits). A decode still under way for an earlier rebuild
    // is ignored when it lands.
    void rebuild();
    // Whether a picture is there to paint (a local copy may still be decoding).
    bool hasPicture() const { return !_image.isNull(); }
    Source source() const { return _source; }
    // The box's height for this address as it stands now.
    static int boxHeight(const QString& url, std::optional<int> height);
    // The stored local copy's path when its file exists.
    static std::optional<QString> localCopy(const QString& url);

    QSize sizeHint() const override;
    void setCornerRadius(qreal radius) { _radius = radius; }

signals:
    // The picture's source changed (a copy arrived, the network failed): the box may change height.
    void boxChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setSource(Source source);
    void showNetwork();
    // Loads the picture through the network image cache.
    void fetchNetwork();
    // Asks the core library for a local copy; false when the gate holds the request back.
    bool requestCopy();

    QString _url;
    std::optional<int> _width;
    std::optional<int> _height;
    Source _source = Source::none;
    QImage _image;
    quint64 _generation = 0;
    qreal _radius = 0;
};

// The strip above the chat input showing the preview of the address being typed: the picture at
// 48 × 48 (when there is one), the title, description and site name on one line each, and a close
// button.
class LinkPreviewInputCard : public QWidget {
    Q_OBJECT

public:
    explicit LinkPreviewInputCard(QWidget* parent = nullptr);

    void setPreview(const LinkPreview& preview);
    const LinkPreview& preview() const { return _preview; }
    PreviewImage* image() const { return _image; }

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LinkPreview _preview;
    QWidget* _imageHost;
    PreviewImage* _image = nullptr;
    QLabel* _title;
    QLabel* _description;
    QLabel* _site;
};

// The card under the text of a text bubble. A peer writes the preview freely, so the card is shown
// only when its address is one of the addresses in the message's own text, and a tap opens that
// address, never another. The bubble measures it with heightFor() and passes taps on.
class LinkPreviewBubbleCard : public QWidget {
    Q_OBJECT

public:
    LinkPreviewBubbleCard(const LinkPreview& preview, bool isMe, QWidget* parent = nullptr);

    // The address of `text` the card may show and open: a match of the link pattern equal to the
    // preview's address; none for a forged or empty preview.
    static std::optional<QString> trustedAddress(const QString& text, const LinkPreview& preview);
    // Whether the card has anything to show (a picture or a text).
    static bool hasContent(const LinkPreview& preview);
    static int heightFor(const LinkPreview& preview, int width, const QFont& base);

    const LinkPreview& preview() const { return _preview; }
    bool isMe() const { return _isMe; }
    PreviewImage* image() const { return _image; }
    // The card's text and background colours in this theme.
    QColor foreground() const;
    QColor background() const;

signals:
    void heightChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    LinkPreview _preview;
    bool _isMe;
    PreviewImage* _image = nullptr;
};
