#include "util/language_switch.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QMetaProperty>
#include <QPointer>
#include <QWidget>

#include "l10n/app_localizations_constants.h"
#include "l10n/current_localizations.h"
#include "util/toolkit_texts.h"

namespace {

using Constants = QHash<const QChar*, AppLocalizationConstant>;

// Each message without placeholders by the text object `from` answers it with. Every catalogue holds a
// text of its own per message, so no two messages share an object.
Constants constantsOf(const AppLocalizations& from) {
    Constants byText;
    const auto& all = appLocalizationConstants();
    byText.reserve(qsizetype(all.size()));
    for (const AppLocalizationConstant c : all) {
        const QString& text = (from.*c)();
        if (!text.isEmpty()) {
            byText.insert(text.constData(), c);
        }
    }
    return byText;
}

// Properties that hold no catalogue text or cost a conversion to read.
bool skipped(const char* name) {
    static const char* const names[] = {"objectName", "styleSheet", "html", "markdown", "windowFilePath"};
    for (const char* n : names) {
        if (qstrcmp(n, name) == 0) {
            return true;
        }
    }
    return false;
}

// Each text property of `object` that holds one of `constants` takes the same message of `to`.
void retranslate(QObject* object, const Constants& constants, const AppLocalizations& to) {
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.metaType().id() != QMetaType::QString || !property.isWritable() ||
            skipped(property.name())) {
            continue;
        }
        const QString value = property.read(object).toString();
        const auto it = value.isEmpty() ? constants.cend() : constants.constFind(value.constData());
        if (it == constants.cend()) {
            continue;
        }
        const QString& next = (to.*it.value())();
        if (next.constData() != value.constData()) {
            property.write(object, next);
        }
    }
}

}  // namespace

void switchCatalogue(const AppLocalizations& next) {
    const AppLocalizations& previous = l10n();
    // Before the widgets hear of the change, so that Qt's own widgets set their texts in it too.
    const bool toolkitChanged = followCatalogueInToolkit(next);
    if (&previous == &next && !toolkitChanged) {
        return;
    }
    const Constants constants = constantsOf(previous);
    setCurrentLocalizations(next);
    QList<QPointer<QWidget>> widgets;
    for (QWidget* w : QApplication::allWidgets()) {
        widgets.append(w);
    }
    for (const QPointer<QWidget>& w : std::as_const(widgets)) {
        if (w.isNull()) {
            continue;
        }
        retranslate(w, constants, next);
        for (QAction* action : w->actions()) {
            retranslate(action, constants, next);
        }
    }
    // A widget hands LanguageChange on to its children, so each window gets it once and every widget
    // under it, hidden or shown, exactly once. A window a handler closed gets nothing.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        windows.append(w);
    }
    QEvent change(QEvent::LanguageChange);
    for (const QPointer<QWidget>& w : std::as_const(windows)) {
        if (!w.isNull()) {
            QCoreApplication::sendEvent(w, &change);
        }
    }
}
