#include "download/responsehandling.h"

ResponseHandling handleResponse(int status, bool setupRequest, bool firstSetupRequest, bool fileHasContent)
{
    ResponseHandling handling;
    if (!setupRequest) {
        // The checksum file is judged by its content once it has arrived.
        handling.rangeLines = status == 206;
        return handling;
    }
    // Any other answer would put an error page or a redirect into the setup program.
    if (status != 200 && status != 206) {
        handling.refuse = true;
        return handling;
    }
    handling.rangeLines = status == 206 && !firstSetupRequest;
    // A 200 carries the whole program: after the partial one it would double it.
    handling.startOver = status == 200 && fileHasContent;
    return handling;
}
