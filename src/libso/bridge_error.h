#pragma once

#include <QString>

#include <stdexcept>

// A failure of the bridge itself: the library cannot be loaded, a symbol is missing, a reply cannot be
// read. Raised to the caller of a synchronous call.
class BridgeError : public std::runtime_error {
public:
    explicit BridgeError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// A reply of the core that is not what its method promises (a code that is not a number, data of the
// wrong kind): the screens say so in the user's language rather than in these words.
class UnreadableReplyError : public BridgeError {
public:
    using BridgeError::BridgeError;
};
