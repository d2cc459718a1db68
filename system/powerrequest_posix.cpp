#include "system/powerrequest.h"

namespace {

// The download here keeps no machine awake.
class NoPowerRequest final : public PowerRequest
{
public:
    void keepAwake(const QString &) override {}
    void release() override {}
};

} // namespace

std::unique_ptr<PowerRequest> PowerRequest::system()
{
    return std::make_unique<NoPowerRequest>();
}
