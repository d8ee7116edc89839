#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "widgets/avatar_sources.h"

class Spinner;

struct AvatarOptions {
    int fontSize = 18;
    bool isGroup = false;
    // The caller's tap action; when given it always wins.
    std::function<void()> onTap;
    // The disc's radius; 20 when not given.
    std::optional<int> radius;
    // Without `onTap`: a tap opens the picture full screen when there is an address.
    bool viewAvatar = true;
};

// The one avatar of users, groups and contact cards: the downloaded local file when there is one,
// else the network picture (while the core library is asked to download it for next time), else a
// disc in the seed's colour with the name's first letter. Groups get a small badge. The local file is
// decoded off the GUI thread at the disc's size; until it is, the disc shows its colour alone.
class GeneralAvatar : public QWidget {
    Q_OBJECT

public:
    // LocalLoading: the local file is being decoded (the coloured disc without a letter).
    enum class Shown { LocalLoading, LocalFile, NetworkLoading, NetworkImage, Initial };

    static constexpr int kDefaultRadius = 20;

    GeneralAvatar(const QString& address, const QString& seed, const QString& name,
                  AvatarOptions options = {}, QWidget* parent = nullptr);
    ~GeneralAvatar() override;

    static void setSources(AvatarSources sources);
    // The core library's download of `address` ended (`recorded`: it stored a file). Every avatar of
    // the address still waiting for a picture shows the recorded file at once; one whose address the
    // network cannot load (a relay's own file address) shows its initial when nothing was recorded.
    // Painted rows that find no file afterwards ask for the address again.
    static void downloadFinished(const QString& address, bool recorded);

    // Reads the store again and chooses what to show (what a rebuild of the screen does). A decode
    // still under way for an earlier rebuild is ignored when it lands.
    void rebuild();

    Shown shown() const { return _shown; }
    QColor color() const { return _color; }
    QString initial() const { return _initial; }
    // The radius of the disc as drawn: the given one, except for the initial shown after a failed load.
    int discRadius() const;
    bool isTappable() const;
    bool hasBadge() const { return _options.isGroup; }
    int badgeIconSize() const;
    QString address() const { return _address; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QString> recordedFile() const;
    void showLocal(const QString& path);
    void showRemote();
    void showNetwork();
    void placeSpinner();
    void onNetworkReady(const QString& url, const QImage& image);
    void onNetworkFailed(const QString& url);
    int radius() const;
    // The disc in device pixels: the size the local file is decoded at.
    QSize pictureBox() const;

    QString _address;
    QString _seed;
    QString _name;
    AvatarOptions _options;
    QColor _color;
    QString _initial;
    Shown _shown = Shown::Initial;
    bool _loadFailed = false;
    QImage _image;
    quint64 _generation = 0;
    Spinner* _progress;
};

QWidget* generalAvatar(QWidget* parent, const QString& address, const QString& seed, const QString& name,
                       AvatarOptions options = {});

// The avatar view's picture for places that paint rows themselves: the downloaded local file, else the
// network picture, scaled to cover a `side` × `side` square, from the same caches the view uses. Null
// while there is none yet; then it asks for one the way the view does (once while that download is under
// way, again after it ended without a file, the network picture with it). A local file
// is decoded off the GUI thread, and `repaint` (when given and still there) is updated once it is, and
// once the core library has recorded the file of a download it asked for; for a network picture the
// network cache's `ready` tells when to paint again.
QPixmap avatarPicture(const QString& address, int side, QWidget* repaint = nullptr);

// The seed's colour: hue = text hash mod 360, saturation 0.6, lightness 0.5.
QColor avatarColor(const QString& seed);
// The name's first grapheme cluster upper-cased; "?" for an empty name.
QString initialLetter(const QString& name);
