#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarv::update {

using PublicKey = std::array<unsigned char, 32>;

// The publisher key as the settings hold it (base64, with or without padding);
// nothing when it is empty or not a 32-byte key.
std::optional<PublicKey> parsePublicKey(std::string_view base64);

// Whether signature (64 raw bytes) is the publisher's detached Ed25519 signature
// of message.
bool verifySignature(std::string_view message, std::string_view signature, const PublicKey& key);

// An unkeyed digest (BLAKE2b-256) that ties an unpacked file to the bytes that
// were verified.
std::string fileDigest(std::string_view bytes);

}  // namespace tarv::update
