#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace l10n_detail {

// Builds a message from its text segments and arguments in one pass. Arguments are copied as they
// are, so marks such as "{1}" or "%1" inside an argument are never filled in turn.
QString joinSegments(std::initializer_list<QStringView> parts);

}  // namespace l10n_detail
