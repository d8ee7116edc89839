#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

#include <qcoro/qcorotask.h>

#include "pages/settings/debug_info.h"

class QVBoxLayout;

// Diagnostics: the application, the connection, the core's loopback debug server (address,
// password behind an eye, routes), the standard folders, and compaction of both key-value stores.
// Its texts are fixed English, for whoever helps the user, except the "Copied" toast.
class DebugPage : public QWidget {
    Q_OBJECT

public:
    explicit DebugPage(QWidget* parent = nullptr);

    // How folders are opened; tests replace it. False when the system refused.
    static inline std::function<bool(const QUrl&)> openFolder;
    // Where the page reads from; tests replace it.
    static inline std::function<DebugInfo::Sources()> sources;

    QCoro::Task<> loadDebugInfo();
    QCoro::Task<> compactKvStores();
    void openPath(const QString& path);
    bool isLoading() const { return _isLoading; }
    const DebugInfo& info() const { return _info; }

private:
    void rebuild();

    DebugInfo _info;
    bool _isLoading = true;
    bool _passwordShown = false;
    QWidget* _body = nullptr;
    QVBoxLayout* _column = nullptr;
};
