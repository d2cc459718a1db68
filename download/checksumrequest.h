#pragma once

#include "download/httpheader.h"

#include <QUrl>

// The request for the checksum file: the request line, then Accept, Accept-Language,
// Accept-Encoding and Host (always with a port, 80 when the URL names none).
HttpRequestHeader checksumRequestHeader(const QUrl &md5Url);
