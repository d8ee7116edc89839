#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class IconButton;
class Spinner;
class ZoomableImage;

// Where saving puts its files; the platform's cache and Downloads folders unless a test installed
// others. A missing Downloads folder (nullopt) means saving copies nothing.
struct SaveDirectories {
    std::function<QString()> cache;
    std::function<std::optional<QString>()> downloads;
};

// A picture from a web server, full screen on black, zoomable from 0.5 to 5 times, with a close and a
// download control. A single tap closes it, a double tap resets the zoom.
class NetworkImageFullPage : public QWidget {
    Q_OBJECT

public:
    explicit NetworkImageFullPage(const QString& url, QWidget* parent = nullptr);
    ~NetworkImageFullPage() override;

    static void setSaveDirectories(SaveDirectories directories);

    enum class State { Loading, Loaded, Failed };
    State state() const { return _state; }
    QString url() const { return _url; }
    ZoomableImage* imageArea() const { return _area; }

    // Downloads the picture into the Downloads folder, reporting through capsules.
    QCoro::Task<> save();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void close();
    void layoutControls();

    QString _url;
    State _state = State::Loading;
    ZoomableImage* _area;
    Spinner* _progress;
    IconButton* _close;
    IconButton* _download;
};

// Opens the full-screen view of `url` over the context's page (fading in over 300 ms) when it is a web
// address, else shows the invalid-address capsule.
void viewFullImage(QWidget* context, const QString& url);
