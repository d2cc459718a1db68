#pragma once

#include "net/httpheader.h"

#include <QUrl>

// The two requests the installer makes. Both send the path only, encoded, so that a
// space or a line break in a configured path cannot split the request line; the
// query and fragment are not sent. Both ask for the body as it is stored
// ("Accept-Encoding: identity"): nothing here decodes a compressed body. Their Host
// line names the port only when it is not the scheme's default (80 for http, 443 for
// https).

// The checksum file: the request line, then Accept, Accept-Language, Accept-Encoding
// and Host.
HttpRequestHeader checksumRequestHeader(const QUrl &md5Url);

// The setup program: the request line, then Host, Accept, Accept-Language,
// Accept-Encoding and Connection. Range is added by the caller once it knows the
// file's size.
HttpRequestHeader setupRequestHeader(const QUrl &downloadUrl);
QString rangeValue(qint64 offset);
