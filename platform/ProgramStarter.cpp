#include "platform/ProgramStarter.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ProgramStarter {
namespace {

// Reaps the program when it ends and reads its exit code. The application owns it, so no window
// that asked for the start takes it along when it closes; it never stops the program.
class ExitWatch : public QObject {
public:
    ExitWatch(pid_t child, int pidFd, std::function<void()> failed)
        : QObject(QCoreApplication::instance()), pidFd_(pidFd)
    {
        auto* notifier = new QSocketNotifier(pidFd_, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier, child, failed = std::move(failed)] {
            int status = 0;
            const pid_t reaped = ::waitpid(child, &status, WNOHANG);
            if (reaped == 0)
                return;
            notifier->setEnabled(false);
            if (reaped == child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                failed();
            deleteLater();
        });
    }
    ~ExitWatch() override { ::close(pidFd_); }
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

private:
    int pidFd_;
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
    // Through syscall(): the C library's own wrapper is declared without C linkage in some versions.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (pidFd < 0) {
        // Without a way to learn how it ended, the caller hears the worse.
        failed();
        return;
    }
    new ExitWatch(child, pidFd, std::move(failed));
}

}  // namespace ProgramStarter
