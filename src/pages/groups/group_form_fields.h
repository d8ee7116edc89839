#pragma once

#include <QString>

class FilledTextField;
class QWidget;

// Fields the group lists and forms build alike.
namespace GroupFormFields {

// A filled search field with a leading search mark and a clear button.
FilledTextField* searchField(const QString& hint, const QString& name, QWidget* parent);
// A small caption over a field, in the secondary text colour.
QWidget* caption(const QString& text, QWidget* parent);

}  // namespace GroupFormFields
