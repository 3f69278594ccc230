// The JSON reader: any bytes, then member paths on what parsed.
#include "fuzz_check.h"
#include "text/converters.h"
#include "text/encoding.h"
#include "text/json_object.h"

using namespace tarv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first line is a member path, the rest the document; the whole input is tried as a
    // document as well, so plain JSON seeds work.
    const std::string_view input = fuzz::bytesOf(data, size);
    const auto [path, text] = fuzz::splitAtNewline(input);
    for (const std::string_view document : {input, text}) {
        JsonObject json;
        if (!json.parse(document)) {
            FUZZ_CHECK(json.typeOf() == kJsonMissing);
            continue;
        }
        const Text written = json.toText();
        JsonObject again;
        // Text beyond ASCII comes out as GB18030, which a second reading takes as UTF-8 when its
        // bytes happen to form UTF-8: a trail byte 0x5C then reads as a backslash, and the text
        // may not even parse.
        const bool parsed = again.parse(written);
        if (fuzz::isAscii(written) || !isValidUtf8(written)) FUZZ_CHECK(parsed);
        if (fuzz::isAscii(written)) FUZZ_CHECK(again.toText() == written);

        (void)json.getValue(path);
        (void)json.getValue(path, true);
        (void)json.getJson(path);
        (void)json.getNumber(path);
        (void)json.has(path);
        (void)json.typeOf(path);
        const int members = json.count(path);
        for (int i = 0; i < members && i < 8; ++i) (void)json.getElement(i, path);
        TextList names;
        (void)json.keys(names, path);
        (void)json.getObject(path).toText();
        json.setText(path, "x");
        json.setJson(path, text);
        (void)json.toText();
    }
    // The input as the contents of a JSON string: decoded as the strict parser decodes it,
    // wherever the parser takes it and the text holds no zero (kept as its escape; a zero byte
    // ends the parser's input).
    const Text contents = pageToText(input);
    const Text decoded = decodeJsonEscapes(contents);
    if (input.find('\0') == std::string_view::npos && (!isValidUtf8(input) || toUtf8(contents) == input)) {
        JsonObject string;
        if (string.parse("[\"" + std::string(input) + "\"]") && string.count() == 1) {
            const Text parsed = string.getValue("[0]");
            if (parsed.find('\0') == Text::npos) FUZZ_CHECK(decoded == parsed);
        }
    }
    return 0;
}
