#include "server/serializableobj.h"

#include <json/json.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>

namespace {

// Counts the values of a JSON text from its structure (an opening bracket or brace, or a comma,
// outside strings and comments, starts one more), stopping past `limit`.
int countJsonValues(const std::string& text, int limit)
{
    int values = 1;
    const size_t n = text.size();
    for (size_t i = 0; i < n && values <= limit; ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < n && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t close = text.find("*/", i + 2);
            i = close == std::string::npos ? n : close + 1;
        } else if (c == '[' || c == '{' || c == ',') {
            ++values;
        }
    }
    return values;
}

}  // namespace

int SerializableObj::deserialize(const std::string& text)
{
    if (countJsonValues(text, kMaxJsonValues) > kMaxJsonValues) {
        std::fputs("ERR:", stdout);
        std::printf("SerializableObj::deserialize(): more than %d values.", kMaxJsonValues);
        std::fputs("\n", stdout);
        return kOverLimit;
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const std::exception& e) {
        // The reader throws instead of failing when the nesting limit is exceeded.
        errors = e.what();
        parsed = false;
    }
    if (!parsed) {
        std::fputs("ERR:", stdout);
        std::printf("SerializableObj::deserialize(): parseJson err. %s", errors.c_str());
        std::fputs("\n", stdout);
        return kInvalidJson;
    }
    return fromJson(root);
}

int SerializableObj::serialize(std::string& out) const
{
    try {
        Json::StreamWriterBuilder builder;
        std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
        Json::Value root;
        toJson(root);
        std::ostringstream stream;
        writer->write(root, &stream);
        out = stream.str();
        return kSerializeOk;
    } catch (const std::exception& e) {
        std::fputs("ERR:", stdout);
        std::printf("SerializableObj::serialize(): serialize failed. %s", e.what());
        std::fputs("\n", stdout);
        return kSerializeFailed;
    }
}

namespace json_field {

bool isMessageValue(const Json::Value& value)
{
    return value.isObject() || value.isNull();
}

namespace {

// The value of `key` when it is present (a null value counts as present), else nullptr.
// The caller has made sure `object` is an object or null.
const Json::Value* member(const Json::Value& object, const char* key)
{
    if (!object.isObject())
        return nullptr;
    return object.find(key, key + std::char_traits<char>::length(key));
}

}  // namespace

namespace {

// Stores `key`'s value converted by `as` when it is present and convertible to `type`.
template <typename Field, typename Accessor>
bool readAs(const Json::Value& object, const char* key, Json::ValueType type, Field& field,
            Accessor as)
{
    const Json::Value* value = member(object, key);
    if (!value)
        return true;
    if (!value->isConvertibleTo(type))
        return false;
    field = (value->*as)();
    return true;
}

}  // namespace

bool readInt(const Json::Value& object, const char* key, int& field)
{
    return readAs(object, key, Json::intValue, field, &Json::Value::asInt);
}

bool readBool(const Json::Value& object, const char* key, bool& field)
{
    return readAs(object, key, Json::booleanValue, field, &Json::Value::asBool);
}

bool readText(const Json::Value& object, const char* key, std::string& field)
{
    return readAs(object, key, Json::stringValue, field, &Json::Value::asString);
}

int readBoundedText(const Json::Value& object, const char* key, std::string& field,
                    size_t maxBytes)
{
    const Json::Value* value = member(object, key);
    if (!value)
        return kSerializeOk;
    if (!value->isConvertibleTo(Json::stringValue))
        return kWrongJsonType;
    // Strings are measured before they are copied; other convertible values are short.
    const char* begin = nullptr;
    const char* end = nullptr;
    if (value->isString() && value->getString(&begin, &end)
        && static_cast<size_t>(end - begin) > maxBytes)
        return kOverLimit;
    std::string text = value->asString();
    if (text.size() > maxBytes)
        return kOverLimit;
    field = std::move(text);
    return kSerializeOk;
}

}  // namespace json_field
