#pragma once

#include <QString>

class QWidget;

// Headings of settings-style pages. Each returns a padded label owned by `parent`.

// The title upper-cased in the smallest label style (11 px, secondary text, spacing 0.2); padding
// left 20, right 16, bottom 6.
QWidget* buildSectionTitle(QWidget* parent, const QString& title);
// The label in 13 px weight 700 in the secondary text colour; padding left 4, bottom 8.
QWidget* buildSectionLabel(QWidget* parent, const QString& label);
