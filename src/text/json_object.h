#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "text/text.h"

namespace tarv {

// Value kinds as typeOf reports them (and reset accepts).
inline constexpr int kJsonMissing = 0;  // null, or the last member of the path is missing
inline constexpr int kJsonNumber = 2;
inline constexpr int kJsonObject = 4;
inline constexpr int kJsonArray = 5;
inline constexpr int kJsonString = 6;
inline constexpr int kJsonOther = -1;  // a boolean, or a path that is not accepted

// One JSON document queried by member paths such as "[0].title" or "records[2].uk".
//
// A path is a chain of member names joined by "." and indexes in square brackets. Two
// readings exist and each operation uses one of them:
//   index or name first (getValue, getObject, count): a path may begin with "["
//           ("[0].title"); the empty path is not accepted (except by count, where it is the
//           whole document);
//   name first (everything else that takes a path): the path must begin with a member
//           name, so "[0]" is not accepted; where the operation allows it, the empty path
//           is the whole document.
// A path that is not accepted, or that runs through a missing or null member, makes the
// operation do nothing and return its empty result ("", 0, false, a null document).
//
// Texts in and out are GB18030; parse() reads UTF-8 when the text is valid UTF-8. Integers
// keep their exact digits. JSON text out is compact, with json2's escapes and numbers
// written the way a script engine writes them (1, not 1.0; 1e+21).
//
// Not thread-safe; clone() shares the document, so the two must stay on one thread.
class JsonObject final {
  public:
    JsonObject();  // the empty object {}
    ~JsonObject();
    JsonObject(JsonObject&&) noexcept;
    JsonObject& operator=(JsonObject&&) noexcept;
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    // A second handle on the same document: changes through either are seen by both.
    JsonObject clone() const;

    // Strict JSON, nested at most 1000 levels deep; on failure the document is null. True when
    // the document is not null. Every setter that takes JSON text reads it the same way.
    bool parse(std::string_view text);
    Text toText() const;

    // Sets path (name first) to the value as a string, or with asJson to the JSON value it
    // denotes ({} for an empty text). Members on the way must exist.
    void setText(std::string_view path, std::string_view value, bool asJson = false);
    // An empty json text removes the member; text that is not JSON changes nothing.
    void setJson(std::string_view path, std::string_view json);
    // The number is stored as valueToText writes it (13 significant digits).
    void setNumber(std::string_view path, double number);
    // A number, or a string holding a number; anything else 0.
    double getNumber(std::string_view path) const;
    // The value at path (name first) as JSON text; empty when nothing is there.
    Text getJson(std::string_view path) const;
    // Index or name first. With asJson the JSON text of the value; without, a string
    // unquoted and unescaped, a number as decimal text, an object or array as its JSON
    // text, true/false, and "" for null or nothing.
    Text getValue(std::string_view path, bool asJson = false) const;
    // An independent copy of the value at path (index or name first); a null document when
    // nothing is there.
    JsonObject getObject(std::string_view path) const;
    // Members of an object or elements of an array (index or name first; empty path: the
    // document). Below 1 for null or nothing.
    int count(std::string_view path = {}) const;
    // Appends to the array at path (name first; empty: the document), which becomes an empty
    // array first when it is not one. The value as a string, or with asJson as JSON.
    void append(std::string_view value, std::string_view path = {}, bool asJson = false);
    JsonObject getElementObject(int index, std::string_view path = {}) const;
    Text getElement(int index, std::string_view path = {}, bool asJson = false) const;
    // Element of the root array; an index past the end extends it with nulls.
    void setElement(int index, std::string_view value, bool asJson = false);
    // Removes one element of the root array; a negative index counts from the end.
    void removeElement(int index);
    // kJsonMissing or kJsonObject: {}; kJsonArray: []; anything else: no change.
    void reset(int kind);
    // Replaces the whole document; false when asJson and the text is not JSON.
    bool setRoot(std::string_view value, bool asJson = false);
    // True when the value at path (name first) exists and is not null.
    bool has(std::string_view path) const;
    // Member names (or "0", "1", ... of an array) at path (name first; empty: the document).
    // Replaces the contents of names; returns their count.
    int keys(TextList& names, std::string_view path = {}) const;
    // One of the kJson* codes (name first; empty path: the document).
    int typeOf(std::string_view path = {}) const;
    void clear();

  private:
    explicit JsonObject(std::shared_ptr<nlohmann::ordered_json> document);

    std::shared_ptr<nlohmann::ordered_json> document_;
};

}  // namespace tarv
