#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

// Saves a message's file from the core library's store into the Downloads folder under a readable
// name, then offers to reveal it.
class AssetService {
public:
    // contentType is not used; the extension and file id are the message's, the name a file message's.
    // The stored file is the one the views read: the id's path with the message's extension (as the
    // core library stores it), else the bare id's path.
    static QCoro::Task<void> saveToDownloads(QWidget* context, QString contentType, QString fileExtension,
                                             QString fileId, std::optional<QString> fileName);

    // The copy itself. The name is made safe, an existing file is never overwritten (a numbered name
    // is taken instead), and neither the source nor the target may be a link. The saved path, or none.
    static QCoro::Task<std::optional<QString>> copyToDownloads(QWidget* context, QString fileId,
                                                               QString fileExtension,
                                                               std::optional<QString> fileName);
};
