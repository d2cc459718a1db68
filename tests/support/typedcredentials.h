#pragma once

#include "net/proxysignin.h"

#include <QString>

#include <optional>

// A proxy sign-in answer as the user types it: "user:password", or "cancel" for Cancel.
inline std::optional<ProxyCredentials> typedCredentials(const QString &typed)
{
    if (typed == QLatin1String("cancel"))
        return std::nullopt;
    const qsizetype colon = typed.indexOf(QLatin1Char(':'));
    return ProxyCredentials{typed.left(colon), typed.mid(colon + 1)};
}
