/*
 * Checks a trimmed nickname and maps each problem to the localized error text the form shows.
 */
#include "pages/shell/nickname_rule.h"

#include "l10n/current_localizations.h"

std::optional<NicknameRule::Problem> NicknameRule::check(const QString& trimmed) {
    if (trimmed.isEmpty()) {
        return Problem::Empty;
    }
    // Length counts UTF-16 units: 1 or 21 fails, while 2 and 20 pass.
    if (trimmed.size() < kMin || trimmed.size() > kMax) {
        return Problem::Length;
    }
    return std::nullopt;
}

QString NicknameRule::message(Problem problem) {
    return problem == Problem::Empty ? l10n().enterNickname() : l10n().nicknameLengthRule();
}
