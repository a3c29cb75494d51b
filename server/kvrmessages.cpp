/*
 * Moves the server's answers between JSON values and plain members. Each fromJson() first checks
 * that the value can be read as a message, then reads its members one after another and returns at
 * the first failure. Members read before a failure keep their new values, so a result other than 0
 * means the object may be half filled and should be dropped.
 */
#include "server/kvrmessages.h"

#include <json/json.h>

using json_field::isMessageValue;
using json_field::readBool;
using json_field::readBoundedText;
using json_field::readInt;
using json_field::readText;

int ErrorCodeMsg::toJson(Json::Value& value) const
{
    value["err_code"] = Json::Value(static_cast<Json::Int>(err_code));
    value["msg"] = Json::Value(msg);
    return 0;
}

int ErrorCodeMsg::fromJson(const Json::Value& value)
{
    if (!isMessageValue(value))
        return kWrongJsonType;
    if (!readInt(value, "err_code", err_code))
        return kWrongJsonType;
    return readBoundedText(value, "msg", msg, kMaxServerMessageBytes);
}

int KVRCheckNewVersionResponse::toJson(Json::Value& value) const
{
    // The status sits under a key that it repeats inside: code 5 is written as {"err_code":
    // {"err_code": 5, "msg": "..."}}.
    value["err_code"] = Json::Value(Json::objectValue);
    errorMsg.toJson(value["err_code"]);
    value["is_new_ver_aviliable"] = Json::Value(is_new_ver_aviliable);
    value["new_ver"] = Json::Value(new_ver);
    value["download_link"] = Json::Value(download_link);
    value["limit_mini_ver"] = Json::Value(limit_mini_ver);
    return 0;
}

int KVRCheckNewVersionResponse::fromJson(const Json::Value& value)
{
    if (!isMessageValue(value))
        return kWrongJsonType;
    // The type is tested first because jsoncpp's isMember() accepts only an object or null.
    // Without the key errorMsg keeps what it held, so a freshly made message counts as err_code 0.
    // A bare number such as {"err_code": 0} fails the whole answer.
    if (value.isObject() && value.isMember("err_code")) {
        const Json::Value& status = value["err_code"];
        if (!status.isObject())
            return kWrongJsonType;
        const int result = errorMsg.fromJson(status);
        if (result != 0)
            return result;
    }
    if (!readBool(value, "is_new_ver_aviliable", is_new_ver_aviliable))
        return kWrongJsonType;
    // Each later text is read only while the result is still 0, so the first failure is the one
    // returned and the texts after it keep their previous values.
    int result = readBoundedText(value, "new_ver", new_ver, kMaxVersionTextBytes);
    if (result == 0)
        result = readBoundedText(value, "download_link", download_link, kMaxLinkBytes);
    if (result == 0)
        result = readBoundedText(value, "limit_mini_ver", limit_mini_ver, kMaxVersionTextBytes);
    return result;
}

int KVRGetAdsResponse::toJson(Json::Value& value) const
{
    value["img_data"] = Json::Value(img_data);
    value["target_url"] = Json::Value(target_url);
    return 0;
}

int KVRGetAdsResponse::fromJson(const Json::Value& value)
{
    if (!isMessageValue(value))
        return kWrongJsonType;
    if (!readText(value, "img_data", img_data))
        return kWrongJsonType;
    return readBoundedText(value, "target_url", target_url, kMaxLinkBytes);
}
