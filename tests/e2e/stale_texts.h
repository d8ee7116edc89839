#pragma once

#include <QAction>
#include <QMetaProperty>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_reflect.h"

// Every text a widget paints, itself and its visible children, line by line as the painter receives
// it: a paint device whose engine only records the text items.
class PaintedTexts : public QPaintDevice {
public:
    explicit PaintedTexts(QSize size) : _engine(this), _size(size) {}
    QPaintEngine* paintEngine() const override { return const_cast<Engine*>(&_engine); }
    const QStringList& texts() const { return _engine.texts; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return _size.width();
            case PdmHeight:
                return _size.height();
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(devicePixelRatioFScale());
            default:
                return 0;
        }
    }

private:
    struct Engine : QPaintEngine {
        explicit Engine(PaintedTexts*) : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts.append(item.text()); }
        Type type() const override { return User; }
        QStringList texts;
    };
    Engine _engine;
    QSize _size;
};

// What a screen still shows of a catalogue it left: every text property of the widgets and actions
// under `root` (labels, buttons, placeholders, tool tips, titles, accessible names, hidden parts too)
// that is a message of `old` whose text in `now` differs, or holds a long fixed piece of such a message
// with placeholders; and, of what `root` paints when shown, each line that is such a message or holds
// such a piece. Each finding reads "objectName (class).property: text" or "painted: text".
inline QStringList staleTexts(QObject* root, const AppLocalizations& old, const AppLocalizations& now) {
    QSet<QString> constants;  // as written and in capitals, as a heading may show a message
    QStringList pieces;
    QSet<QString> current;  // what `now` says: texts it keeps in English are no findings
    const QRegularExpression marks(QStringLiteral("\\{[01]\\}"));
    for (const QString& key : AppLocalizationsReflect::keys()) {
        const QString before = AppLocalizationsReflect::message(old, key).value_or(QString());
        const QString after = AppLocalizationsReflect::message(now, key).value_or(QString());
        current.insert(after);
        current.insert(after.toUpper());
        if (before == after || before.isEmpty()) {
            continue;
        }
        if (!before.contains(marks)) {
            constants.insert(before);
            constants.insert(before.toUpper());
            // A phrase of several words may also stand inside a composed text ("+  Create Group").
            if (before.size() >= 8 && before.contains(u' ')) {
                pieces.append(before);
            }
            continue;
        }
        for (const QString& piece : before.split(marks, Qt::SkipEmptyParts)) {
            // Short pieces (", ", " (") are shared by every language.
            if (piece.trimmed().size() >= 8 && !after.contains(piece)) {
                pieces.append(piece);
            }
        }
    }
    QStringList found;
    auto stale = [&](const QString& value) {
        const QString shown = value.trimmed();
        if (shown.isEmpty() || current.contains(shown)) {
            return false;
        }
        bool hit = constants.contains(shown);
        for (const QString& piece : pieces) {
            hit = hit || value.contains(piece, Qt::CaseInsensitive);
        }
        return hit;
    };
    if (auto* widget = qobject_cast<QWidget*>(root); widget != nullptr && widget->isVisible()) {
        PaintedTexts painted(widget->size());
        widget->render(&painted);
        for (const QString& line : painted.texts()) {
            if (stale(line)) {
                found.append(QStringLiteral("painted: ") + line);
            }
        }
    }
    QList<QObject*> objects{root};
    objects += root->findChildren<QObject*>();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        for (QAction* a : w->actions()) {
            objects.append(a);
        }
    }
    QSet<const QObject*> seen;
    for (QObject* o : objects) {
        if (seen.contains(o)) {
            continue;
        }
        seen.insert(o);
        const QMetaObject* meta = o->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            const QByteArray name = p.name();
            if (p.metaType().id() != QMetaType::QString || name == "objectName" || name == "styleSheet") {
                continue;
            }
            const QString value = p.read(o).toString();
            if (stale(value)) {
                found.append(QStringLiteral("%1 (%2).%3: %4")
                                 .arg(o->objectName(), QString::fromLatin1(meta->className()),
                                      QString::fromLatin1(name), value));
            }
        }
    }
    return found;
}
