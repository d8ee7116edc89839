/*
 * Builds the two settings headings by wrapping a theme-styled StyledLabel in a box whose row
 * layout margins give the padding, and returns that box owned by `parent`.
 */
#include "ui/section_title.h"

#include <QHBoxLayout>
#include <QWidget>

#include "ui/styled_label.h"

namespace {

QWidget* padded(QWidget* parent, StyledLabel* label, const QMargins& padding) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(padding);
    // The label is created without a parent, and reparenting it here makes the box its owner.
    label->setParent(box);
    row->addWidget(label);
    return box;
}

}  // namespace

QWidget* buildSectionTitle(QWidget* parent, const QString& title) {
    auto* label = new StyledLabel(title.toUpper(), [](const ThemeTokens& t) { return t.labelSmall; });
    label->setObjectName(QStringLiteral("sectionTitle"));
    return padded(parent, label, QMargins(20, 0, 16, 6));
}

QWidget* buildSectionLabel(QWidget* parent, const QString& text) {
    auto* label = new StyledLabel(text, [](const ThemeTokens& t) {
        TextStyle s = t.labelMedium;
        s.weight = 700;
        // Falls back to onSurface when the theme leaves onSurfaceVariant invalid.
        s.color = t.onSurfaceVariant.isValid() ? t.onSurfaceVariant : t.onSurface;
        return s;
    });
    label->setObjectName(QStringLiteral("sectionLabel"));
    return padded(parent, label, QMargins(4, 0, 0, 8));
}
