#pragma once
// Canned server answers for tests: one request of a manager against a real local server.
#include <Qt>

#include <string>

class RequestServerMgr;

// Base64 of a width×height PNG image filled with `color`.
std::string pngBase64(int width, int height, Qt::GlobalColor color = Qt::red);

// Points `manager` at a local server that answers every request with `status` and `body`,
// runs one new-version check (or advertisement request) and returns its result.
bool checkAgainst(RequestServerMgr& manager, int status, const std::string& body);
bool getAdsAgainst(RequestServerMgr& manager, int status, const std::string& body);
