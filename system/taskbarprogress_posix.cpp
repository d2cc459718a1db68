/*
 * Hands out a real object rather than null, so callers need no platform test; a callback given to
 * it is dropped uncalled.
 */
#include "system/taskbarprogress.h"

namespace {

// No taskbar here shows a window's progress.
class NoTaskbarProgress final : public TaskbarProgress
{
public:
    void setState(quintptr, State) override {}
    void setValue(quintptr, quint64, quint64) override {}
    void onButtonCreated(std::function<void(quintptr)>) override {}
};

} // namespace

std::unique_ptr<TaskbarProgress> TaskbarProgress::system()
{
    return std::make_unique<NoTaskbarProgress>();
}
