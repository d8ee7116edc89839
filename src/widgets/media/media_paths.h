#pragma once

#include <QString>

struct Message;

// Where a message's attached file lies on this device, and how to ask for it again.

// The per-user file of the message's asset file id with the message's extension; "" when nobody is
// signed in or the id is not a file id.
QString messageAssetPath(const Message& message);
// The same path with `extension` (as a message part names it, with or without its dot; anything but a
// short run of letters and digits is dropped, so a peer's extension cannot leave the folder).
QString messageAssetPathWith(const Message& message, const QString& extension);
// The file to read for the message: its path with the extension when a file is there, else the
// file id's path without one when a file is there, else "".
QString existingAssetPath(const Message& message);
// Asks the core library to download the message's file again; the new state arrives as a message
// update, so nothing is awaited and the reply is not read.
void retryAssetDownload(const QString& senderId, const QString& clientMessageId);
