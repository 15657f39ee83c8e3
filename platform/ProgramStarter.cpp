#include "platform/ProgramStarter.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ProgramStarter {
namespace {

bool processHandlesAvailable = true;

class ExitWatch;

// What a watch shares with the thread that waits for its child. The watch leaves it when the
// application takes the watch along; from then on the thread reaps the child itself.
struct Handover {
    std::mutex mutex;
    ExitWatch* watch = nullptr;
    // The thread has left the reaping to the watch.
    bool childEnded = false;
};

// Reaps the program when it ends and reads its exit code, on the application's thread. The application
// owns it, so no window that asked for the start takes it along when it closes; it never stops the
// program.
class ExitWatch : public QObject {
public:
    ExitWatch(pid_t child, std::function<void()> failed)
        : QObject(QCoreApplication::instance()), child_(child), failed_(std::move(failed))
    {
    }
    ~ExitWatch() override
    {
        if (pidFd_ >= 0)
            ::close(pidFd_);
        if (handover_) {
            const std::lock_guard lock(handover_->mutex);
            handover_->watch = nullptr;
            // The child has ended, and the hand-over that would have reaped it is dropped with this watch.
            if (handover_->childEnded && !reaped_)
                ::waitpid(child_, nullptr, WNOHANG);
        }
    }
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

    // The process handle turns readable when the child has ended.
    void watchHandle(int pidFd)
    {
        pidFd_ = pidFd;
        notifier_ = new QSocketNotifier(pidFd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ExitWatch::reap);
    }

    // Without process handles a thread of its own waits for the child's end. It leaves the child
    // unreaped (WNOWAIT), so that the exit code is read and reported here, on the application's thread.
    // Nothing joins the thread: the child may outlive this program, which must not wait for it.
    void watchFromThread()
    {
        handover_ = std::make_shared<Handover>();
        handover_->watch = this;
        try {
            std::thread([child = child_, handover = handover_] {
                siginfo_t ending;
                while (::waitid(P_PID, static_cast<id_t>(child), &ending, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
                }
                const std::lock_guard lock(handover->mutex);
                if (handover->watch) {
                    handover->childEnded = true;
                    QMetaObject::invokeMethod(handover->watch, &ExitWatch::reap, Qt::QueuedConnection);
                } else {
                    ::waitpid(child, nullptr, 0);
                }
            }).detach();
        } catch (const std::system_error&) {
            // Out of threads: the child goes unwatched, a zombie once it ends, rather than this program
            // ending on the exception.
            deleteLater();
        }
    }

private:
    void reap()
    {
        int status = 0;
        const pid_t reaped = ::waitpid(child_, &status, WNOHANG);
        if (reaped == 0)
            return;
        reaped_ = true;
        if (notifier_)
            notifier_->setEnabled(false);
        if (reaped == child_ && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            failed_();
        deleteLater();
    }

    const pid_t child_;
    const std::function<void()> failed_;
    int pidFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::shared_ptr<Handover> handover_;
    bool reaped_ = false;
};

// The child starts with every signal at its default and none blocked: an ignored signal would
// otherwise stay ignored in it, and a blocked one blocked.
pid_t spawn(const QString& program, const QStringList& arguments)
{
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    const int error = ::posix_spawnp(&child, argv[0], &files, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&files);
    return error == 0 ? child : -1;
}

}  // namespace

void startChecked(const QString& program, const QStringList& arguments, std::function<void()> failed)
{
    const pid_t child = spawn(program, arguments);
    if (child < 0) {
        failed();
        return;
    }
    auto* watch = new ExitWatch(child, std::move(failed));
    // Through syscall(): the C library's own wrapper is declared without C linkage in some versions.
    const int pidFd = processHandlesAvailable ? static_cast<int>(::syscall(SYS_pidfd_open, child, 0)) : -1;
    if (pidFd >= 0)
        watch->watchHandle(pidFd);
    else
        watch->watchFromThread();
}

void setProcessHandlesAvailable(bool available)
{
    processHandlesAvailable = available;
}

}  // namespace ProgramStarter
