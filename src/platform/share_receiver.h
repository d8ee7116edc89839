#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// One item another program hands to this one: a file with its kind, or a text (or link) whose
// content stands in `path`.
struct SharedItem {
    enum class Kind { Image, Video, File, Text, Url };
    QString path;
    Kind kind = Kind::File;

    bool isFile() const { return kind == Kind::Image || kind == Kind::Video || kind == Kind::File; }
    bool operator==(const SharedItem&) const = default;
};

// Where shared content comes from. On this desktop there is no share sheet: items arrive only as
// "--share PATH…" and "--share-text TEXT" arguments, at launch or from a second launch.
class ShareReceiver : public QObject {
    Q_OBJECT

public:
    // At most this many items are kept; texts longer than kMaxTextBytes (UTF-8) are dropped.
    static constexpr int kMaxItems = 50;
    static constexpr qsizetype kMaxTextBytes = 64 * 1024;

    using QObject::QObject;
    ~ShareReceiver() override;

    // The items received and not yet taken.
    virtual QList<SharedItem> pendingItems() const = 0;
    // Forgets the pending items (they have been taken).
    virtual void reset() = 0;
    // Items from a later launch's arguments; nothing happens for arguments without shares.
    virtual void addArguments(const QStringList& arguments) = 0;

    // True when the arguments name anything to share (the second launch forwards them).
    static bool hasShareArguments(const QStringList& arguments);
    // The items the arguments name, checked: regular readable files only, texts within the limit, at
    // most `room` items. The first entry (the program) is skipped.
    static QList<SharedItem> parseArguments(const QStringList& arguments, int room = kMaxItems);

    static ShareReceiver& instance();
    static void setInstance(std::unique_ptr<ShareReceiver> receiver);

Q_SIGNALS:
    void itemsArrived();
};

// Keeps the items of the launch arguments and of later launches until they are taken.
class CommandLineShareReceiver : public ShareReceiver {
    Q_OBJECT

public:
    explicit CommandLineShareReceiver(const QStringList& launchArguments = {}, QObject* parent = nullptr);
    QList<SharedItem> pendingItems() const override { return _items; }
    void reset() override { _items.clear(); }
    void addArguments(const QStringList& arguments) override;

private:
    QList<SharedItem> _items;
};

// The stand-in for tests: items are handed over by the test.
class FakeShareReceiver : public ShareReceiver {
    Q_OBJECT

public:
    using ShareReceiver::ShareReceiver;
    QList<SharedItem> pendingItems() const override { return _items; }
    void reset() override {
        _items.clear();
        ++resets;
    }
    void addArguments(const QStringList& arguments) override;
    void deliver(const QList<SharedItem>& items) {
        _items.append(items);
        Q_EMIT itemsArrived();
    }
    int resets = 0;

private:
    QList<SharedItem> _items;
};
