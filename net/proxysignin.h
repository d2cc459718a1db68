#pragma once

#include <QString>

#include <functional>
#include <optional>

// Who the run is, for a proxy that asks. Held in memory only, for the run.
struct ProxyCredentials {
    QString user;
    QString password;
};

// Asked when a proxy wants credentials: `proxy` is its "host:port", `attempt` counts the
// asks of the run from 1. Nothing: the user declined, and the request fails.
using ProxySignIn = std::function<std::optional<ProxyCredentials>(const QString &proxy, int attempt)>;

// What the client answers a proxy's request for credentials.
enum class ProxyAnswer {
    SystemSignOn, // the authenticator is left as it is: the system signs on as the logged-on user
    AskUser,
    GiveUp,       // left as it is, so that the request fails
};

// The user is asked at most this many times in a run.
constexpr int proxySignInAttempts = 3;

// The answer to a proxy's request for credentials. `systemMayTry`: the system signs on by
// itself here (Windows) and the proxy has not refused it yet in this run; `asked`: the
// user's answers so far.
ProxyAnswer proxyAnswer(bool systemMayTry, int asked);
