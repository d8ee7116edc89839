#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// The outcome of one key-value read, for callers that must tell a missing value from a broken one.
template <typename T>
struct KvLookup {
    enum class Status { present, absent, malformed, failed };
    Status status = Status::absent;
    std::optional<T> value;

    bool isPresent() const { return status == Status::present; }
    bool isAbsent() const { return status == Status::absent; }
};
