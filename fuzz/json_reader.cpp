// The JSON reader: any bytes, then member paths on what parsed.
#include "fuzz_check.h"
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
        FUZZ_CHECK(again.parse(written));
        // Text beyond ASCII comes out as GB18030, which a second reading may take as UTF-8.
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
    return 0;
}
