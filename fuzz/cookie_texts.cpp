// The cookie texts: the merge of the store's two answers and the names and domains read
// from them.
#include "fuzz_check.h"
#include "net/cookie_text.h"

using namespace tarv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [plain, full] = fuzz::splitAtNewline(fuzz::bytesOf(data, size));
    const Text merged = net::mergeCookieTexts(Text(plain), Text(full));
    // Pairs are joined by "; " and hold no space themselves. Texts are read a character at a
    // time, and past ASCII a lead byte takes the space after it as its second byte.
    const bool ascii = fuzz::isAscii(plain) && fuzz::isAscii(full);
    if (ascii)
        for (std::size_t at = merged.find(' '); at != Text::npos; at = merged.find(' ', at + 1))
            FUZZ_CHECK(at > 0 && merged[at - 1] == ';');
    // A merge of the merged text with itself gives nothing new.
    if (ascii) FUZZ_CHECK(net::mergeCookieTexts(merged, merged) == merged);
    for (const std::string_view text : {plain, full}) {
        (void)net::cookieNameOf(Text(text));
        const Text domain = net::cookieDomainOf(Text(text));
        if (ascii) FUZZ_CHECK(domain.find(':') == Text::npos && domain.find('/') == Text::npos);
        (void)net::storeUrlOf(Text(text));
    }
    return 0;
}
