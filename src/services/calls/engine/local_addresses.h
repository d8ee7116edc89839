#pragma once

#include <string>
#include <vector>

// The addresses a call may use when the environment pins them (CORVANE_ICE_LOCAL_ADDRESSES: a
// comma-separated list, 127.0.0.1 in tests and demos). With a list, the ICE agent gathers on those
// addresses only, TCP candidates are off, and a candidate of either side on any other address is
// dropped, so a call never leaves the machine. Without the variable every address is allowed.
namespace calls {

class LocalAddresses {
public:
    // Reads CORVANE_ICE_LOCAL_ADDRESSES.
    static LocalAddresses fromEnvironment();
    // `spec` as the variable holds it; entries that are not IPv4 or IPv6 addresses are left out.
    static LocalAddresses parse(const std::string& spec);

    bool pinned() const { return pinned_; }
    const std::vector<std::string>& addresses() const { return addresses_; }
    // Whether a candidate line ("candidate:… 1 udp 2122260223 127.0.0.1 40000 typ host") may be
    // used: UDP only when pinned, on one of the addresses (any of 127.0.0.0/8 once a loopback
    // address is listed). A line that cannot be read is refused.
    bool allowsCandidate(const std::string& candidateLine) const;

private:
    bool pinned_ = false;
    bool loopback_ = false;
    std::vector<std::string> addresses_;
};

}  // namespace calls
