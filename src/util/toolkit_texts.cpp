#include "util/toolkit_texts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include "l10n/current_localizations.h"

namespace {

// The platform layer's own texts, answered from the current catalogue whenever they are asked.
class CatalogueTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* source, const char*, int) const override {
        if (qstrcmp(context, "QtFilePicker") != 0) {
            return {};
        }
        if (qstrcmp(source, "Images") == 0) {
            return l10n().fileFilterImages();
        }
        if (qstrcmp(source, "Videos") == 0) {
            return l10n().fileFilterVideos();
        }
        return {};
    }
    bool isEmpty() const override { return false; }
};

// What is installed in the running application; the translators die with it.
struct Installed {
    QPointer<QTranslator> catalogue;
    QPointer<QTranslator> toolkit;
    QString language;
};

Installed& installed() {
    static Installed state;
    return state;
}

// The suffix of Qt's translation files for a catalogue's locale; empty for English, whose texts are
// Qt's own.
QString toolkitLanguage(const QString& localeName) {
    if (localeName == QLatin1String("en")) {
        return {};
    }
    if (localeName == QLatin1String("zh")) {
        return QStringLiteral("zh_CN");
    }
    return localeName;
}

}  // namespace

bool followCatalogueInToolkit(const AppLocalizations& catalogue) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;
    }
    Installed& state = installed();
    bool installedAny = false;
    if (state.catalogue.isNull()) {
        // A new application (or the first use): what the old one had went with it.
        state.toolkit.clear();
        state.language.clear();
        state.catalogue = new CatalogueTexts(app);
        QCoreApplication::installTranslator(state.catalogue);
        installedAny = true;
    }
    const QString language = toolkitLanguage(catalogue.localeName());
    const bool changed = language != state.language;
    if (changed) {
        if (!state.toolkit.isNull()) {
            QCoreApplication::removeTranslator(state.toolkit);
            delete state.toolkit;
        }
        state.language = language;
        if (!language.isEmpty()) {
            // "qt_" names every module's texts at once (the widgets' and the multimedia ones).
            auto* toolkit = new QTranslator(app);
            if (toolkit->load(QStringLiteral("qt_") + language,
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                QCoreApplication::installTranslator(toolkit);
                state.toolkit = toolkit;
            } else {
                delete toolkit;
            }
        }
    }
    if (changed || installedAny) {
        QCoreApplication::removePostedEvents(nullptr, QEvent::LanguageChange);
    }
    return changed;
}
