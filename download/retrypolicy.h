#pragma once

#include "download/stallwindow.h"
#include "net/httpclient.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// Which failures of a request pass with time, and how long to wait before asking
// again. Nothing here decides when to give up: that is the stall watch's window.
class RetryPolicy
{
public:
    // A number in [0, 1). The spread keeps installers cut off by the same outage from
    // all coming back in the same second.
    using RandomSource = std::function<double()>;

    // Without a source, the process's random generator.
    explicit RetryPolicy(RandomSource random = {});

    // A connection refused, reset or closed before the body ended, a timeout, a line
    // that went silent, or a host name that did not resolve.
    static bool isTemporary(HttpClient::Error error);
    // 408, 429, 500, 502, 503 and 504: the server may answer otherwise soon.
    static bool isTemporaryStatus(int status);

    // The wait before retry number `retry` (1 for the first): 1, 2, 4, 8, then 15 s
    // each, spread by up to a tenth either way. A longer Retry-After is honoured up to
    // 30 s; a shorter one does not shorten the wait.
    std::chrono::milliseconds wait(int retry, std::optional<std::chrono::milliseconds> retryAfter = {}) const;

private:
    RandomSource m_random;
};

// A Retry-After value: a number of seconds, or an HTTP date counted from `now` (0 when
// it has passed). Null when it is neither.
std::optional<std::chrono::milliseconds> parseRetryAfter(const QString &value, const QDateTime &now);
