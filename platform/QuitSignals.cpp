#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kCaughtSignals[] = {SIGTERM, SIGINT};

// The write end of the pipe, for the signal handler.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void noteSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a signal that is not handled yet.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals()
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    writeEnd = pipe_[1];
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kCaughtSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    for (int signal : kCaughtSignals)
        std::signal(signal, SIG_DFL);
    writeEnd = -1;
    for (int end : pipe_) {
        if (end >= 0)
            ::close(end);
    }
}

void QuitSignals::whenCaught(std::function<void()> handler)
{
    handler_ = std::move(handler);
    if (pipe_[0] < 0 || notifier_)
        return;
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::deliver);
}

void QuitSignals::deliver()
{
    char bytes[16];
    bool caught = false;
    while (::read(pipe_[0], bytes, sizeof bytes) > 0)
        caught = true;
    if (caught && handler_)
        handler_();
}
