/*
 * Starts the program at RECORD_BINARY as a child process and turns its end into a plain status.
 * For a whole run, three pipes carry input, output and errors, a poll loop serves them until all
 * are closed, and only then is the child reaped. Callers that converse with the child start it on
 * their own descriptors instead, and must wait for its pid themselves. Failed system calls that
 * are checked here throw std::runtime_error.
 */
#include "run.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

pid_t spawn_record(const std::vector<std::string>& args, int in, int out, int err, bool own_session)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int streams[3] = {in, out, err};
    // A negative descriptor leaves that stream closed in the child. The copies made by dup2 lose
    // close-on-exec, so a pipe opened with O_CLOEXEC reaches the program only as 0, 1 or 2.
    for (int target = 0; target < 3; ++target) {
        if (streams[target] < 0)
            posix_spawn_file_actions_addclose(&actions, target);
        else
            posix_spawn_file_actions_adddup2(&actions, streams[target], target);
    }

    // The test ignores SIGPIPE (a child that exits before it read all its
    // input must not kill it); the child gets the default back.
    std::signal(SIGPIPE, SIG_IGN);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    posix_spawnattr_setflags(
        &attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | (own_session ? POSIX_SPAWN_SETSID : 0)));

    std::vector<std::string> argv_strings{RECORD_BINARY};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_strings, which must not change until the spawn is done.
    for (auto& arg : argv_strings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns its error instead of setting errno; the check waits until both objects
    // are destroyed, as it may throw.
    const int spawned = posix_spawn(&pid, RECORD_BINARY, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    check(spawned == 0, "posix_spawn");
    return pid;
}

} // namespace

pid_t start_record(int in, int out, int err, bool own_session)
{
    return spawn_record({}, in, out, err, own_session);
}

int wait_record(pid_t pid)
{
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0)
        check(errno == EINTR, "waitpid");
    // A signal death maps above 128 as in a shell: SIGKILL, 9, gives 137.
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

RunResult run(const std::vector<std::string>& args, std::string_view input)
{
    int to_child[2];
    int from_child[2];
    int errors_from_child[2];
    check(pipe2(to_child, O_CLOEXEC) == 0 && pipe2(from_child, O_CLOEXEC) == 0
            && pipe2(errors_from_child, O_CLOEXEC) == 0,
        "pipe");
    const pid_t pid = spawn_record(args, to_child[0], from_child[1], errors_from_child[1], false);
    // While the parent held these write ends, its reads would never see end of file and the loop
    // below would not finish.
    close(to_child[0]);
    close(from_child[1]);
    close(errors_from_child[1]);

    // Feed and drain at once, so that neither side can fill a pipe and stall.
    RunResult result;
    pollfd fds[3]
        = {{to_child[1], POLLOUT, 0}, {from_child[0], POLLIN, 0}, {errors_from_child[0], POLLIN, 0}};
    std::string* sinks[3] = {nullptr, &result.out, &result.err};
    if (input.empty()) {
        close(to_child[1]);
        // poll skips negative descriptors, so -1 marks a finished stream.
        fds[0].fd = -1;
    }
    while (fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0) {
        if (poll(fds, 3, -1) < 0) {
            check(errno == EINTR, "poll");
            continue;
        }
        if (fds[0].fd >= 0 && fds[0].revents != 0) {
            const auto written = write(fds[0].fd, input.data(), input.size());
            if (written > 0)
                input.remove_prefix(static_cast<std::size_t>(written));
            // A child that exits early makes the write fail with EPIPE; feeding stops, but its
            // output is still collected.
            if (written < 0 || input.empty()) {
                close(fds[0].fd);
                fds[0].fd = -1;
            }
        }
        for (int i = 1; i < 3; ++i) {
            // A hang-up alone also sets revents; the read then returns 0 and the stream is closed.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[65536];
            const auto got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    result.status = wait_record(pid);
    return result;
}
