#pragma once

#include <string>

// Percent-encodes a request path (query included) byte by byte: space, '+', CR, LF, '\'',
// ',', ':', ';' and every byte of 0x80 or above become %XX (upper-case hex); all other
// bytes, '%' '&' '=' '?' '/' and braces among them, pass unchanged.
std::string encodeRequestPath(const std::string& path);
