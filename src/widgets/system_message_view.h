#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

#include "models/system_message_payload.h"

class AppLocalizations;
class QLabel;

// One piece of a rendered system message: plain text, or the argument it stands for.
struct SystemSpan {
    QString text;
    int argIndex = -1;  // -1: plain text
    bool tappable = false;

    bool operator==(const SystemSpan&) const = default;
};

// A group event, accepted friend request or call record in a conversation: its template in the
// current language with the arguments in place. Arguments other than plain text are drawn bold in the
// standard blue and react to a tap: a user opens that user's details, a notice opens a small dialog.
class SystemMessageView : public QWidget {
    Q_OBJECT

public:
    SystemMessageView(SystemMessagePayload payload, const AppLocalizations& l10n, QWidget* parent = nullptr);

    // The template named by `key` with its marks "{0}" and "{1}"; any other key comes back unchanged.
    static QString resolveTemplate(const AppLocalizations& l10n, const QString& key);
    // The template cut at every {N}: text between marks becomes plain spans; mark N becomes argument N's
    // span when there is such an argument, and nothing otherwise.
    static QList<SystemSpan> buildArgSpans(const QString& templateText,
                                           const QList<SystemElementEntity>& args);
    static SystemSpan elementSpan(const SystemElementEntity& element, int index);

    // Opens a user's details (the user id, and the name to show until the details are loaded). The
    // application installs the user-details screen; without it a tap on a user does nothing.
    using UserOpener = std::function<void(QWidget* context, const QString& userId, const QString& name)>;
    static void setUserOpener(UserOpener opener);

    // Whether the payload is shown as its plain-text fallback (nothing tappable).
    bool showsPlainText() const { return _plain; }
    const QList<SystemSpan>& spans() const { return _spans; }
    QString shownText() const;
    QLabel* label() const { return _label; }

    // What a tap on argument `index` does.
    void onElementTap(int index);
    void showToastDialog(const ToastMeta& toast);

private:
    void render();

    SystemMessagePayload _payload;
    const AppLocalizations& _l10n;
    QList<SystemSpan> _spans;
    bool _plain = false;
    QLabel* _label;
};
