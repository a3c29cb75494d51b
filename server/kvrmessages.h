#pragma once

#include "server/serializableobj.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Longest texts taken from the server, in bytes; a longer one fails the whole answer.
// A version text is a few characters ("V21.09.1"); an address fits comfortably in 2 KiB;
// the server's message is a short sentence.
constexpr size_t kMaxVersionTextBytes = 64;
constexpr size_t kMaxLinkBytes = 2048;
constexpr size_t kMaxServerMessageBytes = 1024;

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

    std::string img_data;  // Base64 of the image file, bounded only by the answer's size
    std::string target_url;
};
