#pragma once

#include <QString>
#include <optional>

// The registration nickname's rule, checked on submit: trimmed, not empty, 2 to 20 UTF-16 units.
class NicknameRule {
public:
    enum class Problem { Empty, Length };

    static constexpr int kMin = 2;
    static constexpr int kMax = 20;

    // Nothing when the trimmed text is acceptable.
    static std::optional<Problem> check(const QString& trimmed);
    // The error text the form shows for a problem.
    static QString message(Problem problem);
};
