#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class Button;
class Chip;

struct InviteLinkOptions {
    QString linkType = QStringLiteral("open");  // "open" or "approval"
    int expirySeconds = 2592000;                // 86400, 604800, 2592000 or 0 for never
};

// The sheet that picks an invitation link's kind (open or approval) and its lifetime before the link
// is made. It keeps its own choice; only "Create" answers it.
class InviteLinkSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int kExpiries[] = {86400, 604800, 2592000, 0};

    explicit InviteLinkSheet(QWidget* parent = nullptr);

    const InviteLinkOptions& options() const { return _options; }
    void setLinkType(const QString& type);
    void setExpiry(int seconds);

    // Nothing when the sheet is closed any other way than by "Create".
    static QCoro::Task<std::optional<InviteLinkOptions>> choose(QWidget* context);

private:
    void refresh();

    InviteLinkOptions _options;
    QWidget* _open;
    QWidget* _approval;
    QList<Chip*> _chips;
};
