/*
 * Chooses who answers a proxy: the system first, then the user while `asked` is below 3, then
 * nobody.
 */
#include "net/proxysignin.h"

ProxyAnswer proxyAnswer(bool systemMayTry, int asked)
{
    if (systemMayTry)
        return ProxyAnswer::SystemSignOn;
    return asked < proxySignInAttempts ? ProxyAnswer::AskUser : ProxyAnswer::GiveUp;
}
