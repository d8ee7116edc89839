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
// download control. A single tap closes it, a double tap resets the zoom. Given `localFile`, the
// picture is that file (the one the core library recorded for `url`) and nothing is fetched.
class NetworkImageFullPage : public QWidget {
    Q_OBJECT

public:
    explicit NetworkImageFullPage(const QString& url, QWidget* parent = nullptr);
    NetworkImageFullPage(const QString& url, const QString& localFile, QWidget* parent = nullptr);
    ~NetworkImageFullPage() override;

    static void setSaveDirectories(SaveDirectories directories);

    enum class State { Loading, Loaded, Failed };
    State state() const { return _state; }
    QString url() const { return _url; }
    QString localFile() const { return _localFile; }
    ZoomableImage* imageArea() const { return _area; }

    // Downloads the picture into the Downloads folder, reporting through capsules.
    QCoro::Task<> save();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void close();
    void layoutControls();
    void loadLocal();
    // The picture's bytes from the network; nothing (and the failure told) when there are none.
    QCoro::Task<std::optional<QByteArray>> download(QString url);

    QString _url;
    QString _localFile;
    State _state = State::Loading;
    ZoomableImage* _area;
    Spinner* _progress;
    IconButton* _close;
    IconButton* _download;
};

// Opens the full-screen view of `url` over the context's page (fading in over 300 ms) when it is a web
// address, or a "file://" address whose file the core library recorded for it (see
// recordedLocalAvatar); any other address shows the invalid-address capsule.
void viewFullImage(QWidget* context, const QString& url);
