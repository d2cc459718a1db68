/*
 * Sorts a finished request by comparing ids, which works only while ids grow in queuing order.
 */
#include "download/finishedrequest.h"

FinishedRequest classifyFinishedRequest(int requestId, int checksumRequestId)
{
    if (checksumRequestId <= 0 || requestId < checksumRequestId)
        return FinishedRequest::StartUp;
    if (requestId == checksumRequestId)
        return FinishedRequest::Checksum;
    return FinishedRequest::SetupProgram;
}
