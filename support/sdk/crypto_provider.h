#pragma once

// SHA-256 as lower-case hexadecimal text (OpenSSL).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "helmkit/services.h"

namespace helmkit {

class DefaultCryptoProvider : public ICryptoProvider {
public:
    Result<std::string> Sha256Hex(const std::string& data) override;
};

std::string ToLowerHex(const std::vector<unsigned char>& bytes);

// Incremental SHA-256 for data that arrives in pieces.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    bool Update(const char* data, std::size_t size);
    // The digest as lower-case hexadecimal text; empty when hashing failed.
    std::string FinishHex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// SHA-256 of a whole file, read in pieces; empty when it cannot be read.
std::string Sha256HexOfFile(const std::string& path);

// True for 64 hexadecimal digits after trimming; out gets them in lower case.
bool NormalizeSha256Hex(const std::string& text, std::string& out);

}  // namespace helmkit
