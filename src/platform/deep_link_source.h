#pragma once

#include <QObject>
#include <QString>

// Where deep links come from: the link the application was launched with, and links that arrive while
// it runs.
class DeepLinkSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DeepLinkSource() override;

    // The launch link, or the empty text.
    virtual QString initialLink() const = 0;

Q_SIGNALS:
    void linkReceived(const QString& link);
};
