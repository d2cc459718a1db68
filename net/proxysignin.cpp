#include "net/proxysignin.h"

ProxyAnswer proxyAnswer(int request, bool systemSignOnFirst)
{
    if (systemSignOnFirst) {
        if (request <= 1)
            return ProxyAnswer::SystemSignOn;
        --request;
    }
    return request <= proxySignInAttempts ? ProxyAnswer::AskUser : ProxyAnswer::GiveUp;
}
