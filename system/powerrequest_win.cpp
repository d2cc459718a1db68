#include "system/powerrequest.h"

#include "system/win32/winpower.h"

namespace {

// Hands the toolkit's values to the plain Win32 layer.
class WindowsPowerRequest final : public PowerRequest
{
public:
    void keepAwake(const QString &reason) override
    {
        m_request.set(reinterpret_cast<const wchar_t *>(reason.utf16()));
    }

    void release() override { m_request.clear(); }

private:
    winpower::AwakeRequest m_request;
};

} // namespace

std::unique_ptr<PowerRequest> PowerRequest::system()
{
    return std::make_unique<WindowsPowerRequest>();
}
