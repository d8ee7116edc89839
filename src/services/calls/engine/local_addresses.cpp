#include "services/calls/engine/local_addresses.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <sstream>

namespace calls {

namespace {

bool isAddress(const std::string& text) {
    unsigned char buf[16];
    return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

bool isLoopbackV4(const std::string& text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return {};
    }
    // Trims spaces and tabs from both ends. A blank entry becomes empty, which isAddress rejects.
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

LocalAddresses LocalAddresses::fromEnvironment() {
    const char* env = std::getenv("CORVANE_ICE_LOCAL_ADDRESSES");
    // An unset or empty variable gives the default unpinned object, which allows every readable
    // candidate.
    return env && *env ? parse(env) : LocalAddresses();
}

LocalAddresses LocalAddresses::parse(const std::string& spec) {
    LocalAddresses out;
    out.pinned_ = true;  // even a list with nothing usable pins: then no candidate is allowed
    std::stringstream in(spec);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = trimmed(item);
        if (!isAddress(item)) {
            continue;
        }
        out.loopback_ = out.loopback_ || isLoopbackV4(item);
        out.addresses_.push_back(item);
    }
    return out;
}

bool LocalAddresses::allowsCandidate(const std::string& line) const {
    // foundation component transport priority address port "typ" type …
    std::stringstream in(line);
    std::string foundation, component, transport, priority, address, port, typ;
    // Reads the first seven whitespace-separated fields, the first being e.g. "candidate:1". A
    // line with fewer fields, or whose seventh field is not "typ", is refused.
    if (!(in >> foundation >> component >> transport >> priority >> address >> port >> typ) || typ != "typ") {
        return false;
    }
    if (!isAddress(address)) {
        return !pinned_ ? true : false;  // a host name (mDNS) leaves the machine's own list
    }
    if (!pinned_) {
        return true;
    }
    // Lowercased so that "UDP" also matches.
    for (auto& c : transport) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (transport != "udp") {
        return false;
    }
    if (loopback_ && isLoopbackV4(address)) {
        return true;
    }
    for (const auto& a : addresses_) {
        if (a == address) {
            return true;
        }
    }
    return false;
}

}  // namespace calls
