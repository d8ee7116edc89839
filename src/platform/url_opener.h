#pragma once

#include <QUrl>
#include <memory>

// Opens an address in an external application (the default browser).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // True when the system took the address.
    virtual bool open(const QUrl& url) = 0;

    static UrlOpener& instance();
    static void setInstance(std::unique_ptr<UrlOpener> opener);
};
