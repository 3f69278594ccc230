/*
 * Wraps libsodium for the update check: prepareUpdate decodes the publisher's key here and
 * verifies the archive with it, and raw digests later show whether an unpacked file has changed.
 * Each function goes through one shared initialisation.
 */
#include "update/signature.h"

#include <mutex>

#include <sodium.h>

namespace tarv::update {

namespace {

bool sodiumReady() {
    static std::once_flag once;
    static bool ready = false;
    // sodium_init returns 1 when already initialised, so 0 and 1 both pass; a failure is kept, not
    // retried.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

}  // namespace

std::optional<PublicKey> parsePublicKey(std::string_view base64) {
    if (!sodiumReady() || base64.empty()) return std::nullopt;
    for (int variant : {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING,
                        sodium_base64_VARIANT_URLSAFE, sodium_base64_VARIANT_URLSAFE_NO_PADDING}) {
        PublicKey key{};
        std::size_t length = 0;
        const char* end = nullptr;
        // Given an end pointer, the decoder stops at a foreign character without failing, so end
        // must reach the end of the text.
        if (sodium_base642bin(key.data(), key.size(), base64.data(), base64.size(), " \t\r\n", &length, &end,
                              variant) == 0 &&
            length == key.size() && end == base64.data() + base64.size()) {
            return key;
        }
    }
    return std::nullopt;
}

bool verifySignature(std::string_view message, std::string_view signature, const PublicKey& key) {
    // The verify call takes no signature length, so a shorter view would be read past its end.
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       key.data()) == 0;
}

std::string fileDigest(std::string_view bytes) {
    sodiumReady();
    std::string digest(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
    return digest;
}

}  // namespace tarv::update
