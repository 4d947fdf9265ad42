// The hex encoding that the Windows probe and the tests speak to each other,
// so that any bytes cross a text pipe and a command line unharmed.
#pragma once

#include <cstdio>
#include <string>

inline std::string ToHex(const std::string &text) {
    std::string out;
    char pair[3];
    for (unsigned char c : text) {
        snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

inline std::string FromHex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}
