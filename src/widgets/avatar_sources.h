#pragma once

#include <QString>
#include <functional>
#include <optional>

// Where the avatar view looks for a downloaded copy and how it asks for one; the application installs
// the core library's public store and download call, tests their own.
struct AvatarSources {
    std::function<std::optional<QString>(const QString& key)> readPublicText;
    std::function<void(const QString& address)> requestDownload;
};

// The sources installed (by GeneralAvatar::setSources); empty ones until then.
AvatarSources& installedAvatarSources();

// "userAvatarPath:" + address: where the core library records a downloaded avatar's file.
QString userAvatarPathKey(const QString& address);

// The picture behind a "file://" avatar address, when the core library recorded that very file for
// it: the address names a regular file, and its canonical path is the canonical path of the file the
// store keeps for the address (the core records only files it resolved inside its own folders). Any
// other address, one the core has not recorded, or one naming another file (a link leading
// elsewhere, "..", a host, a query) gives nothing.
std::optional<QString> recordedLocalAvatar(const QString& address);
