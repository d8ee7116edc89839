#pragma once

#include <QList>
#include <QStringList>

#include "platform/file_picker.h"
#include "platform/notifier.h"
#include "platform/url_opener.h"
#include "platform/video_tool.h"

// Fakes of the platform interfaces; each test installs the ones it needs and reads what they saw.

class FakeVideoTool : public VideoTool {
public:
    std::optional<MediaInfo> info;
    QHash<QString, MediaInfo> infoByPath;
    QByteArray jpeg = QByteArrayLiteral("\xFF\xD8jpeg");
    std::optional<QString> compressed;
    QStringList probed;
    QStringList compressedPaths;
    int thumbnails = 0;

    QCoro::Task<std::optional<MediaInfo>> mediaInfo(QString path) override {
        probed.append(path);
        if (infoByPath.contains(path)) {
            co_return infoByPath.value(path);
        }
        co_return info;
    }
    QCoro::Task<QByteArray> thumbnailJpeg(QString, int, qint64) override {
        ++thumbnails;
        // A copy: QCoro moves what co_return names, which would empty the member after one answer.
        co_return QByteArray(jpeg);
    }
    QCoro::Task<std::optional<QString>> compress(QString path, CompressionOptions) override {
        compressedPaths.append(path);
        co_return compressed;
    }
};

class FakeFilePicker : public FilePicker {
public:
    std::optional<PickedFile> file;
    QStringList images;
    std::optional<QString> video;

    QCoro::Task<std::optional<PickedFile>> pickFile() override { co_return file; }
    QCoro::Task<QStringList> pickImages() override { co_return images; }
    QCoro::Task<std::optional<QString>> pickVideo() override { co_return video; }
};

class FakeNotifier : public Notifier {
public:
    struct Posted {
        quint32 id;
        QString title;
        QString body;
        QString payload;
    };
    QList<Posted> posted;

    QCoro::Task<bool> show(quint32 id, QString title, QString body, QString payload) override {
        posted.append({id, title, body, payload});
        co_return true;
    }
};

class FakeUrlOpener : public UrlOpener {
public:
    QList<QUrl> opened;
    bool open(const QUrl& url) override {
        opened.append(url);
        return true;
    }
};

// Installs a fake as the process's implementation of its interface; the slot owns it.
template <typename Interface, typename Fake>
Fake* installFake() {
    auto fake = std::make_unique<Fake>();
    Fake* raw = fake.get();
    Interface::setInstance(std::move(fake));
    return raw;
}
