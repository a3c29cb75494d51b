#pragma once

#include "server/serializableobj.h"

#include <cstdint>
#include <string>

// The server's status for one request.
class ErrorCodeMsg : public SerializableObj {
public:
    int toJson(Json::Value& value) const override;
    int fromJson(const Json::Value& value) override;

    int32_t err_code = 0;  // 0: handled; anything else: an error reported by the server
    std::string msg;       // UTF-8
};

// Answer to the new-version request.
class KVRCheckNewVersionResponse : public SerializableObj {
public:
    int toJson(Json::Value& value) const override;
    int fromJson(const Json::Value& value) override;

    ErrorCodeMsg errorMsg;              // nested under "err_code"
    bool is_new_ver_aviliable = false;  // carried only; a newer version is a non-empty new_ver
    std::string new_ver;
    std::string download_link;
    std::string limit_mini_ver;
};

// Answer to the advertisement request; an "err_code" key in it is ignored.
class KVRGetAdsResponse : public SerializableObj {
public:
    int toJson(Json::Value& value) const override;
    int fromJson(const Json::Value& value) override;

    std::string img_data;  // Base64 of the image file
    std::string target_url;
};
