#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the warnings printed while it lives, each as its one text; the handler before it comes
// back when it ends. One at a time.
class WarningCapture {
public:
    WarningCapture() {
        current() = this;
        _previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() {
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    // The captured lines that start with `prefix`.
    QStringList startingWith(const QString& prefix) const {
        QStringList out;
        for (const QString& line : lines) {
            if (line.startsWith(prefix)) {
                out.append(line);
            }
        }
        return out;
    }

    QStringList lines;

private:
    static WarningCapture*& current() {
        static WarningCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        WarningCapture* capture = current();
        if (capture != nullptr && type == QtWarningMsg) {
            capture->lines.append(message);
            return;
        }
        if (capture != nullptr && capture->_previous != nullptr) {
            capture->_previous(type, context, message);
        }
    }

    QtMessageHandler _previous = nullptr;
};
