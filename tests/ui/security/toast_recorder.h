#pragma once

#include <QStringList>

#include "pages/shell/shell_services.h"

// Points the shell's four capsules at `into`, each as "kind: text".
inline void recordToasts(QStringList& into) {
    auto record = [&into](const char* kind) {
        return [&into, kind](QWidget*, const QString& text) {
            into.append(QString::fromLatin1(kind) + ": " + text);
        };
    };
    ShellServices::current().showSuccess = record("success");
    ShellServices::current().showError = record("error");
    ShellServices::current().showInfo = record("info");
    ShellServices::current().showWarning = record("warning");
}
