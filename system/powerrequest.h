#pragma once

#include <QString>

#include <memory>

// A request that keeps the machine from sleeping by its idle timer; the display may still
// turn off. Windows lists it with its reason; elsewhere nothing is asked.
class PowerRequest
{
public:
    virtual ~PowerRequest() = default;

    // `reason`: what the system shows the user for the request.
    virtual void keepAwake(const QString &reason) = 0;
    virtual void release() = 0;

    // The power requests of the system this build runs on.
    static std::unique_ptr<PowerRequest> system();
};
