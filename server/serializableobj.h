#pragma once

#include <cstddef>
#include <string>

namespace Json {
class Value;
}

// Result codes of the message layer; callers treat every non-zero value as failure.
enum SerializeResult : int {
    kSerializeOk = 0,
    kSerializeFailed = 11,  // the JSON writer threw
    kWrongJsonType = 12,    // a key holds a value of the wrong JSON type
    kInvalidJson = 13,      // the text is not valid JSON
    kOverLimit = 14,        // the text holds too many values, or a text field is too long
};

// No answer of the server holds more than a handful of values; a text with more is refused
// before it is parsed, so that a huge array or a deep nesting costs no memory.
constexpr int kMaxJsonValues = 256;

// Base of the server's JSON messages: turns JSON text into a message and back.
class SerializableObj {
public:
    virtual ~SerializableObj() = default;

    // Writes the message's keys into `value`; always 0.
    virtual int toJson(Json::Value& value) const = 0;
    // Reads the message's keys from `value`; 0 or a result code.
    virtual int fromJson(const Json::Value& value) = 0;

    // Parses `text` (its whole length) and fills the message; fromJson's result, 13, or 14
    // when the text holds more than kMaxJsonValues values.
    int deserialize(const std::string& text);
    // Writes the whole message as JSON text into `out`; 0, or 11 leaving `out` untouched.
    int serialize(std::string& out) const;

protected:
    SerializableObj() = default;
    SerializableObj(const SerializableObj&) = default;
    SerializableObj& operator=(const SerializableObj&) = default;
};

// Field readers for fromJson. A missing key leaves the field unchanged and succeeds;
// a present key whose value cannot be converted leaves it unchanged and fails.
namespace json_field {
bool readInt(const Json::Value& object, const char* key, int& field);
bool readBool(const Json::Value& object, const char* key, bool& field);
bool readText(const Json::Value& object, const char* key, std::string& field);
// As readText, with a result code: 0, kWrongJsonType, or kOverLimit for a text longer than
// `maxBytes` (the field is then left unchanged).
int readBoundedText(const Json::Value& object, const char* key, std::string& field,
                    size_t maxBytes);
// An object or null can carry message keys; anything else cannot be read as a message.
bool isMessageValue(const Json::Value& value);
}  // namespace json_field
