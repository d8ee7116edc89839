#pragma once

#include <QString>

// Texts of the security screens that follow a rule rather than the catalogue alone.
namespace SecurityTexts {

// A lock-free duration: the seven choices by name, any other stored value as "<n> min".
QString durationLabel(int minutes);

}  // namespace SecurityTexts
