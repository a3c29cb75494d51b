#pragma once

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
};

// Base of the server's JSON messages: turns JSON text into a message and back.
class SerializableObj {
public:
    virtual ~SerializableObj() = default;

    // Writes the message's keys into `value`; always 0.
    virtual int toJson(Json::Value& value) const = 0;
    // Reads the message's keys from `value`; 0 or a result code.
    virtual int fromJson(const Json::Value& value) = 0;

    // Parses `text` (its whole length) and fills the message; fromJson's result, or 13.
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
// An object or null can carry message keys; anything else cannot be read as a message.
bool isMessageValue(const Json::Value& value);
}  // namespace json_field
